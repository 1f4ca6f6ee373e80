#!/usr/bin/env bash
# Start to visible pet window, and the whole process tree's PSS once the cat
# has been idle for a while. Runs on the current display with a fresh data folder each time.
set -euo pipefail
binary=$1
runs=${RUNS:-5}
times=()
for i in $(seq 1 "$runs"); do
  data=$(mktemp -d)
  # The notice answered, so only the pet window opens.
  mkdir -p "$data/com.corvel.tovi"
  printf '%s' '{"privacyMode":false,"showKeyboard":true,"showMouse":true,"highlightConsent":false,"noticeSeen":true,"privacyShortcut":"CommandOrControl+Alt+P","coat":0,"coatId":"tuxedo","scale":1.0,"sleepMinutes":5,"language":"en","leftHandedMouse":false}' > "$data/com.corvel.tovi/preferences.json"
  start=$(date +%s%N)
  XDG_DATA_HOME="$data" "$binary" >/dev/null 2>&1 &
  pid=$!
  until xdotool search --onlyvisible --pid "$pid" --name '^Tovi$' >/dev/null 2>&1; do sleep 0.01; done
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000000 )))
  if [ "$i" -eq "$runs" ]; then
    sleep "${IDLE_SECONDS:-15}"
    pss_total=0
    tree=$pid
    frontier=$pid
    while [ -n "$frontier" ]; do
      next=""
      for p in $frontier; do next="$next $(pgrep -P "$p" | tr '\n' ' ' || true)"; done
      frontier=$(echo $next)
      tree="$tree $frontier"
    done
    for q in $tree; do
      kb=$(awk '/^Pss:/ {print $2}' "/proc/$q/smaps_rollup" 2>/dev/null || echo 0)
      echo "  pss $(cat "/proc/$q/comm" 2>/dev/null || echo gone): $((kb / 1024)) MiB"
      pss_total=$((pss_total + kb))
    done
    echo "process tree PSS: $((pss_total / 1024)) MiB"
    ticks() { local t=0; for q in $tree; do t=$((t + $(awk '{print $14 + $15}' "/proc/$q/stat" 2>/dev/null || echo 0))); done; echo $t; }
    before=$(ticks); sleep 10; after=$(ticks)
    hz=$(getconf CLK_TCK)
    echo "idle CPU of the process tree over 10 s: $(( (after - before) * 1000 / hz / 100 )) % of one core"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -rf "$data"
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "start to visible window (ms), $runs runs: $(echo $sorted | tr '\n' ' ') — median $(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")"
