#!/usr/bin/env bash
# Every test layer, each reported; fails when any layer fails. Each layer that
# needs a display gets a fresh one with its own D-Bus session, so services and
# root-window properties left by one layer cannot change the next.
set -uo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."
export TOVI_BINARY="$build/tovi" TOVI_BUILD="$build"

passed=0; failed=0; failures=()
layer() {
  local name=$1; shift
  echo; echo "=== $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$name"); fi
}
display=scripts/with-display.sh

layer "host: formatting and layers" scripts/check-host.sh --quick
layer "host: unit tests (ctest)" ctest --test-dir "$build" --output-on-failure -j 2 -LE x11
layer "host: GTK, X11 and end-to-end tests (ctest)" $display ctest --test-dir "$build" --output-on-failure -L x11
layer "host: unit, GTK and end-to-end tests under AddressSanitizer (ctest)" scripts/sanitizers.sh address
layer "host: input and preferences tests under ThreadSanitizer (ctest)" scripts/sanitizers.sh thread
layer "windows: hookwise and the host's lower layers cross-built, their tests under Wine (ctest)" scripts/test-windows.sh
layer "pages: types" npx tsc --noEmit -p tsconfig.json
layer "pages: lint" npx eslint page tests/e2e
layer "pages: logic (vitest)" npx vitest run
layer "pages: in Chromium (playwright)" $display bash -c "npx vite build --logLevel warn && npx playwright test -c tests/e2e/playwright.config.ts"
layer "system: the real binary (pytest)" $display /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/system
layer "wayland: the real binary in a headless sway session (pytest)" scripts/with-wayland.sh /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/wayland
layer "package: build, lint, install, start, remove" $display scripts/test-package.sh "$build"
layer "fuzzing (bounded)" scripts/fuzz.sh

echo
[ ${#failures[@]} -gt 0 ] && printf "failed layer: %s\n" "${failures[@]}"
echo "layers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
