#!/usr/bin/env bash
# Runs a command as root in a mount namespace of its own whose /run is empty but for a private
# system bus at the standard address (the input reader asks nothing of its environment, so it
# connects there), on which python3-dbusmock's logind holds one active session, c1, of root, the
# session of every process that asks. With WITH_POLKITD=1 the real polkitd answers there too; with
# READER_OVERLAY=DIR, DIR/libexec and DIR/actions are laid over /usr/libexec and polkit's actions,
# as the package would install them.
# Exits 77 (skipped) when not root or when no mount namespace can be made.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then echo "$(basename "$0"): needs root" >&2; exit 77; fi
if [ -z "${WITH_SYSTEM_BUS_INSIDE:-}" ]; then
  unshare --mount --propagation private true 2>/dev/null || { echo "$(basename "$0"): no mount namespace" >&2; exit 77; }
  WITH_SYSTEM_BUS_INSIDE=1 exec unshare --mount --propagation private "$0" "$@"
fi
unset WITH_SYSTEM_BUS_INSIDE
mount -t tmpfs -o mode=755 tmpfs /run
mkdir /run/dbus
dir=$(mktemp -d)
if [ -n "${READER_OVERLAY:-}" ]; then
  mkdir "$dir/work-libexec" "$dir/work-actions"
  mount -t overlay overlay -o "lowerdir=/usr/libexec,upperdir=$READER_OVERLAY/libexec,workdir=$dir/work-libexec" /usr/libexec
  mount -t overlay overlay \
    -o "lowerdir=/usr/share/polkit-1/actions,upperdir=$READER_OVERLAY/actions,workdir=$dir/work-actions" \
    /usr/share/polkit-1/actions
fi
unset READER_OVERLAY
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  umount /usr/libexec /usr/share/polkit-1/actions 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
# polkitd runs as its own user: every user may connect.
cat >"$dir/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$dir/bus.conf" --nofork 2>"$dir/bus.log" &
pids+=($!)
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done

wait_for_name() {
  for _ in $(seq 200); do
    if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
         org.freedesktop.DBus.NameHasOwner string:"$1" 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.05
  done
  echo "$(basename "$0"): $1 did not start" >&2
  cat "$dir"/*.log >&2
  exit 1
}
/usr/bin/python3 -m dbusmock --system --template logind >/dev/null 2>"$dir/logind.log" &
pids+=($!)
wait_for_name org.freedesktop.login1
send() { dbus-send --system --print-reply --dest=org.freedesktop.login1 "$@" >/dev/null; }
send /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddSession \
  string:c1 string:seat0 uint32:0 string:root boolean:true
send /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddMethod \
  string:org.freedesktop.login1.Manager string:GetSessionByPID string:u string:o \
  string:'ret = "/org/freedesktop/login1/session/c1"'
if [ "${WITH_POLKITD:-}" = 1 ]; then
  /usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>"$dir/polkitd.log" &
  pids+=($!)
  wait_for_name org.freedesktop.PolicyKit1
fi
"$@"
