#!/usr/bin/env bash
# Benchmarks (figures to report, never pass/fail): host micro-benchmarks, the
# page bridge round trip, key to tap in the page, memory while typing, start-to-window time and
# memory of the process tree, the pet page's own heap while typing, the cost at rest beside Chromium with the same
# page, and the pet engine's frame step in Chromium.
set -euo pipefail
build=$(realpath "${1:-build}")
cd "$(dirname "$0")/.."
export TOVI_BUILD="$build"

for bench in "$build"/*_bench; do
  [ -x "$bench" ] || continue
  echo "=== $(basename "$bench")"
  scripts/with-display.sh "$bench" --benchmark_min_time=0.5 2>/dev/null || true
done
echo "=== bridge round trip"
scripts/with-display.sh "$build/bridge_roundtrip" 2>/dev/null
echo "=== key to tap handled in the page"
scripts/with-display.sh "$build/key_to_page" 2>/dev/null
echo "=== a minute of 10,000 key events a second: memory before and after, keys left shown"
scripts/with-display.sh "$build/key_flood" 2>/dev/null || true
echo "=== memory while typing: 20,000 keys after a minute, growth per 1,000 keys (into another program, then into the pet)"
scripts/with-display.sh bench/key_growth.py "$build/tovi" 2>/dev/null
echo "=== the pet page's own heap over 20,000 keys (Chromium, forced collections between readings)"
npx vite-node bench/key-heap.ts 2>/dev/null || true
echo "=== start-up and memory"
scripts/with-display.sh bench/startup.sh "$build/tovi" 2>/dev/null
echo "=== at rest: Tovi's process tree, and Chromium with the same page (software GL)"
scripts/with-display.sh bench/at_rest.py "$build/tovi" 2>/dev/null
if [ -f bench/engine-frame.bench.ts ]; then
  echo "=== engine frame step"
  npx vite build --logLevel warn && npx playwright test -c tests/e2e/playwright.config.ts ../../bench/engine-frame.bench.ts 2>/dev/null || true
fi
