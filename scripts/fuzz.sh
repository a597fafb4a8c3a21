#!/usr/bin/env bash
# Builds the libFuzzer targets with every library they link instrumented (ORVANE_BUILD_FUZZ)
# and runs each for a given time, printing its executions and coverage.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
# The default of 15 s a target (CI's run too, scripts/test.sh) reaches about 10^7 executions
# over all ten targets; give more for a longer search. Corpora are kept in
# build-fuzz/corpus-<target> between runs; a crash leaves its input in build-fuzz/ and stops.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-15}
shift || true
JOBS=${ORVANE_JOBS:-6}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVANE_BUILD_FUZZ=ON -DORVANE_SANITIZE= -DORVANE_BUILD_QT=ON -DORVANE_BUILD_TESTS=OFF \
  -DORVANE_BUILD_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
known=$(ninja -C build-fuzz -t targets all)
built=()
for t in "${targets[@]}"; do
  # fuzz_cli_args exists only in a build with Qt (orvane-cli's parser sits on the master).
  if grep -q "^$t:" <<<"$known"; then built+=("$t"); fi
done
cmake --build build-fuzz -j "$JOBS" --target "${built[@]}"

total=0
printf '%-22s %12s %8s %8s %8s\n' target executions exec/s edges features
for t in "${built[@]}"; do
  corpus="build-fuzz/corpus-$t"
  mkdir -p "$corpus"
  log="build-fuzz/$t.log"
  (cd build-fuzz && "./fuzz/$t" -max_total_time="$SECONDS_EACH" -print_final_stats=1 \
    "corpus-$t") 2>"$log" || { tail -50 "$log"; echo "$t failed: see $log" >&2; exit 1; }
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  # The last status line: "#N DONE cov: EDGES ft: FEATURES ..."
  cov=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -n 's/.*cov: \([0-9]*\).*/\1/p')
  ft=$(grep -E '^#[0-9]+' "$log" | tail -1 | sed -n 's/.* ft: \([0-9]*\).*/\1/p')
  printf '%-22s %12s %8s %8s %8s\n' "$t" "${execs:-0}" "${speed:-0}" "${cov:-?}" "${ft:-?}"
  total=$((total + ${execs:-0}))
done
printf '%-22s %12s\n' total "$total"
