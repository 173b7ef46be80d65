#!/usr/bin/env bash
# Runs ardour_session.lua in Ardour 7's Lua session tool with a private home
# and session folder; skipped (77) where Ardour 7 is not installed.
set -euo pipefail
bundle_parent=$1 work=$2
tool=$(command -v ardour7-lua || true)
if [ -z "$tool" ]; then
  echo "ardour7-lua is missing (Debian's ardour): the Ardour session test is skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/home"
HOME="$work/home" LV2_PATH="$bundle_parent" VESK_SESSION_DIR="$work/session" \
  timeout 120 "$tool" "$(dirname "$0")/ardour_session.lua"
