#!/bin/sh
# Runs a command inside a private headless Wayland session with XWayland beside it, then stops
# the session and removes what it left:
#   scripts/with-wayland.sh COMMAND...
# The compositor is sway on its headless backend, drawing on the CPU: no GPU, no input devices.
# COMMAND sees WAYLAND_DISPLAY, DISPLAY and XAUTHORITY (XWayland), SWAYSOCK, XDG_RUNTIME_DIR and
# the session's own D-Bus bus in DBUS_SESSION_BUS_ADDRESS.
#
# sway will not run as root. Run as root, the session (compositor, XWayland, bus) belongs to
# $WAYLAND_TEST_USER (default nobody) while COMMAND stays root and finds that user's name in
# WAYLAND_SESSION_USER: it starts the programs under test as that user and keeps its own files,
# which need not be readable by that user. The bus also admits root, so COMMAND can talk to them.
# WAYLAND_TEST_SIZE sets the output's size (1280x800).
set -eu
here=$(cd "$(dirname "$0")" && pwd)

user=""
as_user=""
if [ "$(id -u)" = 0 ]; then
  user=${WAYLAND_TEST_USER:-nobody}
  # Without --clear-groups the session would keep root's groups, disk and input among them.
  as_user="setpriv --reuid=$(id -u "$user") --regid=$(id -g "$user") --clear-groups"
fi

run=$(mktemp -d -t wayland-run.XXXXXX)
session_display=""
sway_pid=""
bus_pid=""
cleanup() {
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  if [ -n "$sway_pid" ]; then
    # sway takes XWayland and the background drawer down with it.
    kill "$sway_pid" 2>/dev/null || true
    wait "$sway_pid" 2>/dev/null || true
  fi
  # sway 1.7 leaves XWayland's socket and lock behind. Only the display this session started
  # is removed, never the one the caller came with.
  if [ -n "$session_display" ]; then
    rm -f "/tmp/.X11-unix/X${session_display#:}" "/tmp/.X${session_display#:}-lock"
  fi
  rm -rf "$run"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Everything the session's user must reach lives here, so the caller's checkout and home
# need not be open to it.
mkdir "$run/home"
cp "$here/Xwayland-ac" "$run/Xwayland-ac"
: > "$run/Xauthority"
chmod 700 "$run" "$run/home"
chmod 755 "$run/Xwayland-ac"
chmod 600 "$run/Xauthority"
if [ -n "$user" ]; then chown -R "$user:$(id -g "$user")" "$run"; fi

cat > "$run/sway.conf" <<CONF
output HEADLESS-1 resolution ${WAYLAND_TEST_SIZE:-1280x800} position 0 0 bg #336699 solid_color
xwayland force
default_border none
default_floating_border none
focus_follows_mouse no
exec sh -c 'printf "WAYLAND_DISPLAY=%s\nsession_display=%s\nSWAYSOCK=%s\n" "\$WAYLAND_DISPLAY" "\$DISPLAY" "\$SWAYSOCK" > "\$XDG_RUNTIME_DIR/session.part" && mv "\$XDG_RUNTIME_DIR/session.part" "\$XDG_RUNTIME_DIR/session.env"'
CONF

# The session's programs get a home of their own (the caller's may be closed to their user) and
# nothing of a display the caller came with. env execs sway, so $! is sway itself.
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME \
  HOME="$run/home" XDG_RUNTIME_DIR="$run" XAUTHORITY="$run/Xauthority" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_XWAYLAND="$run/Xwayland-ac" $as_user sway -c "$run/sway.conf" > "$run/sway.log" 2>&1 &
sway_pid=$!

for _ in $(seq 1 100); do [ -s "$run/session.env" ] && break; sleep 0.1; done
if [ ! -s "$run/session.env" ]; then
  echo "with-wayland: sway did not start:" >&2
  cat "$run/sway.log" >&2
  exit 1
fi
. "$run/session.env"
export WAYLAND_DISPLAY SWAYSOCK XDG_RUNTIME_DIR="$run" XAUTHORITY="$run/Xauthority" DISPLAY="$session_display"
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
if ! xdpyinfo >/dev/null 2>&1; then
  echo "with-wayland: XWayland did not start:" >&2
  cat "$run/sway.log" >&2
  exit 1
fi

# The session bus belongs to the session's user, like everything it starts (the accessibility
# bus among them); root, running COMMAND, is let in too.
cat > "$run/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="root"/></policy>
</busconfig>
CONF
chmod 644 "$run/bus.conf"
env -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_STATE_HOME HOME="$run/home" $as_user \
  dbus-daemon --config-file="$run/bus.conf" --address="unix:path=$run/bus" --fork \
  --print-address=1 --print-pid=3 > "$run/bus.address" 3> "$run/bus.pid"
bus_pid=$(cat "$run/bus.pid")
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$run/bus.address")
export DBUS_SESSION_BUS_ADDRESS WAYLAND_SESSION_USER="$user"

# As under with-display.sh, programs export their accessibility tree only where a test reads
# it (NO_AT_BRIDGE=0 for that program).
export NO_AT_BRIDGE=${NO_AT_BRIDGE:-1}
"$@"
