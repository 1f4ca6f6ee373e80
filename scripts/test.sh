#!/usr/bin/env bash
# Every test layer, each reported; fails when any layer fails.
set -uo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."
export TOVI_BINARY="$build/tovi" TOVI_BUILD="$build"

exec scripts/with-display.sh bash -c '
  passed=0; failed=0; failures=()
  layer() {
    local name=$1; shift
    echo; echo "=== $name"
    if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$name"); fi
  }
  layer "host: unit and GTK bridge tests (ctest)" ctest --test-dir "$TOVI_BUILD" --output-on-failure -j 2
  layer "pages: types" npx tsc --noEmit -p tsconfig.json
  layer "pages: lint" npx eslint page tests/e2e
  layer "pages: logic (vitest)" npx vitest run
  layer "pages: in Chromium (playwright)" bash -c "npx vite build --logLevel warn && npx playwright test -c tests/e2e/playwright.config.ts"
  layer "system: the real binary (pytest)" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/system
  if [ -x scripts/fuzz.sh ]; then layer "fuzzing (bounded)" scripts/fuzz.sh; fi
  echo
  [ ${#failures[@]} -gt 0 ] && printf "failed layer: %s\n" "${failures[@]}"
  echo "layers: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
'
