#!/usr/bin/env bash
# The demo over Modbus/TCP Security: throwaway certificates (make-certs.sh), then orvane-slave
# with TLS, the demo map and mutual authentication on a free loopback port (or PORT), each
# client's certificate subject and role on the terminal. Ctrl-C ends it and removes the
# certificates. With --window the window is started too, its throwaway settings pointed at the
# slave with TLS and the demo's client certificate (settings and logs stay in the throwaway
# folder, as in demo.sh); closing it ends the demo.
#   bash scripts/demo/demo-tls.sh [--window] BUILD_DIR [PORT]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
with_window=0
if [ "${1:-}" = "--window" ]; then
  with_window=1
  shift
fi
build="${1:?build folder}"
port="${2:-0}"
slave="$build/src/slave/orvane-slave"
cli="$build/src/cli/orvane-cli"
window="$build/src/app/orvane"
if [ ! -x "$slave" ]; then
  echo "demo-tls: no $slave (build first)" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/orvane-demo-tls-XXXXXX")"
slave_pid=""
window_pid=""
cleanup() {
  if [ -n "$window_pid" ]; then
    kill "$window_pid" 2>/dev/null || true
    wait "$window_pid" 2>/dev/null || true
  fi
  if [ -n "$slave_pid" ]; then
    kill "$slave_pid" 2>/dev/null || true
    wait "$slave_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

certs="$work/certs"
bash "$here/make-certs.sh" "$certs" Operator >/dev/null

# --verbose prints each frame too; only the TLS lines are passed on to the terminal.
"$slave" --mode tcp --listen "127.0.0.1:$port" --map "$here/demo_map.ini" --parent-death \
  --tls --cert "$certs/server.pem" --key "$certs/server.key" --ca "$certs/ca.pem" \
  --require-role Operator --verbose >"$work/slave.out" 2> >(grep --line-buffered '^TLS ' >&2) &
slave_pid=$!
for _ in $(seq 1 100); do
  if [ -s "$work/slave.out" ]; then
    break
  fi
  if ! kill -0 "$slave_pid" 2>/dev/null; then
    echo "demo-tls: the slave did not start" >&2
    exit 2
  fi
  sleep 0.1
done
address="$(head -n 1 "$work/slave.out")"
port="${address##*:}"
if [ -z "$port" ]; then
  echo "demo-tls: the slave did not say where it listens" >&2
  exit 2
fi

cat <<EOF
demo slave: Modbus/TCP Security (TLS) on $address, map $here/demo_map.ini
certificates (removed at the end): $certs
  ca.pem                  the demo CA, trusted by both sides
  client.pem client.key   a client certificate with the role "Operator" (served)
  client-norole.pem .key  one without a role (every request gets exception 01H)

Read it with pymodbus (Debian's python3-pymodbus):
  /usr/bin/python3 $here/../../tests/peers/modbus_tls_client.py --port $port \\
    --ca $certs/ca.pem --cert $certs/client.pem --key $certs/client.key read:holding:0:10
EOF
if [ -x "$cli" ] && "$cli" --help 2>/dev/null | grep -- '--tls' >/dev/null; then
  cat <<EOF
or with orvane-cli:
  $cli --mode tcp --port $port --tls --ca $certs/ca.pem \\
    --cert $certs/client.pem --key $certs/client.key read holding 0 10
EOF
fi
if [ "$with_window" = 1 ] && [ -x "$window" ]; then
  sed "s/@PORT@/$port/g" "$here/orvane.ini.in" >"$work/orvane.ini"
  printf '[TLS]\nEnabled=1\nCAFile=%s\nCertFile=%s\nKeyFile=%s\n' "$certs/ca.pem" \
    "$certs/client.pem" "$certs/client.key" >>"$work/orvane.ini"
  echo "in the window: press 建立连接, then 读取数据; closing it ends the demo"
  user_data="${XDG_DATA_HOME:-${HOME:-}/.local/share}"
  XDG_DATA_HOME="$work/share" XDG_DATA_DIRS="$user_data:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
    "$window" --config "$work/orvane.ini" &
  window_pid=$!
  status=0
  wait "$window_pid" || status=$?
  window_pid=""
  exit "$status"
fi
echo "Ctrl-C ends the demo."
wait "$slave_pid"
