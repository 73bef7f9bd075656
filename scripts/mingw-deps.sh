#!/bin/sh
# Cross-builds, with Debian's mingw-w64, the libraries Debian ships no Windows build of, from
# Debian's own sources: GoogleTest from /usr/src/googletest, the others from their source
# packages (apt-get source, through a sources list of this script's own). Each is installed into
# a folder of its own under the cache, named after the pinned version, so only a cold machine
# builds it; a lock keeps two builds from building the same library at once.
#
#   scripts/mingw-deps.sh           builds what is missing, prints the prefixes (one a line)
#
# KESTRANE_CACHE overrides the cache (default ~/.cache/kestrane). KESTRANE_DEBIAN_MIRROR the
# mirror of the source packages.
set -eu

# The pinned source versions (bookworm's).
SODIUM_VERSION=1.0.18-1+deb12u1
BROTLI_VERSION=1.0.9-2
ZLIB_VERSION=1:1.2.13.dfsg-1
XZ_VERSION=5.4.1-1+deb12u1
ICU_VERSION=72.1-3+deb12u1

host=x86_64-w64-mingw32
here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../desktop/cmake/mingw-w64-x86_64.cmake"
debian_release=$(cut -d. -f1 /etc/debian_version)
cache="${KESTRANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrane}/mingw/debian-$debian_release"
mirror="${KESTRANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
jobs=$(nproc)
mkdir -p "$cache"

# One build at a time per cache: a second waits, then finds the libraries built.
exec 9>"$cache/.lock"
flock 9

# The folder a library at a version is installed in; ':' of an epoch is not kept.
prefix_of() { echo "$cache/$1-$(echo "$2" | tr ':' '_')"; }

log() { echo "mingw-deps: $*" >&2; }

apt_sources_ready=""
# Fetches and unpacks the source package $1 at version $2 into the current folder.
fetch_source() {
  apt_dir="$cache/apt"
  if [ -z "$apt_sources_ready" ]; then
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
    echo "deb-src $mirror bookworm main" >"$apt_dir/sources.list"
    cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::sourcelist "$apt_dir/sources.list";
Dir::Etc::sourceparts "/nonexistent";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir";
Dir::Cache::archives "$apt_dir/archives";
Debug::NoLocking "true";
APT::Sandbox::User "root";
EOF
    APT_CONFIG="$apt_dir/apt.conf" apt-get update -qq >&2
    apt_sources_ready=1
  fi
  APT_CONFIG="$apt_dir/apt.conf" apt-get source --only-source -qq --download-only "$1=$2" >&2
  dpkg-source --no-check -x ./*.dsc src >/dev/null
}

# Builds a CMake project from source folder $1 into prefix $2 with the options that follow.
cmake_build() {
  source_dir=$1
  prefix=$2
  shift 2
  cmake -S "$source_dir" -B cmake-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >/dev/null 2>&1
  cmake --build cmake-build -j "$jobs" >/dev/null
  cmake --install cmake-build >/dev/null
}

# Runs "build_$1" in a scratch folder unless the library's prefix is complete.
ensure() {
  name=$1
  version=$2
  prefix=$(prefix_of "$name" "$version")
  if [ ! -f "$prefix/.complete" ]; then
    log "building $name $version for $host (once per machine)"
    rm -rf "$prefix"
    work=$(mktemp -d)
    (cd "$work" && "build_$name" "$version" "$prefix")
    rm -rf "$work"
    touch "$prefix/.complete"
  fi
  echo "$prefix"
}

build_googletest() {
  cmake_build /usr/src/googletest "$2" -Dgtest_disable_pthreads=OFF
}

build_libsodium() {
  fetch_source libsodium "$1"
  # Debian's source carries no generated configure script.
  (cd src && autoreconf -fi >/dev/null 2>&1 && CC="$host-gcc-posix" ./configure --host="$host" --prefix="$2" --disable-shared --enable-static \
    --disable-dependency-tracking --quiet >/dev/null && make -j "$jobs" >/dev/null 2>&1 &&
    make install >/dev/null)
}

build_brotli() {
  fetch_source brotli "$1"
  cmake_build src "$2" -DBROTLI_DISABLE_TESTS=ON -DBROTLI_BUNDLED_MODE=OFF
}

# Debian's source leaves out win32/, which the shared library's resources need: only the static
# library is built, and installed by hand.
build_zlib() {
  fetch_source zlib "$1"
  cmake -S src -B cmake-build -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null 2>&1
  cmake --build cmake-build -j "$jobs" --target zlibstatic >/dev/null
  mkdir -p "$2/include" "$2/lib"
  cp src/zlib.h cmake-build/zconf.h "$2/include/"
  cp cmake-build/libzlibstatic.a "$2/lib/"
}

build_xz() {
  fetch_source xz-utils "$1"
  cmake_build src "$2" -DBUILD_TESTING=OFF
}

# ICU's data and code generators run on the build machine: a native build of its tools comes
# first, and the cross build uses them.
build_icu() {
  fetch_source icu "$1"
  mkdir native cross
  (cd native && ../src/source/configure --disable-tests --disable-samples --disable-extras \
    --disable-icuio --disable-layoutex --quiet >/dev/null && make -j "$jobs" >/dev/null 2>&1)
  (cd cross && CC="$host-gcc-posix" CXX="$host-g++-posix" ../src/source/configure --host="$host" --with-cross-build="$PWD/../native" \
    --prefix="$2" --enable-static --disable-shared --disable-tests --disable-samples \
    --disable-extras --disable-icuio --disable-layoutex --disable-tools \
    --with-data-packaging=static --quiet >/dev/null && make -j "$jobs" >/dev/null 2>&1 &&
    mkdir -p "$2/bin" &&
    make install >/dev/null 2>&1)
}

main() {
  ensure googletest "$(dpkg-query -W -f='${Version}' googletest)"
  ensure libsodium "$SODIUM_VERSION"
  ensure brotli "$BROTLI_VERSION"
  ensure zlib "$ZLIB_VERSION"
  ensure xz "$XZ_VERSION"
  ensure icu "$ICU_VERSION"
}

# On one line: the whole script is read before anything runs.
main; exit
