#!/usr/bin/env bash
# The two packages, made into dist/:
#   dist/quendariset_<version>_amd64.deb    Debian package (CPack, from the
#                                           normal build, build/release)
#   dist/Quendariset-<version>-setup.exe    Windows installer (NSIS, from the
#                                           Windows build, build/windows)
# Installs what is missing and builds what is not built yet; builds that are
# already there (scripts/test.sh makes both) are reused as they are.
#
#   bash scripts/package.sh [--deb-only]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)

windows=1
case "${1:-}" in
  "") ;;
  --deb-only) windows=0 ;;
  -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
  *) echo "package: unknown option $1 (only --deb-only)" >&2; exit 2 ;;
esac

bash scripts/deps.sh

build=$root/build/release
echo "== normal build ($build)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target Quendariset quendariset-cli quendariset-sim
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package: no project version in $build" >&2; exit 1; }

mkdir -p dist

echo "== Debian package"
deb=quendariset_${version}_amd64.deb
rm -rf "$build/cpack"
(cd "$build" && cpack -G DEB -B "$build/cpack" >/dev/null)
cp "$build/cpack/$deb" dist/
echo "package: dist/$deb"

[ "$windows" -eq 1 ] || exit 0

echo "== Windows installer"
bash scripts/windows.sh
wbuild=$root/build/windows
installer=Quendariset-${version}-setup.exe
# The installer's icon, from the program's own picture.
mkdir -p "$wbuild/installer"
convert src/resources/icon_256.png -define icon:auto-resize=256,64,48,32,16 "$wbuild/installer/quendariset.ico"
makensis -V2 -NOCD \
  -DVERSION="$version" -DBIN_DIR="$wbuild/bin" -DSOURCE_DIR="$root" \
  -DICON="$wbuild/installer/quendariset.ico" -DOUT_FILE="$root/dist/$installer" \
  packaging/windows/quendariset.nsi
echo "package: dist/$installer"
