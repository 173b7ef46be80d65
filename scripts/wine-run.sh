#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine (the build's
# CMAKE_CROSSCOMPILING_EMULATOR). It runs only inside a Wine session made by
# scripts/windows_session.sh (its own prefix in a temporary folder and its
# own X server), never in the user's ~/.wine.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ] || [ "${VESK_WINE_SESSION:-}" != "$WINEPREFIX" ]; then
  echo "wine-run: no Wine session; run this under scripts/windows_session.sh" >&2
  exit 2
fi
wine=${VESK_WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)}
export WINEDEBUG=${WINEDEBUG:--all}
exec "$wine" "$@"
