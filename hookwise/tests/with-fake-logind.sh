#!/usr/bin/env bash
# Runs a command whose system bus is a private one, on which python3-dbusmock's logind template
# holds one active session, c1, of the current user: the session of every process that asks.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
. "$here/private-system-bus.sh"
fake_service org.freedesktop.login1 --template logind

send() { dbus-send --system --print-reply --dest=org.freedesktop.login1 "$@" >/dev/null; }
send /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddSession \
  string:c1 string:seat0 uint32:"$(id -u)" string:"$(id -un)" boolean:true
send /org/freedesktop/login1 org.freedesktop.DBus.Mock.AddMethod \
  string:org.freedesktop.login1.Manager string:GetSessionByPID string:u string:o \
  string:'ret = "/org/freedesktop/login1/session/c1"'

HOOKWISE_FAKE_LOGIND=1 "$@"
