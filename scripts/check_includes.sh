#!/usr/bin/env bash
# Dependencies between the folders point one way. Fails, naming the files,
# when
#   - a file outside bridge/ includes one of the bridge's back-end headers
#     (the seam bridge/platform.h and the back ends' own headers); only the
#     tests of the back ends themselves may (tests/bridge/, the X11 GUI
#     test and the Win32 one, tests/windows/test_win32_editor.cpp);
#     everyone else uses bridge/native_bridge.h and bridge/headless.h;
#   - one of the bridge's public headers includes such a header;
#   - a file includes a folder that comes after its own in the order below
#     (so panel/, for one, never includes editor/).
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"
status=0

sources() { find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort; }

backend='^[[:space:]]*#[[:space:]]*include[[:space:]]*"bridge/(platform|runloop|x11|x11_menu|win32_api)\.h"'
folders=$(for d in plugin editor panel engine tools lv2 tests; do if [ -d "$d" ]; then echo "$d"; fi; done)
while IFS= read -r file; do
    case "$file" in
        tests/bridge/* | tests/gui/test_gui_bridge.cpp | tests/windows/test_win32_editor.cpp) continue ;;
    esac
    if grep -qE "$backend" "$file"; then
        echo "$file includes a back-end header of the bridge:"
        grep -nE "$backend" "$file" | sed 's/^/    /'
        status=1
    fi
done < <(sources $folders)

# The public headers themselves stay clear of the seam.
for file in bridge/native_bridge.h bridge/headless.h; do
    if [ -f "$file" ] && grep -qE "$backend" "$file"; then
        echo "$file is public but includes a back-end header:"
        grep -nE "$backend" "$file" | sed 's/^/    /'
        status=1
    fi
done

# The folders in the order in which they may use one another: a file may
# include from its own folder and from those before it, never after.
order=(params engine bridge panel editor plugin lv2 tools)
for ((i = 0; i < ${#order[@]}; i++)); do
    later=$(IFS='|'; echo "${order[*]:i+1}")
    [ -n "$later" ] || continue
    pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*\"($later)/"
    while IFS= read -r file; do
        if grep -qE "$pattern" "$file"; then
            echo "$file (${order[i]}) includes a folder that builds on it:"
            grep -nE "$pattern" "$file" | sed 's/^/    /'
            status=1
        fi
    done < <(sources "${order[i]}")
done

[ "$status" = 0 ] && echo "includes point one way"
exit "$status"
