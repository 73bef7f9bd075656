#!/bin/sh
# Installs the Debian packages the build and the tests need, only those missing.
# Quiet when everything is present.
set -eu

packages="cmake ninja-build g++ pkg-config \
libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsodium-dev \
nlohmann-json3-dev libicu-dev libbrotli-dev zlib1g-dev liblzma-dev libgtest-dev \
librsvg2-bin brotli \
xvfb openbox tint2 xfce4-panel xcompmgr xdotool x11-utils x11-xserver-utils x11-xkb-utils dbus-x11 minisign imagemagick python3 \
python3-gi gir1.2-gtk-3.0 sway xwayland locales dpkg-dev file appstream desktop-file-utils lintian openssl \
g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest autoconf automake libtool \
wine wine64 nsis"

# npm installs the pinned packages of the e2e tests' Home Assistant client dashboard
# (desktop/tests/e2e/ha_client/); a Node.js from elsewhere that brings its own npm will do.
command -v npm >/dev/null 2>&1 || packages="$packages npm"

if [ "${1:-}" = "--bench" ]; then
  packages="$packages chromium libxtst-dev libxdamage-dev"
fi
# libFuzzer comes with clang's runtime libraries.
if [ "${1:-}" = "--fuzz" ]; then
  packages="$packages clang libclang-rt-14-dev"
fi

# A package counts as present once it is configured: "installed", or configured with trigger
# processing still to come ("triggers-pending", "triggers-awaited"), which another apt or dpkg
# run is about to do.
missing=""
for p in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$status" in
    *" installed" | *" triggers-pending" | *" triggers-awaited") ;;
    *) missing="$missing $p" ;;
  esac
done

[ -z "$missing" ] && exit 0

echo "installing:$missing" >&2
if [ "$(id -u)" -eq 0 ]; then
  run=""
elif command -v sudo >/dev/null 2>&1; then
  run="sudo"
else
  echo "missing packages:$missing (run as root or install sudo)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg run (an unattended upgrade, another build) may hold the package manager's
# lock: wait for it rather than fail.
lock_wait_seconds=600
lock_wait="-o DPkg::Lock::Timeout=$lock_wait_seconds"
echo "waiting up to $lock_wait_seconds s for the package manager's lock if another apt or dpkg holds it" >&2
# shellcheck disable=SC2086
if ! $run apt-get $lock_wait update -qq; then
  echo "apt-get update failed; installing from the package lists at hand" >&2
fi
# shellcheck disable=SC2086
$run apt-get $lock_wait install -y -qq --no-install-recommends $missing >/dev/null
