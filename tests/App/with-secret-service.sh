#!/bin/sh
# Runs a test binary against a private Secret Service: a fresh home, a private session bus and a
# gnome-keyring-daemon unlocked with a throw-away password. When no Secret Service can start,
# the binary still runs and its keychain tests skip with the reason.
set -u
binary="$1"
shift
home=$(mktemp -d "${TMPDIR:-/tmp}/benchloft-keyring.XXXXXX") || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
for program in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$program" >/dev/null 2>&1; then
    BENCHLOFT_NO_SECRET_SERVICE="$program is not installed" "$binary" "$@"
    exit $?
  fi
done
export BENCHLOFT_TEST_BINARY="$binary"
exec dbus-run-session -- sh -c '
  if printf "throw-away" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
    export BENCHLOFT_SECRET_SERVICE=1
  else
    export BENCHLOFT_NO_SECRET_SERVICE="gnome-keyring-daemon could not start"
  fi
  exec "$BENCHLOFT_TEST_BINARY" "$@"' sh "$@"
