#!/usr/bin/env bash
# Runs a command whose system bus is a private one, on which python3-dbusmock's logind template
# holds one active session, c1, of the current user: the session of every process that asks.
set -euo pipefail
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
[ -n "$address" ] || { echo "with-fake-logind: the private bus did not start" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$address

/usr/bin/python3 -m dbusmock --system --template logind >/dev/null 2>"$dir/mock.log" &
pids+=($!)
owned=0
for _ in $(seq 200); do
  if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.login1 2>/dev/null | grep -q 'boolean true'; then
    owned=1; break
  fi
  sleep 0.05
done
[ "$owned" -eq 1 ] || { echo "with-fake-logind: the fake service did not start" >&2; cat "$dir/mock.log" >&2; exit 1; }

send() { dbus-send --system --print-reply --dest=org.freedesktop.login1 "$@" >/dev/null; }
send /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddSession \
  string:c1 string:seat0 uint32:"$(id -u)" string:"$(id -un)" boolean:true
send /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddMethod \
  string:org.freedesktop.login1.Manager string:GetSessionByPID string:u string:o \
  string:'ret = "/org/freedesktop/login1/session/c1"'

HOOKWISE_FAKE_LOGIND=1 "$@"
