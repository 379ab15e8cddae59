#!/usr/bin/env bash
# The Windows program, cross-built on this Debian machine:
#   1. installs MinGW-w64, Wine, lld, NSIS and the other tools from Debian,
#   2. cross-builds the image codecs the framework needs (libpng, libjpeg-turbo)
#      once, from Debian's own source packages, into build/windows-deps, and
#      takes the HTTP library's header from Debian's cpp-httplib source,
#   3. builds the stack, its unit tests, Quendariset.exe, quendariset-cli.exe
#      and quendariset-sim.exe into build/windows (Release, linked with lld),
#      with cmake/mingw-w64.cmake,
#   4. leaves the three programs in build/windows/bin/.
# Idempotent: what is installed or built already is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev mingw-w64-tools libz-mingw-w64-dev
  nasm lld wine wine64 dpkg-dev cmake ninja-build googletest
  nsis
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  echo "windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  lock=(-o DPkg::Lock::Timeout=900)
  apt-get "${lock[@]}" update -qq
  apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

# GCC uses lld for -fuse-ld=lld only under the target's own name.
if [ ! -e /usr/bin/x86_64-w64-mingw32-ld.lld ]; then
  ln -s /usr/bin/ld.lld /usr/bin/x86_64-w64-mingw32-ld.lld
fi

toolchain=$root/cmake/mingw-w64.cmake
deps=$root/build/windows-deps
prefix=$deps/prefix
export QUEN_WIN_DEPS=$prefix

# --- Debian's source packages (signed through the archive's Sources index),
# fetched into $deps/src without touching the system's apt configuration.
fetch_sources() {
  local apt=$deps/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  local uri
  uri=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
  [ -n "$uri" ] || uri=$(awk '$1 == "deb" && $2 !~ /security/ { print $2; exit }' /etc/apt/sources.list)
  echo "deb-src $uri bookworm main" >"$apt/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache")
  apt-get "${opts[@]}" update -qq
  (cd "$deps/src" && apt-get "${opts[@]}" source -qq "$@")
}

# --- the codecs, cross-built from their source packages.
build_codecs() {
  local src=$deps/src
  rm -rf "$src" "$prefix" "$deps/build-png" "$deps/build-jpeg"
  fetch_sources libpng1.6 libjpeg-turbo

  mkdir -p "$prefix/lib" "$prefix/include"
  local common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
                -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_EXE_LINKER_FLAGS=)
  local png jpeg
  png=$(find "$src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -n1)
  jpeg=$(find "$src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)
  cmake -S "$png" -B "$deps/build-png" "${common[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON >/dev/null
  cmake --build "$deps/build-png" -j "$jobs" --target install >/dev/null
  cmake -S "$jpeg" -B "$deps/build-jpeg" "${common[@]}" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF >/dev/null
  cmake --build "$deps/build-jpeg" -j "$jobs" --target jpeg-static >/dev/null
  # Only the library and its headers; the framework's JPEG loader also
  # includes jpegint.h.
  cp "$deps/build-jpeg/libjpeg.a" "$prefix/lib/"
  cp "$deps/build-jpeg/jconfig.h" "$jpeg/jpeglib.h" "$jpeg/jmorecfg.h" "$jpeg/jerror.h" "$jpeg/jpegint.h" \
    "$prefix/include/"

  # The framework says "using jpeglibNamespace::boolean;", which fails with
  # the Windows jconfig.h once <windows.h> is in (boolean is then only the
  # global one). This header comes first on the path and adds it.
  mkdir -p "$prefix/include/quen-wrap"
  cat >"$prefix/include/quen-wrap/jpeglib.h" <<'WRAP'
/* Written by scripts/windows.sh: the codec's header, plus the name
 * "boolean" inside the namespace the framework includes it from. */
#pragma GCC system_header
#include_next <jpeglib.h>
#if defined(__cplusplus) && defined(__RPCNDR_H__)
typedef ::boolean boolean;
#endif
WRAP
  touch "$prefix/.complete"
}

if [ ! -f "$prefix/.complete" ]; then
  echo "windows: cross-building libpng and libjpeg-turbo from Debian's sources"
  build_codecs
fi

# --- the HTTP library of quendariset-cli serve: the single header of
# Debian's cpp-httplib source package, used header-only (Debian builds it
# as a shared library for Linux; here without TLS or compression).
if [ ! -f "$prefix/include/httplib.h" ]; then
  echo "windows: the HTTP library's header from Debian's cpp-httplib source"
  fetch_sources cpp-httplib
  httplib=$(find "$deps/src" -maxdepth 1 -type d -name 'cpp-httplib-*' | head -n1)
  cp "$httplib/httplib.h" "$prefix/include/"
fi

# --- the Wine prefix of the unit tests (scripts/wine-run.sh), made before the
# tests start so that two of them never make it at once.
unit_prefix=$root/build/windows/wine-unit
if [ ! -f "$unit_prefix/system.reg" ]; then
  echo "windows: making the unit tests' Wine prefix"
  mkdir -p "$root/build/windows"
  env -u DISPLAY WINEPREFIX="$unit_prefix" WINEDEBUG=-all /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  WINEPREFIX="$unit_prefix" /usr/lib/wine/wineserver -w
fi

# --- the program, its tests and the simulator. The end-to-end tests run the
# program against the Linux simulator of the normal build.
echo "windows: building into build/windows"
cmake -S "$root" -B "$root/build/windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DQUEN_BENCH=OFF \
  -DQUEN_LINUX_SIM="$root/build/release/sim/quendariset-sim" >/dev/null
cmake --build "$root/build/windows" -j "$jobs"

mkdir -p "$root/build/windows/bin"
cp "$root/build/windows/src/app/Quendariset_artefacts/Release/Quendariset.exe" "$root/build/windows/bin/"
cp "$root/build/windows/src/cli/quendariset-cli.exe" "$root/build/windows/bin/"
cp "$root/build/windows/sim/quendariset-sim.exe" "$root/build/windows/bin/"
echo "windows: build/windows/bin/Quendariset.exe, quendariset-cli.exe, quendariset-sim.exe"
