#!/usr/bin/env bash
# The demo: orvane-slave on a free loopback port with the demo map, and the window with
# settings pointed at it. Press "建立连接" (connect), then "读取数据" (read).
#   bash scripts/demo/demo.sh BUILD_DIR [window arguments...]
# The window takes the demo's settings file from a throwaway folder (--config) and keeps its
# logs there too (its data folder, XDG_DATA_HOME, is the throwaway folder's share/; the user's
# own comes first in XDG_DATA_DIRS, so icon themes and the like are still found); the folder
# goes when the window closes. The user's own settings and logs are left alone.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?build folder}"
shift
slave="$build/src/slave/orvane-slave"
window="$build/src/app/orvane"

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo-XXXXXX")"
slave_pid=""
window_pid=""
cleanup() {
  if [ -n "$window_pid" ]; then
    kill "$window_pid" 2>/dev/null || true
    # It saves its logs as it closes: the folder goes after that.
    wait "$window_pid" 2>/dev/null || true
  fi
  if [ -n "$slave_pid" ]; then
    kill "$slave_pid" 2>/dev/null || true
    wait "$slave_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$slave" --mode tcp --listen 127.0.0.1:0 --map "$here/demo_map.ini" --parent-death \
  >"$work/slave.out" 2>"$work/slave.err" &
slave_pid=$!
# The first line the slave prints is where it listens: 127.0.0.1:PORT.
for _ in $(seq 1 100); do
  if [ -s "$work/slave.out" ]; then
    break
  fi
  if ! kill -0 "$slave_pid" 2>/dev/null; then
    cat "$work/slave.err" >&2
    echo "demo: the slave did not start" >&2
    exit 2
  fi
  sleep 0.1
done
address="$(head -n 1 "$work/slave.out")"
port="${address##*:}"
if [ -z "$port" ]; then
  echo "demo: the slave did not say where it listens" >&2
  exit 2
fi

sed "s/@PORT@/$port/g" "$here/orvane.ini.in" >"$work/orvane.ini"
echo "demo slave: Modbus TCP on $address (map $here/demo_map.ini)"
echo "in the window: press 建立连接, then 读取数据 (logs in $work/share/orvane/Data)"
user_data="${XDG_DATA_HOME:-${HOME:-}/.local/share}"
XDG_DATA_HOME="$work/share" XDG_DATA_DIRS="$user_data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
  "$window" --config "$work/orvane.ini" "$@" &
window_pid=$!
status=0
wait "$window_pid" || status=$?
window_pid=""
exit "$status"
