#!/usr/bin/env bash
# Runs a command whose system bus is a private one, on which a fake org.freedesktop.locale1
# (python3-dbusmock with locale1_template.py) says the keyboard layout is $1.
set -euo pipefail
layout=$1
shift
here=$(dirname "$(realpath "$0")")
dir=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

dbus-daemon --session --nofork --address="unix:path=$dir/bus" --print-address=3 3>"$dir/address" &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/address" ] && break; sleep 0.05; done
address=$(head -n 1 "$dir/address")
[ -n "$address" ] || { echo "with-fake-locale1: the private bus did not start" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$address

/usr/bin/python3 -m dbusmock --system --template "$here/locale1_template.py" \
  --parameters "{\"X11Layout\": \"$layout\"}" >/dev/null 2>"$dir/mock.log" &
pids+=($!)
owned=0
for _ in $(seq 200); do
  if dbus-send --bus="$address" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.locale1 2>/dev/null | grep -q 'boolean true'; then
    owned=1; break
  fi
  sleep 0.05
done
[ "$owned" -eq 1 ] || { echo "with-fake-locale1: the fake service did not start" >&2; cat "$dir/mock.log" >&2; exit 1; }

HOOKWISE_FAKE_LOCALE1=$layout "$@"
