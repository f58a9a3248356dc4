#!/bin/sh
# Runs a test program against a private secret store: call it under dbus-run-session, so the
# session bus is the test's own. A gnome-keyring daemon is unlocked in a temporary home (its
# default collection is made on the way), TOLVANE_TEST_KEYRING tells the tests it is there,
# and everything goes when the program ends.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home"
printf '%s' "test-keyring" | gnome-keyring-daemon --unlock --components=secrets >"$home/keyring.env"
# The daemon takes the secret service's name on the bus a moment after it answers; a program asking
# before then would have the bus start another daemon, in the real home, which waits on a prompt.
gdbus wait --session --timeout 120 org.freedesktop.secrets
export TOLVANE_TEST_KEYRING=1
"$@"
