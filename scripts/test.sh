#!/usr/bin/env bash
# Builds and runs every test:
#   1. the whole tree with AddressSanitizer + UndefinedBehaviorSanitizer, all tests;
#   2. the threaded layers with ThreadSanitizer, their tests;
#   3. the libFuzzer targets (clang), each for a bounded time;
#   4. the Debian package, built and checked as installed (scripts/check_package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)

bash scripts/setup.sh test

JOBS=$(nproc)
FUZZ_SECONDS=${ORVANE_FUZZ_SECONDS:-15}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/tests/tsan.supp}

echo "== ASan+UBSan build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_WERROR=ON \
  -DORVANE_SANITIZE=address,undefined -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$JOBS"
ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 300

echo "== ThreadSanitizer build and threaded tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_WERROR=ON \
  -DORVANE_SANITIZE=thread -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS"
ctest --test-dir build-tsan --output-on-failure -j "$JOBS" --timeout 300 -L "threads|widgets"

if [ -d fuzz ] && ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  echo "== libFuzzer targets (${FUZZ_SECONDS}s each), libraries instrumented"
  ORVANE_JOBS=$JOBS bash scripts/fuzz.sh "$FUZZ_SECONDS"
fi

echo "== Debian package, built and checked as installed"
ORVANE_JOBS=$JOBS bash scripts/check_package.sh

echo "== all tests passed"
