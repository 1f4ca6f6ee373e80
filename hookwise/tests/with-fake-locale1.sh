#!/usr/bin/env bash
# Runs a command whose system bus is a private one, on which a fake org.freedesktop.locale1
# (python3-dbusmock with locale1_template.py) says the keyboard layout is $1.
set -euo pipefail
layout=$1
shift
here=$(dirname "$(realpath "$0")")
. "$here/private-system-bus.sh"
fake_service org.freedesktop.locale1 --template "$here/locale1_template.py" \
  --parameters "{\"X11Layout\": \"$layout\"}"
HOOKWISE_FAKE_LOCALE1=$layout "$@"
