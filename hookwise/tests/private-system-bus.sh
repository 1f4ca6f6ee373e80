# Sourced by the with-fake-*.sh wrappers: a private bus in a temporary folder, exported as the
# system bus, torn down with everything started beside it when the wrapper exits. Defines
# `fake_service NAME ARGS…`, which starts python3-dbusmock on it and waits for NAME.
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
[ -n "$address" ] || { echo "$(basename "$0"): the private bus did not start" >&2; exit 1; }
export DBUS_SYSTEM_BUS_ADDRESS=$address

fake_service() {
  local name=$1
  shift
  /usr/bin/python3 -m dbusmock --system "$@" >/dev/null 2>"$dir/mock.log" &
  pids+=($!)
  for _ in $(seq 200); do
    if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:"$name" 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.05
  done
  echo "$(basename "$0"): the fake $name did not start" >&2
  cat "$dir/mock.log" >&2
  exit 1
}
