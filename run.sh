#!/usr/bin/env bash
# Installs what is missing, builds, and starts kilvora12.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
bash tools/build.sh
exe=build/stage/bin/kilvora12
if [[ -x $exe ]]; then
  exec "$exe" "$@"
fi
echo "Built. The program's entry is not there yet; run ./test.sh for the tests."
