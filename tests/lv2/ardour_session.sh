#!/usr/bin/env bash
# Runs ardour_session.lua in Ardour 7's Lua session tool with a private home
# and session folder; skipped (77) where Ardour 7 is not installed.
set -euo pipefail
bundle_parent=$1
# A folder of this run's own: two runs at once must not share a session.
work=$2/run-$$
tool=$(command -v ardour7-lua || true)
if [ -z "$tool" ]; then
  echo "ardour7-lua is missing (Debian's ardour): the Ardour session test is skipped"
  exit 77
fi
rm -rf "$work"
home="$work/home"
mkdir -p "$home/.config" "$home/.cache" "$home/.local/share"
# The XDG folders too: where the environment sets them, Ardour would
# otherwise keep its configuration and caches in the user's real ones,
# shared with every other run.
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
  XDG_DATA_HOME="$home/.local/share" JACK_NO_START_SERVER=1 \
  LV2_PATH="$bundle_parent" VESK_SESSION_DIR="$work/session" \
  timeout -k 5 120 "$tool" "$(dirname "$0")/ardour_session.lua" && status=0 || status=$?
# Kept for a look when the run failed.
[ "$status" -ne 0 ] || rm -rf "$work"
exit "$status"
