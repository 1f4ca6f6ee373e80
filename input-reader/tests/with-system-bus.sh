#!/usr/bin/env bash
# Runs a command as root in a mount namespace of its own, beside the private bus of
# hookwise/tests/private-system-bus.sh shown at the system bus's standard address (the input reader
# asks nothing of its environment, so it connects there), on which python3-dbusmock's logind holds
# one active session, c1, of root, the session of every process that asks. With WITH_POLKITD=1 the
# real polkitd answers there too; with READER_OVERLAY=DIR, DIR/libexec and DIR/actions are laid over
# /usr/libexec and polkit's actions, as the package would install them.
# Exits 77 (skipped) when not root or when no mount namespace can be made.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then echo "$(basename "$0"): needs root" >&2; exit 77; fi
if [ -z "${WITH_SYSTEM_BUS_INSIDE:-}" ]; then
  unshare --mount --propagation private true 2>/dev/null || { echo "$(basename "$0"): no mount namespace" >&2; exit 77; }
  WITH_SYSTEM_BUS_INSIDE=1 exec unshare --mount --propagation private "$0" "$@"
fi
unset WITH_SYSTEM_BUS_INSIDE
here=$(dirname "$(realpath "$0")")
mount -t tmpfs -o mode=755 tmpfs /run
mkdir /run/dbus
if [ "${WITH_POLKITD:-}" = 1 ]; then
  # polkitd runs as its own user, whom a session bus (the private bus is one) turns away.
  mount -t tmpfs -o mode=755 tmpfs /etc/dbus-1/session.d
  cat >/etc/dbus-1/session.d/every-user.conf <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <policy context="default">
    <allow user="*"/>
  </policy>
</busconfig>
CONF
fi
. "$here/../../hookwise/tests/private-system-bus.sh"
touch /run/dbus/system_bus_socket
mount --bind "$dir/bus" /run/dbus/system_bus_socket
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
work=$(mktemp -d)
# The overlays go after what runs on them, and their work folders after the overlays.
trap 'cleanup; umount /usr/libexec /usr/share/polkit-1/actions 2>/dev/null || true; rm -rf "$work"' EXIT
if [ -n "${READER_OVERLAY:-}" ]; then
  mkdir "$work/libexec" "$work/actions"
  mount -t overlay overlay -o "lowerdir=/usr/libexec,upperdir=$READER_OVERLAY/libexec,workdir=$work/libexec" /usr/libexec
  mount -t overlay overlay \
    -o "lowerdir=/usr/share/polkit-1/actions,upperdir=$READER_OVERLAY/actions,workdir=$work/actions" \
    /usr/share/polkit-1/actions
fi
unset READER_OVERLAY

fake_service org.freedesktop.login1 --template logind
send() { dbus-send --system --print-reply --dest=org.freedesktop.login1 "$@" >/dev/null; }
send /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddSession \
  string:c1 string:seat0 uint32:0 string:root boolean:true
send /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddMethod \
  string:org.freedesktop.login1.Manager string:GetSessionByPID string:u string:o \
  string:'ret = "/org/freedesktop/login1/session/c1"'
if [ "${WITH_POLKITD:-}" = 1 ]; then
  has_name() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:"$1" 2>/dev/null | grep -q 'boolean true'
  }
  /usr/lib/polkit-1/polkitd --no-debug >/dev/null 2>"$dir/polkitd.log" &
  pids+=($!)
  for _ in $(seq 200); do has_name org.freedesktop.PolicyKit1 && break; sleep 0.05; done
  has_name org.freedesktop.PolicyKit1 || { echo "$(basename "$0"): polkitd did not start" >&2; cat "$dir/polkitd.log" >&2; exit 1; }
fi
"$@"
