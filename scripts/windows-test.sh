#!/usr/bin/env bash
# Builds the 32-bit Windows DLL, orbfetch.exe and the test programs, and runs
# the tests under Wine: the "windows-i686" preset of CMakePresets.json, in
# build-windows-i686/. scripts/windows-deps.sh comes first (it installs what
# is missing and builds nothing when its cache is current).
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the parallelism
# (default: one job per core). Prints each phase's time, and the tests that
# were skipped with their reasons.
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

phase_start=$(date +%s)
phase() {
  local now
  now=$(date +%s)
  echo "== windows: $1 took $((now - phase_start)) s"
  phase_start=$now
}

mkdir -p build-windows-i686
deps_log=build-windows-i686/windows-deps.log
ORB_WINDOWS_JOBS=${ORB_WINDOWS_JOBS:-$CMAKE_BUILD_PARALLEL_LEVEL} bash scripts/windows-deps.sh >"$deps_log" 2>&1 ||
  { tail -60 "$deps_log"; exit 1; }
grep -E '^[a-z0-9-]+: [0-9]+ s|^total:|up to date' "$deps_log" || true
prefix=$(tail -1 "$deps_log")
phase "dependencies"

cmake --preset windows-i686 -DORB_WINDOWS_DEPS="$prefix"
cmake --build --preset windows-i686
phase "build"

status=0
ctest --preset windows-i686 | tee build-windows-i686/ctest.log || status=$?
# The Wine servers the tests started (see cmake/wine-run.sh.in).
for prefix_dir in build-windows-i686/wine/*prefix; do
  WINEPREFIX=$PWD/$prefix_dir wineserver -k 2>/dev/null || true
done
phase "tests"

# Skipped tests are counted and named with the reason they gave.
skipped=$(grep -cE '\*\*\*Skipped|Skipped [0-9.]+ sec' build-windows-i686/ctest.log || true)
echo "== windows: $skipped test(s) skipped under Wine"
if [ "$skipped" -gt 0 ]; then
  log=build-windows-i686/Testing/Temporary/LastTest.log
  # gtest prints "<file>:<line>: Skipped" then the reason on the next line.
  grep -E -A1 ': Skipped$' "$log" | grep -vE ': Skipped$|^--$' | sort | uniq -c | sed 's/^/   /' || true
fi
exit $status
