#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time (default 30 s each, so a
# minute and a half for the three). Usage: tests/fuzz/run.sh [BUILD_DIR] [SECONDS_PER_TARGET]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${1:-$source_dir/build-fuzz}"
seconds="${2:-30}"

cxx="$(command -v clang++-16 || command -v clang++)"
cc="$(command -v clang-16 || command -v clang)"
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DTOVI_FUZZ=ON -DBUILD_TESTING=OFF -DTOVI_BENCH=OFF >/dev/null
targets=(preferences_fuzz pet_position_fuzz strict_json_fuzz)
ninja -C "$build_dir" -j2 "${targets[@]}"

for target in "${targets[@]}"; do
  seeds="$here/corpus/${target%_fuzz}"
  work="$build_dir/fuzz-corpus/${target%_fuzz}"
  mkdir -p "$work"
  echo "fuzzing $target for ${seconds}s"
  # Findings (crash-*, leak-*) land in the build folder; a finding makes this script fail.
  (cd "$build_dir" && "./$target" -max_total_time="$seconds" -print_final_stats=1 -max_len=4096 "$work" "$seeds")
done
