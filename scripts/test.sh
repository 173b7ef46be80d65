#!/usr/bin/env bash
# Checks the formatting of every source, then builds everything and runs
# the whole test suite:
#   1. the Release build with every test (unit, module, validator, GUI);
#   2. the same tests under AddressSanitizer + UndefinedBehaviorSanitizer
#      (LeakSanitizer included);
#   3. the concurrency tests under ThreadSanitizer;
#   4. short fuzzing runs of the libFuzzer targets (clang), and the engine's
#      block-path, kernel and model tests in that build.
# Between 1 and 2 the Windows stage cross-builds the plug-in for Windows x64
# and runs its tests and the validator under Wine (VESK_WINDOWS=0 skips it).
# VESK_QUICK=1 runs step 1 and the Windows stage only.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)
export CTEST_OUTPUT_ON_FAILURE=1

step() { printf '\n=== %s\n' "$*"; }

bash scripts/setup.sh

step "Sources follow .clang-format"
bash scripts/check_format.sh

step "Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --timeout 900

if [ "${VESK_WINDOWS:-1}" != 0 ]; then
  step "Windows x64 build and tests under Wine"
  VESK_JOBS="$jobs" bash scripts/windows_test.sh
fi

[ "${VESK_QUICK:-0}" = 1 ] && exit 0

step "AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=address >/dev/null
# The SDK's moduleinfotool runs instrumented while the bundle is packaged;
# its own leaks are not ours to report.
ASAN_OPTIONS=detect_leaks=0 cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$here/tests/lsan.supp" \
  ctest --test-dir build-asan -j"$jobs" --timeout 1200 -LE "no-sanitizer|gui"

step "ThreadSanitizer build and concurrency tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan -j"$jobs" --timeout 1200 -R 'Concurrency|Stress|SecondThread|OffTheUiThread'

step "Fuzzing smoke runs"
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_FUZZ=ON >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_state fuzz_parse fuzz_process test_engine_fuzz_build
ctest --test-dir build-fuzz -j"$jobs" --timeout 600
