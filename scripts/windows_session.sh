#!/usr/bin/env bash
# Runs a command inside a throwaway Wine session: a new prefix in a temporary
# folder, its own Xvfb display, WINEDEBUG=-all; at the end the session's
# wineserver is stopped and the prefix removed. The user's ~/.wine is never
# used.
#   bash scripts/windows_session.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: windows_session.sh COMMAND [ARGS...]" >&2; exit 2; }
wine=${VESK_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vesk-wine.XXXXXX")
xvfb_pid=""
cleanup() {
  WINEPREFIX="$tmp/prefix" "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to a pipe.
exec 9<> <(:)
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 display <&9 || { echo "windows_session: Xvfb did not start" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
exec 9<&-

export DISPLAY=":$display"
export WINEPREFIX="$tmp/prefix"
export VESK_WINE_SESSION="$WINEPREFIX"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
set +e
"$@"
rc=$?
set -e
exit $rc
