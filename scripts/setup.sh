#!/usr/bin/env bash
# Installs the Debian packages Orvane needs, only those that are missing (apt-get, with sudo
# when not root):
#   bash scripts/setup.sh run       building and running the program (scripts/run.sh)
#   bash scripts/setup.sh package   the above and what building and checking the Debian package
#                                   need (scripts/package.sh, scripts/check_package.sh)
#   bash scripts/setup.sh test      all of it and what tests, sanitizers, fuzzing and benchmarks
#                                   need (scripts/test.sh, scripts/bench.sh); the default
set -euo pipefail

RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libgl1-mesa-dev libssl-dev openssl
  qt6-translations-l10n fonts-noto-cjk
)
# dpkg-buildpackage with debhelper (debian/control's Build-Depends are the lists above and,
# for the tests run during the build, below), lintian, hardening-check (devscripts).
PACKAGE_PACKAGES=(
  dpkg-dev debhelper fakeroot file desktop-file-utils appstream lintian devscripts binutils
)
TEST_PACKAGES=(
  clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev libmodbus-dev qt6-serialport-dev
  python3 python3-pymodbus python3-serial-asyncio socat minicom tshark mbpoll
  xvfb xauth unrtf librsvg2-bin
)

case "${1:-test}" in
  run) PACKAGES=("${RUN_PACKAGES[@]}") ;;
  package) PACKAGES=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}") ;;
  test) PACKAGES=("${RUN_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *)
    echo "usage: $0 run|package|test" >&2
    exit 1
    ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
