#!/usr/bin/env bash
# The demo (scripts/demo/demo.sh, what `scripts/run.sh --demo` starts) keeps its settings and
# logs in its throwaway folder. The window runs through a small wrapper that notes, as the
# window ends, the files of the data folder it was given; the window connects to the demo
# slave at start and saves its logs as it closes. After a SIGTERM to the demo (as from a
# terminal): the logs were written into the demo's folder, that folder is gone, and nothing
# was written into the user's own folders.
#   demo_keeps_to_itself.sh DEMO_SCRIPT BUILD_DIR
set -euo pipefail
demo="$1"
build="$(cd "$2" && pwd)"

scratch=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$scratch/err" ] && cat "$scratch/err" >&2
  exit 1
}

# A build folder for the demo: the real slave, and the window behind the wrapper.
mkdir -p "$scratch/build/src/slave" "$scratch/build/src/app"
ln -s "$build/src/slave/orvane-slave" "$scratch/build/src/slave/orvane-slave"
cat >"$scratch/build/src/app/orvane" <<WRAPPER
#!/usr/bin/env bash
"$build/src/app/orvane" "\$@" &
child=\$!
trap 'kill -TERM \$child' TERM INT
status=0
wait \$child || status=\$?
[ \$status -lt 128 ] || { wait \$child; status=\$?; }
echo "\$XDG_DATA_HOME" >"$scratch/window-data-home"
find "\$XDG_DATA_HOME" -type f >"$scratch/window-files" 2>/dev/null || true
exit \$status
WRAPPER
chmod +x "$scratch/build/src/app/orvane"

mkdir -p "$scratch/home" "$scratch/tmp" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/cfg" XDG_DATA_HOME="$scratch/share"
export TMPDIR="$scratch/tmp" XDG_RUNTIME_DIR="$scratch/runtime" QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY

bash "$demo" "$scratch/build" --connect --lang en >"$scratch/out" 2>"$scratch/err" &
pid=$!
# Up and linked: the demo's folder holds the window's data folder.
up=""
for _ in $(seq 600); do
  up=$(find "$scratch/tmp" -path '*/share/orvane/Data' -type d 2>/dev/null | head -n 1)
  [ -n "$up" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the demo ended early"
  sleep 0.1
done
[ -n "$up" ] || fail "the window made no data folder in the demo's folder: $(find "$scratch")"
sleep 1

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || [ "$status" -eq 143 ] || fail "the demo ended with $status"
[ -s "$scratch/window-files" ] || fail "the window saved no logs"
case "$(cat "$scratch/window-data-home")" in
  "$scratch/tmp/orvane-demo-"*/share) ;;
  *) fail "the window's data folder was $(cat "$scratch/window-data-home")" ;;
esac
grep -q '/share/orvane/Data/Modbus TCP_' "$scratch/window-files" ||
  fail "no Modbus TCP log among: $(cat "$scratch/window-files")"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "left behind: $(find "$scratch/tmp")"
[ ! -e "$scratch/share" ] || fail "written into the user's data folder: $(find "$scratch/share")"
[ ! -e "$scratch/cfg/orvane" ] || fail "written into the user's settings folder"
echo "the demo kept its settings and logs in its own folder:"
sed "s|^$scratch/tmp/||" "$scratch/window-files"
