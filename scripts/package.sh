#!/usr/bin/env bash
# Builds the Debian package from debian/ with dpkg-buildpackage (debhelper, CMake, Debian's
# hardened build flags), in a copy of the source tree below build-package/, so the tree itself
# stays clean and the results stay inside it. Prints the path of the .deb on its last line;
# install it with `sudo apt-get install ./build-package/orvane_*.deb`.
#   bash scripts/package.sh            the package alone (DEB_BUILD_OPTIONS=nocheck)
#   ORVANE_PACKAGE_TESTS=1 bash scripts/package.sh
#                                      the package with the whole test suite run during the
#                                      build, as a Debian build does by default
# Its log is build-package/build.log.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${ORVANE_JOBS:-$(nproc)}

if [ "${ORVANE_PACKAGE_TESTS:-0}" = 1 ]; then
  bash scripts/setup.sh test
  options="parallel=$jobs"
  profiles=""
else
  bash scripts/setup.sh package
  options="nocheck parallel=$jobs"
  profiles="nocheck"
fi

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
out=$root/build-package
src=$out/orvane-$version
rm -rf "$out"
mkdir -p "$src"
# The files of the tree without build folders and version control.
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./.cache --exclude='./obj-*' \
  --exclude='./fuzz/corpus*' -cf - . | tar -C "$src" -xf -

echo "building the Debian package in $src (log: $out/build.log)" >&2
status=0
(cd "$src" && DEB_BUILD_OPTIONS="$options" DEB_BUILD_PROFILES="$profiles" \
  dpkg-buildpackage -us -uc -b) >"$out/build.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$out/build.log" >&2
  echo "dpkg-buildpackage failed ($status); the whole log: $out/build.log" >&2
  exit "$status"
fi
ls "$out"/orvane_"${version}"_*.deb
