#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them, printing their figures. The timed
# benchmarks print their own figure next to a peer's from the same run, interleaved, with
# median and p99:
#   bench_app_reading     automatic reading through the window: reads per second counted at a
#                         libmodbus slave and CPU per read, next to a Qt window showing the
#                         same values and log lines (fair) and one showing nothing (bare)
#   bench_app_capture     automatic reading at 1 ms with the traffic capture on and off, in
#                         turn: the share of the ticks, CPU per read, packets per read
#   bench_app_recording   CSV recording while reading at 1 ms and at 100 reads a second, next
#                         to the same window not recording, and recording on a disk whose
#                         sync takes 5 ms: reads per second, reads per 100 ms, CPU per read
#   bench_app_chart_soak  automatic reading at 1 ms with 8 series in the trend chart, empty and
#                         with a million points a series, next to a Qt window showing the same
#                         with a Qt Charts chart that decimates per refresh; BENCH_SOAK_MINUTES=N
#                         reads for N minutes and prints each minute
#   bench_app_startup     start to a mapped window and idle memory, next to an empty Qt window
#                         and one with a line of Chinese text
#   bench_master_latency  request to accepted answer, Modbus TCP (10 registers, 1920 coils)
#                         and RTU over a paced pty relay (115200 and 9600 baud), next to the
#                         libmodbus clients
#   bench_cli_coils       orvane-cli reading 1920 coils as a process, once and 50 times, next
#                         to a libmodbus client program doing the same
#   bench_view_grids      a grid redraw including its paint, next to a plain QTableWidget
#   bench_view_log        a log line including layout and paint, next to a plain QTextEdit
#   bench_master_answer   how late the response timeout fires (next to a plain Qt timer), and
#                         the RTU 03H round trip over a paced relay, next to the libmodbus client
#   bench_slave_latency   orvane-slave answering a libmodbus client, next to the libmodbus
#                         server and the pymodbus slave
#   bench_view_chart      a trend chart redraw with 8 series of 1e3, 1e5 and 1e6 points, next
#                         to a Qt Charts peer that decimates to the pixel columns per redraw
#   bench_core_*, bench_transport_*, bench_app_responsive: figures of the pieces
#   bench_cli_wait.py     CPU share of orvane-cli while it waits between repeated reads and
#                         on silent addresses, next to mbpoll polling the same slave
# Arguments are passed to every benchmark; run it without any for the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
for b in build-release/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@" 2> >(grep -v -e propagateSizeHints -e XDG_RUNTIME_DIR >&2)
done
echo "== bench_cli_wait.py"
/usr/bin/python3 scripts/bench_cli_wait.py build-release
