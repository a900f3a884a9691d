#!/usr/bin/env bash
# Installs what is missing, builds, and starts kilvora12.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
bash tools/build.sh
exec build/stage/bin/kilvora12 "$@"
