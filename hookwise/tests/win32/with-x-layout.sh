#!/bin/sh
# Runs a command with the display's keymap set to layout $1, and puts the US one back after: Wine
# reads its keyboard layout from the X server when a program starts.
set -u
layout=$1
shift
setxkbmap -layout "$layout" -option '' || exit 2
HOOKWISE_FRENCH_LAYOUT=1 "$@"
status=$?
setxkbmap -layout us -option ''
exit "$status"
