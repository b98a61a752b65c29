#!/usr/bin/env bash
# Installs every Debian package the project needs, then configures and builds
# the normal and the sanitizer configurations. Safe to run again.
#
#   scripts/setup.sh            install packages (needs root or sudo) and build
#   SKIP_APT=1 scripts/setup.sh build only
set -euo pipefail
cd "$(dirname "$0")/.."

# The one list of Debian packages the project needs.
PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the deliverables use
  libssl-dev openssl libtinyxml-dev libexpat1-dev libsqlite3-dev sqlite3
  libcurl4-openssl-dev libhwy-dev
  qtbase5-dev qtwebengine5-dev libqt5webchannel5-dev libqt5svg5-dev qttools5-dev-tools
  # OpenGL on Mesa, headless
  libegl-dev libgl-dev libgles-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri
  # peers the benchmarks compare with
  libyuv-dev libopencv-dev
  # test environment: a decimal-comma locale, a virtual display
  locales xvfb xauth
)

if [ "${SKIP_APT:-0}" != 1 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}"
  # Tests check that numbers never follow the process locale: they need one
  # whose decimal separator is a comma.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  fi
fi

WERROR=OFF
[ "${CI:-}" = true ] && WERROR=ON

for preset in default asan; do
  cmake --preset "$preset" -DCORVANE_WERROR="$WERROR" >/dev/null
  cmake --build --preset "$preset"
done
