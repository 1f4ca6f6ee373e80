#!/usr/bin/env bash
# The host's C++ tests built with sanitizers in a build folder of their own, and run.
#   scripts/sanitizers.sh address   every ctest test (unit, then GTK/X11/end-to-end on a private
#                                   display) and the program's quit tests under AddressSanitizer
#                                   and UndefinedBehaviorSanitizer
#   scripts/sanitizers.sh thread    the tests of the threaded parts (input capture, preferences
#                                   store) under ThreadSanitizer
# Fails when a test fails or any sanitizer reports anything, in any process, even one whose
# standard error a test had captured. BUILD_DIR overrides build-asan / build-tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
kind=${1:?"usage: $0 address|thread"}

case "$kind" in
  address) build=${BUILD_DIR:-build-asan}; targets=(all) ;;
  thread)
    build=${BUILD_DIR:-build-tsan}
    # The GTK and WebKit tests cannot run under ThreadSanitizer: GLib's and WebKit's own threads
    # are not instrumented, so every hand-over through them reads as a race.
    targets=(input_controller_test input_reader_test hookwise_reader_hooks_test preferences_store_test preferences_crash_test
             preferences_save_loop)
    ;;
  *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVI_SANITIZE="$kind" -DTOVI_BENCH=OFF \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${JOBS:-2}" --target "${targets[@]}"

# Every report goes to a file of its own, named for the process, instead of standard error.
reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
supp="$root/tests/sanitizers"
case "$kind" in
  address)
    # Leaks stay checked: what the toolkit and its libraries keep until exit on purpose is
    # suppressed by library in lsan.supp, with the reason for each.
    export ASAN_OPTIONS="log_path=$reports/asan:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
    ;;
  thread)
    export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1"
    ;;
esac

status=0
case "$kind" in
  address)
    # The tests on emulated kernel devices (the evdev capture's, and the input reader's with the
    # real reader) run under umockdev-run, whose preloaded library comes before the ASan runtime,
    # which ASan refuses; the same test files' other cases run.
    ctest --test-dir "$build" --output-on-failure -j 2 -LE x11 \
      -E '^(hookwise_evdev_kernel_|hookwise_reader_kernel_|input_reader$)' || status=1
    scripts/with-display.sh ctest --test-dir "$build" --output-on-failure -L x11 || status=1
    # The real program, quit a hundred times while keys and the pointer flood in.
    TOVI_BINARY="$(realpath "$build")/tovi" TOVI_BUILD="$(realpath "$build")" scripts/with-display.sh \
      /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/system/test_quit.py || status=1
    ;;
  thread)
    ctest --test-dir "$build" --output-on-failure -R '^(input_controller_test|input_reader_test|hookwise_reader_hooks|preferences_store_test|preferences_crash_test)$' ||
      status=1
    ;;
esac

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  for report in "${found[@]}"; do
    echo "--- sanitizer report ${report##*/}"
    cat "$report"
  done
  echo "sanitizers: ${#found[@]} report(s)" >&2
  status=1
fi
exit "$status"
