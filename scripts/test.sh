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
  echo "== libFuzzer targets (${FUZZ_SECONDS}s each)"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVANE_BUILD_FUZZ=ON -DORVANE_SANITIZE=address,undefined,fuzzer-no-link -DORVANE_BUILD_QT=OFF -DORVANE_BUILD_TESTS=OFF \
    -DORVANE_BUILD_BENCH=OFF >/dev/null
  cmake --build build-fuzz -j "$JOBS"
  for f in build-fuzz/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    mkdir -p "build-fuzz/corpus-$name"
    "$f" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 "build-fuzz/corpus-$name" \
      2>"build-fuzz/$name.log" || { tail -50 "build-fuzz/$name.log"; exit 1; }
    grep -E 'stat::number_of_executed_units' "build-fuzz/$name.log" | sed "s/^/$name: /"
  done
fi

echo "== Debian package, built and checked as installed"
ORVANE_JOBS=$JOBS bash scripts/check_package.sh

echo "== all tests passed"
