#!/usr/bin/env bash
# The host's sources: formatted as .clang-format says, includes in the layers' order, and
# (unless --quick) clean under clang-tidy with the build's compile commands.
#   scripts/check-host.sh --quick     formatting and layers only (part of make test)
#   scripts/check-host.sh [BUILD]     also clang-tidy over every source the build compiles
# The flag may stand before or after the build folder.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
quick=false
build=build
for arg in "$@"; do
  case $arg in
    --quick) quick=true ;;
    -*) echo "usage: $0 [--quick] [BUILD]" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done

mapfile -t sources < <(git ls-files '*.cpp' '*.hpp' '*.h')
if ! clang-format-16 --dry-run -Werror "${sources[@]}"; then
  echo "formatting differs from .clang-format: run 'make format'" >&2
  status=1
fi
scripts/include-graph.py --check >/dev/null || status=1

if ! $quick; then
  # Windows sources are not in this build's compile commands; make test-windows compiles them.
  mapfile -t compiled < <(git ls-files 'host/*.cpp' 'hookwise/src/*.cpp' | grep -vE '/win32/|_win32\.cpp$')
  # The compile commands are GCC's: clang 16 spells the standard c++2b, and its libstdc++ 12
  # headers offer std::expected only to a compiler that claims the finished concepts.
  clang_args=(-extra-arg=-std=c++2b -extra-arg=-Wno-unknown-warning-option -extra-arg=-U__cpp_concepts
              -extra-arg=-D__cpp_concepts=202002L -extra-arg=-Wno-builtin-macro-redefined)
  findings=$(run-clang-tidy-16 -quiet -p "$build" -clang-tidy-binary "$(command -v clang-tidy-16)" "${clang_args[@]}" \
    "${compiled[@]/#/$PWD/}" 2>&1 | grep -E '(warning|error):' | sort -u)
  if [ -n "$findings" ]; then
    echo "$findings" >&2
    status=1
  fi
fi
exit $status
