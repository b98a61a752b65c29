#!/usr/bin/env bash
# Installs every Debian package the project needs, builds the normal and the
# sanitizer configurations, and makes an installation of the normal build
# under build/install (no root needed for that). Safe to run again.
#
#   scripts/setup.sh              packages (as root: through sudo, else su,
#                                 when some are missing), builds, installation
#   SKIP_APT=1 scripts/setup.sh   builds and installation only
#   CORVANE_PREFIX=/opt/Corvane scripts/setup.sh   install there instead
#   scripts/setup.sh --packages   the packages only (what the elevated part runs)
set -euo pipefail
cd "$(dirname "$0")/.."

# The one list of Debian packages the project needs.
PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the deliverables use
  libssl-dev openssl libtinyxml-dev libexpat1-dev libsqlite3-dev sqlite3
  libcurl4-openssl-dev libhwy-dev
  qtbase5-dev qtwebengine5-dev libqt5webchannel5-dev libqt5svg5-dev qttools5-dev-tools
  # OpenGL on Mesa, headless
  libegl-dev libgl-dev libgles-dev libglu1-mesa-dev libegl-mesa0 libgl1-mesa-dri
  # peers the benchmarks compare with
  libyuv-dev libopencv-dev
  # test environment: a decimal-comma locale, a virtual display and Xlib to
  # drive it
  locales xvfb xauth libx11-dev
)

# Whether the packages and the decimal-comma locale are all there already.
packages_present() {
  local installed
  installed=$(dpkg-query -W -f='${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null | grep -c '^installed$' || true)
  [ "$installed" -eq "${#PACKAGES[@]}" ] && locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'
}

install_packages() {
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}"
  # Tests check that numbers never follow the process locale: they need one
  # whose decimal separator is a comma.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >>/etc/locale.gen
    locale-gen >/dev/null
  fi
}

if [ "${1:-}" = --packages ]; then
  [ "$(id -u)" -eq 0 ] || { echo "setup.sh --packages must run as root" >&2; exit 1; }
  install_packages
  exit 0
fi

# Only the package step runs as root, once: the builds and the installation
# stay the user's. sudo is not on every machine; su asks for root's password.
if [ "${SKIP_APT:-0}" != 1 ] && ! packages_present; then
  self="$(pwd)/scripts/setup.sh"
  if [ "$(id -u)" -eq 0 ]; then
    install_packages
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$self" --packages
  elif command -v su >/dev/null 2>&1; then
    echo "setup.sh: installing the packages as root (root's password):" >&2
    su root -c "$(printf '%q' "$self") --packages"
  else
    echo "setup.sh: packages are missing and neither sudo nor su is here; run 'scripts/setup.sh --packages' as root" >&2
    exit 1
  fi
fi

WERROR=OFF
[ "${CI:-}" = true ] && WERROR=ON

for preset in default asan; do
  cmake --preset "$preset" -DCORVANE_WERROR="$WERROR" >/dev/null
  cmake --build --preset "$preset"
done

# The installation: the same layout as any other root, e.g. /opt/Corvane.
prefix="$(realpath -m "${CORVANE_PREFIX:-build/install}")"
cmake --install build --prefix "$prefix" >/dev/null
echo "Installed into $prefix (settings: $prefix/bin/corvane-install-settings [--user])"
