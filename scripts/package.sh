#!/usr/bin/env bash
# Builds the Debian package: a release build installed below /usr, packed by CPack with the
# dependencies dpkg-shlibdeps finds in the programs' shared libraries. Prints the path of the
# .deb on its last line; install it with `sudo apt-get install ./build-package/orvane_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BUILD_TESTS=OFF \
  -DORVANE_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-package -j "${ORVANE_JOBS:-$(nproc)}"
rm -f build-package/orvane_*.deb
(cd build-package && cpack -G DEB >/dev/null)
ls "$(pwd)"/build-package/orvane_*.deb
