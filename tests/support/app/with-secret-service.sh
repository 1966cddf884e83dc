#!/bin/sh
# Runs a test binary on a private session bus: a fresh home, a bus of its own that starts no
# installed service (so no real notification daemon or keyring is ever activated) and a
# gnome-keyring-daemon unlocked with a throw-away password. The same bus also stands in for the
# system bus, so a fake logind there is the one the app's system-bus connection reaches. When no
# private bus can start the binary still runs, and its bus and keychain tests skip with the reason.
set -u
binary="$1"
shift
home=$(mktemp -d "${TMPDIR:-/tmp}/benchloft-keyring.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DBUS_SYSTEM_BUS_ADDRESS
if ! command -v dbus-run-session >/dev/null 2>&1; then
  BENCHLOFT_NO_PRIVATE_BUS="dbus-run-session is not installed" \
    BENCHLOFT_NO_SECRET_SERVICE="dbus-run-session is not installed" "$binary" "$@"
  exit $?
fi
# A session bus like the standard one, without any service directory.
cat >"$home/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=${TMPDIR:-/tmp}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export BENCHLOFT_TEST_BINARY="$binary"
# Not exec: the home folder is removed when the run ends.
dbus-run-session --config-file="$home/bus.conf" -- sh -c '
  export BENCHLOFT_PRIVATE_BUS=1 DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
  if ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    export BENCHLOFT_NO_SECRET_SERVICE="gnome-keyring-daemon is not installed"
  elif printf "throw-away" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
    export BENCHLOFT_SECRET_SERVICE=1
  else
    export BENCHLOFT_NO_SECRET_SERVICE="gnome-keyring-daemon could not start"
  fi
  exec "$BENCHLOFT_TEST_BINARY" "$@"' sh "$@"
status=$?
exit "$status"
