#!/usr/bin/env bash
# The Windows side cross-built with mingw-w64 in a build folder of its own, and its tests run
# under Wine on a private virtual display, in a Wine prefix inside that folder: nothing of the
# user's (their ~/.wine, desktop, menus or session bus) is touched. Installs nothing; the packages
# are in scripts/packages.txt (`make setup`). BUILD_DIR overrides build-windows, JOBS the 2 jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${BUILD_DIR:-build-windows}")
jobs=${JOBS:-2}
toolchain="$root/cmake/mingw-w64-posix.cmake"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

missing=()
for tool in x86_64-w64-mingw32-g++-posix Xvfb cmake ninja; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
for file in "$wine" "$wineserver" /usr/src/googletest/CMakeLists.txt; do
  [ -e "$file" ] || missing+=("$file")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "test-windows: missing ${missing[*]}; 'make setup' installs them" >&2
  exit 1
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  # Debug information names the build folder, which would keep every other clone's objects from
  # matching; these programs are only ever run here, under Wine.
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
mkdir -p "$build"

# GoogleTest for the target, from Debian's source package; after the first run only a check.
gtest="$build/googletest"
if [ ! -f "$gtest/build/CMakeCache.txt" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/install" "${launcher[@]}" >/dev/null
fi
cmake --build "$gtest/build" -j "$jobs" >/dev/null
cmake --install "$gtest/build" >/dev/null

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVI_BENCH=OFF -DGTest_DIR="$gtest/install/lib/cmake/GTest" "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$jobs"

# A private X server on a free display number, which it picks itself.
wine_dir="$build/wine"
mkdir -p "$wine_dir/home"
rm -f "$wine_dir/display"
exec 3>"$wine_dir/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -noreset -nolisten tcp >"$wine_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-

# Wine reads its home for the prefix's shell folders and would register menu entries and file
# types in the desktop's own folders; here all of that stays inside the build folder.
export WINEPREFIX="$wine_dir/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export HOME="$wine_dir/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME XDG_DATA_DIRS XDG_CONFIG_DIRS
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY

cleanup() {
  "$wineserver" -k 2>/dev/null || true # this prefix's server and programs only
  "$wineserver" -w 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 1 100); do
  [ -s "$wine_dir/display" ] && break
  sleep 0.1
done
if [ ! -s "$wine_dir/display" ]; then
  echo "test-windows: Xvfb did not start (see $wine_dir/xvfb.log)" >&2
  exit 1
fi
export DISPLAY=":$(cat "$wine_dir/display")"

# The server stays up between test programs (-p, before any Wine program), and Wine's service
# processes start here with no pipe attached: started by a test, they would hold ctest's pipe
# open long after the test ended.
mkdir -p "$WINEPREFIX"
"$wineserver" -k 2>/dev/null || true # one left by an interrupted run of ours, in this prefix only
"$wineserver" -w 2>/dev/null || true
"$wineserver" -p
timeout 300 "$wine" wineboot -i </dev/null >"$wine_dir/wineboot.log" 2>&1

ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
