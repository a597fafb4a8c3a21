#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it as installed: unpacked into a
# scratch root with dpkg -x, the files where the desktop looks for them, the desktop entry and
# the AppStream metainfo validated, the icons at their sizes, the dependencies found; then the
# installed program itself: --version and --help with no display at all, an unknown option
# refused, the usage in English from the installed translation, and a start offscreen with
# --lang en that a SIGTERM ends with its settings and logs saved in the user's folders.
#   bash scripts/check_package.sh [path/to/orvane_*.deb]   (without one it builds it)
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "package check FAILED: $*" >&2
  exit 1
}

if [ $# -ge 1 ]; then
  deb=$1
else
  deb=$(bash scripts/package.sh | tail -1)
fi
[ -f "$deb" ] || fail "no package at '$deb'"
echo "checking $deb"

scratch=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
dpkg -x "$deb" "$root"

# The control fields.
[ "$(dpkg-deb -f "$deb" Package)" = orvane ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Section)" = electronics ] || fail "section"
dpkg-deb -f "$deb" Maintainer | grep -q '<.*@.*>' || fail "maintainer"
dpkg-deb -f "$deb" Description | grep -q 'Modbus master' || fail "description"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6serialport6 libqt6network6 libc6; do
  echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done

# The files.
id=org.orvane.Orvane
files=(
  usr/bin/orvane
  usr/share/applications/$id.desktop
  usr/share/metainfo/$id.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/$id.svg
  usr/share/doc/orvane/LICENSE
  usr/share/doc/orvane/copyright
  usr/share/doc/orvane/README.md
  usr/share/doc/orvane/changelog.gz
  usr/share/man/man1/orvane.1.gz
  usr/share/orvane/translations/orvane_en.qm
)
for f in "${files[@]}"; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
[ -x "$root/usr/bin/orvane" ] || fail "/usr/bin/orvane is not executable"
for size in 16 22 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || fail "missing icon $size"
  file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file "$png")"
done
grep -q "MIT License" "$root/usr/share/doc/orvane/copyright" || fail "licence text"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop entry"
grep -q "^Exec=orvane" "$root/usr/share/applications/$id.desktop" || fail "Exec line"
grep -q "^Icon=$id$" "$root/usr/share/applications/$id.desktop" || fail "Icon line"
appstreamcli validate --no-net --strict "$root/usr/share/metainfo/$id.metainfo.xml" ||
  fail "metainfo"

# `cmake --install` into a scratch prefix installs the same files as the package.
if [ -f build-package/CMakeCache.txt ]; then
  cmake --install build-package --prefix "$scratch/prefix" >/dev/null
  (cd "$scratch/prefix" && find . -type f | sort) >"$scratch/installed"
  (cd "$root/usr" && find . -type f | sort) >"$scratch/packaged"
  diff "$scratch/installed" "$scratch/packaged" || fail "cmake --install and the package differ"
fi

# Debian's own checks: the dependencies resolve (a simulated install) and lintian finds no
# error.
abs_deb=$(realpath "$deb")
apt-get install -s "$abs_deb" >"$scratch/apt" 2>&1 || { cat "$scratch/apt" >&2; fail "apt-get -s"; }
grep -q "^Inst orvane " "$scratch/apt" || { cat "$scratch/apt" >&2; fail "apt would not install it"; }
status=0
lintian --fail-on error "$abs_deb" >"$scratch/lintian" 2>&1 || status=$?
grep -v "running with root privileges" "$scratch/lintian" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"

# The installed program, run from the scratch root.
program=$root/usr/bin/orvane
home=$scratch/home
mkdir -p "$home"
# env execs the program: its process id is the program's own.
run=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/cfg"
  XDG_DATA_HOME="$home/share")
# No display and Qt told to use X11: a window application could not start.
out=$("${run[@]}" QT_QPA_PLATFORM=xcb "$program" --version) || fail "--version failed"
[ "$out" = "orvane $(dpkg-deb -f "$deb" Version)" ] || fail "--version printed '$out'"
out=$("${run[@]}" QT_QPA_PLATFORM=xcb "$program" --help) || fail "--help failed"
grep -q -- "--portable" <<<"$out" || fail "--help printed '$out'"
out=$("${run[@]}" QT_QPA_PLATFORM=xcb "$program" --lang en --help) || fail "--lang en --help failed"
grep -q "Use the given settings file" <<<"$out" ||
  fail "--lang en --help is not in English (translation not found?): '$out'"
status=0
"${run[@]}" QT_QPA_PLATFORM=xcb "$program" --no-such-option >"$scratch/out" 2>"$scratch/err" || status=$?
[ "$status" -eq 1 ] || fail "an unknown option ended with $status"
grep -q -- "--config" "$scratch/err" || fail "an unknown option printed no usage"
[ ! -e "$home/cfg" ] && [ ! -e "$home/share" ] || fail "a refused start wrote files"

"${run[@]}" QT_QPA_PLATFORM=offscreen "$program" --lang en >"$scratch/out" 2>"$scratch/err" &
pid=$!
for _ in $(seq 600); do
  [ -d "$home/share/orvane/Data" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -d "$home/share/orvane/Data" ] || { cat "$scratch/err" >&2; fail "the program did not start"; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq 0 ] || { cat "$scratch/err" >&2; fail "SIGTERM ended the program with $status"; }
grep -q "Splitter2=" "$home/cfg/orvane/orvane.ini" || fail "the settings were not saved"
if grep -q -e "translation" -e "找不到英文界面的翻译文件" "$scratch/err"; then
  cat "$scratch/err" >&2
  fail "the English translation was not loaded"
fi
[ ! -e "$root/usr/bin/orvane.ini" ] && [ ! -e "$root/usr/bin/Data" ] ||
  fail "files written beside the program"

echo "package check passed: $(basename "$deb")"
