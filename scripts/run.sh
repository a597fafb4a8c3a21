#!/usr/bin/env bash
# Installs what building and running needs (only what is missing), builds the program
# (release) and starts it; arguments go to the program (see `bash scripts/run.sh --help`).
# The build folder counts as installed: settings in $XDG_CONFIG_HOME/orvane/orvane.ini, logs
# in $XDG_DATA_HOME/orvane/Data (add --portable to keep them in build-run/src/app).
# --demo: also starts a demo slave and points the window at it, with settings and logs in a
# throwaway folder (scripts/demo/demo.sh).
# --demo-tls: the demo over Modbus/TCP Security, slave and window, with throwaway
# certificates (scripts/demo/demo-tls.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF \
  -DORVANE_BUILD_BENCH=OFF >/dev/null
if [ "${1:-}" = "--demo" ]; then
  # The demo slave and the window pointed at it (scripts/demo/demo.sh).
  shift
  cmake --build build-run --target orvane orvane-slave -j "$(nproc)"
  exec bash scripts/demo/demo.sh build-run "$@"
fi
if [ "${1:-}" = "--demo-tls" ]; then
  shift
  cmake --build build-run --target orvane orvane-slave orvane-cli -j "$(nproc)"
  exec bash scripts/demo/demo-tls.sh --window build-run "$@"
fi
cmake --build build-run --target orvane -j "$(nproc)"
exec build-run/src/app/orvane "$@"
