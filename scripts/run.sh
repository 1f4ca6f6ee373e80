#!/usr/bin/env bash
# Starts Tovi on the current display; without one, on a virtual display whose
# screenshot is kept up to date in a file, so the cat can be seen from a server.
set -euo pipefail
binary=$(realpath "$1")
cd "$(dirname "$0")/.."

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  exec "$binary"
fi

shot=$(realpath -m build/tovi-screen.png)
mkdir -p "$(dirname "$shot")"
echo "No display: running Tovi on a virtual one."
echo "Screenshot (refreshed every 2 s): $shot   — stop with Ctrl+C"
export TOVI_SCREENSHOT="$shot" TOVI_BINARY="$binary"
exec scripts/with-display.sh bash -c '
  "$TOVI_BINARY" &
  pid=$!
  trap "kill $pid 2>/dev/null" EXIT INT TERM
  while kill -0 "$pid" 2>/dev/null; do
    sleep 2
    import -window root "$TOVI_SCREENSHOT.part.png" 2>/dev/null && mv -f "$TOVI_SCREENSHOT.part.png" "$TOVI_SCREENSHOT"
  done
  wait "$pid"
'
