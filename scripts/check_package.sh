#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage (scripts/package.sh), the whole test suite
# run during the build with no display at all (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM),
# and checks it: lintian on the binary package and on the source package (no error, no
# warning), hardening-check of the three programs, the control fields, the files as installed
# (unpacked into a scratch root with dpkg -x) where the desktop looks for them, the desktop
# entry and the AppStream metainfo validated, the icons at their sizes, `cmake --install` giving
# the same files, the dependencies found; the autopkgtest (debian/tests) on the unpacked
# programs; then the installed program itself: --version and --help with no display at all,
# the one line of a start without a display, an unknown option refused, the usage in English
# from the installed translation, and a start offscreen with --lang en that a SIGTERM ends with
# its settings and logs saved in the user's folders.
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
  deb=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ORVANE_PACKAGE_TESTS=1 \
    bash scripts/package.sh | tail -1)
  grep -q "100% tests passed" build-package/build.log ||
    fail "the package build ran no tests (build-package/build.log)"
  grep -E "tests passed|Total Test time" build-package/build.log
fi
[ -f "$deb" ] || fail "no package at '$deb'"
echo "checking $deb"
version=$(dpkg-deb -f "$deb" Version)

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
[ "$version" = "$(dpkg-parsechangelog -S Version)" ] || fail "version against debian/changelog"
grep -q "^project(orvane VERSION $version " CMakeLists.txt || fail "version against CMakeLists.txt"
# One maintainer and one homepage in the control file, the changelog, the copyright file and
# the metainfo.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
grep -q '^[^<]\+ <[^@ ]\+@[^> ]\+>$' <<<"$maintainer" || fail "maintainer: $maintainer"
[ "$(dpkg-parsechangelog -S Maintainer)" = "$maintainer" ] || fail "changelog's maintainer"
grep -qx "Upstream-Contact: $maintainer" debian/copyright || fail "copyright's contact"
homepage=$(dpkg-deb -f "$deb" Homepage)
grep -q '^https://' <<<"$homepage" || fail "homepage: '$homepage'"
grep -qx "Source: $homepage" debian/copyright || fail "copyright's source"
dpkg-deb -f "$deb" Description | grep -q 'Modbus master' || fail "description"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6charts6 libssl3 libc6 qt6-qpa-plugins; do
  echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done
# Qt's network and serial port modules serve the tests only.
for lib in libqt6serialport6 libqt6network6; do
  if echo "$depends" | grep -q "$lib"; then fail "Depends names $lib: $depends"; fi
done

# The files.
id=org.orvane.Orvane
programs=(orvane orvane-cli orvane-slave)
files=(
  usr/share/applications/$id.desktop
  usr/share/metainfo/$id.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/$id.svg
  usr/share/doc/orvane/copyright
  usr/share/doc/orvane/README.md.gz
  usr/share/doc/orvane/changelog.gz
  usr/share/doc/orvane/docs/window-reading.png
  usr/share/orvane/translations/orvane_en.qm
)
for p in "${programs[@]}"; do
  files+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz")
done
for f in "${files[@]}"; do
  [ -f "$root/$f" ] || fail "missing /$f"
done
for p in "${programs[@]}"; do
  [ -x "$root/usr/bin/$p" ] || fail "/usr/bin/$p is not executable"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || fail "missing icon $size"
  file "$png" | grep -q "PNG image data, $size x $size" || fail "icon $size: $(file "$png")"
done
# The machine-readable copyright file, with the licence's whole text.
copyright=$root/usr/share/doc/orvane/copyright
head -n 1 "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "copyright is not in the machine-readable format"
grep -qx "License: Expat" "$copyright" || fail "licence name"
grep -q "THE SOFTWARE IS PROVIDED \"AS IS\"" "$copyright" || fail "licence text"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop entry"
grep -q "^Exec=orvane" "$root/usr/share/applications/$id.desktop" || fail "Exec line"
grep -q "^Icon=$id$" "$root/usr/share/applications/$id.desktop" || fail "Icon line"
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net --strict "$metainfo" || fail "metainfo"
for p in "${programs[@]}"; do
  grep -q "<binary>$p</binary>" "$metainfo" || fail "metainfo does not provide $p"
done
grep -q "<url type=\"homepage\">$homepage</url>" "$metainfo" || fail "metainfo's homepage"
grep -q "<url type=\"bugtracker\">$homepage/" "$metainfo" || fail "metainfo's bug tracker"
# Each screenshot is a picture of docs/, at its place below the homepage.
shots=$(grep -o "<image [^>]*>[^<]*</image>" "$metainfo" | sed 's|.*>\(.*\)</image>|\1|')
[ -n "$shots" ] || fail "metainfo has no screenshots"
for url in $shots; do
  case "$url" in
    "$homepage"/docs/*.png) ;;
    *) fail "screenshot $url is not a picture of docs/ below $homepage" ;;
  esac
  picture=${url#"$homepage"/}
  [ -f "$picture" ] || fail "screenshot $url: no $picture"
  size=$(file "$picture" | grep -o '[0-9]* x [0-9]*' | tr -d ' ')
  grep -q "width=\"${size%x*}\" height=\"${size#*x}\">$url<" "$metainfo" ||
    fail "screenshot $url: its size is $size"
done

# Hardened programs: hardening-check finds position independent code, the stack protector,
# fortified functions, read-only relocations and immediate binding. (Its control-flow line is
# "no" for every program of Debian 12, whose C library start files lack the marks; the
# programs' own code carries them: endbr64 on amd64.)
for p in "${programs[@]}"; do
  hardening-check --nocfprotection "$root/usr/bin/$p" || fail "hardening-check $p"
  if [ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ]; then
    objdump -d "$root/usr/bin/$p" | grep -c endbr64 >/dev/null || fail "$p lacks control-flow protection"
  fi
done

# `cmake --install` into a scratch prefix installs the same files as the package, but for
# what debhelper does: the licence only in the copyright file, the changelog added, the README
# compressed.
build=$(ls -d build-package/orvane-"$version"/obj-* 2>/dev/null | head -n 1 || true)
if [ -n "$build" ] && [ -f "$build/CMakeCache.txt" ]; then
  cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
  (cd "$scratch/prefix" && find . -type f | grep -v '^./share/doc/orvane/LICENSE$' | sort) \
    >"$scratch/installed"
  (cd "$root/usr" && find . -type f | sed 's|^\(./share/doc/orvane/README.md\).gz$|\1|' |
    grep -v -e '^./share/doc/orvane/copyright$' -e '^./share/doc/orvane/changelog.gz$' | sort) \
    >"$scratch/packaged"
  diff "$scratch/installed" "$scratch/packaged" || fail "cmake --install and the package differ"
fi

# Debian's own checks: the dependencies resolve (a simulated install); lintian, pedantic tags
# and informational ones shown, finds no error and no warning in the binary package and in the
# source package (made here with dpkg-source from a copy of the tree).
abs_deb=$(realpath "$deb")
apt-get install -s "$abs_deb" >"$scratch/apt" 2>&1 || { cat "$scratch/apt" >&2; fail "apt-get -s"; }
grep -q "^Inst orvane " "$scratch/apt" || { cat "$scratch/apt" >&2; fail "apt would not install it"; }
changes=${abs_deb%.deb}.changes
[ -f "$changes" ] || changes=$abs_deb
mkdir -p "$scratch/source/orvane-$version"
tar --exclude=./.git --exclude='./build*' --exclude=./.cache --exclude='./obj-*' \
  --exclude='./fuzz/corpus*' -cf - . | tar -C "$scratch/source/orvane-$version" -xf -
(cd "$scratch/source" && dpkg-source -b "orvane-$version" >/dev/null)
for what in "$changes" "$scratch/source/orvane_$version.dsc"; do
  status=0
  lintian --fail-on error,warning --pedantic -I "$what" >"$scratch/lintian" 2>&1 || status=$?
  grep -v "running with root privileges" "$scratch/lintian" || true
  [ "$status" -eq 0 ] || fail "lintian reports errors or warnings for $(basename "$what")"
  echo "lintian: $(basename "$what"): no errors or warnings"
done

# The autopkgtest, on the programs as unpacked.
PATH="$root/usr/bin:$PATH" sh debian/tests/cli-against-slave || fail "autopkgtest cli-against-slave"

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
# No display: one line, in the language of --lang, exit status 1, no files.
for lang in zh en; do
  case $lang in
    zh) want="无法打开显示：请设置 DISPLAY，或在命令行下使用 orvane-cli" ;;
    en) want="cannot open a display: set DISPLAY, or use orvane-cli for the command line" ;;
  esac
  status=0
  env -u QT_QPA_PLATFORM "${run[@]}" "$program" --lang $lang >"$scratch/out" 2>"$scratch/err" ||
    status=$?
  [ "$status" -eq 1 ] || fail "a start without a display ended with $status: $(cat "$scratch/err")"
  [ "$(cat "$scratch/err")" = "$want" ] || fail "a start without a display printed '$(cat "$scratch/err")'"
  [ ! -s "$scratch/out" ] || fail "a start without a display printed on stdout"
done
[ ! -e "$home/cfg" ] && [ ! -e "$home/share" ] || fail "a start without a display wrote files"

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
