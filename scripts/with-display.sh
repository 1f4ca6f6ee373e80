#!/usr/bin/env bash
# Runs a command on a private virtual display with a compositor (for true
# transparency) inside a private D-Bus session, then stops them all.
# Xvfb runs with -noreset: without it the server resets when its last client
# leaves, which loses the root background and moves the pointer.
set -euo pipefail

display_number=${TOVI_DISPLAY_NUMBER:-}
if [ -z "$display_number" ]; then
  for n in $(seq 91 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display_number=$n; break; fi
  done
fi
screen=${TOVI_SCREEN:-1280x800x24}

Xvfb ":$display_number" -screen 0 "$screen" -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
# A runtime folder of the session's own: the accessibility bus's socket is named after the
# display number alone, so a launcher left over from an earlier session on the same number would
# otherwise remove this session's socket as it exits.
runtime=$(mktemp -d "${TMPDIR:-/tmp}/tovi-display-XXXXXX")
cleanup() {
  [ -n "${compositor_pid:-}" ] && kill "$compositor_pid" 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT

export DISPLAY=":$display_number" XDG_RUNTIME_DIR="$runtime"
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
xcompmgr >/dev/null 2>&1 &
compositor_pid=$!

# Without a session bus GLib would launch buses and accessibility daemons that outlive us.
export NO_AT_BRIDGE=${NO_AT_BRIDGE:-1}
dbus-run-session -- "$@"
