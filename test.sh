#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh
bash tools/build.sh
export QT_QPA_PLATFORM=offscreen
# The whole-program runs take their tests in a shuffled order; this seed
# repeats an order (GTEST_RANDOM_SEED=N ./test.sh -L whole).
export GTEST_RANDOM_SEED=${GTEST_RANDOM_SEED:-$((RANDOM % 99999 + 1))}
echo "Test order seed: GTEST_RANDOM_SEED=$GTEST_RANDOM_SEED (open-file limit $(ulimit -Sn))"
status=0
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)" "$@" || status=$?
bash tools/list-skips.sh
exit "$status"
