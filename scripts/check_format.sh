#!/usr/bin/env bash
# Every C++ source of the repository follows .clang-format. Lists the files
# that do not and fails; `clang-format -i FILE` mends one.
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"
cf=$(command -v clang-format || command -v clang-format-14 || true)
[ -n "$cf" ] || { echo "check_format: clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.inc')
bad=()
for f in "${files[@]}"; do
    "$cf" --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    printf 'not formatted by .clang-format:\n'
    printf '  %s\n' "${bad[@]}"
    exit 1
fi
echo "${#files[@]} sources follow .clang-format"
