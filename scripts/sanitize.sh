#!/usr/bin/env bash
# Sanitizer builds, each a preset of CMakePresets.json in its own build
# directory, failing on any report:
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer (-fno-sanitize-recover)
#         over the library and the whole test suite, except the packaging
#         check: it builds a consumer outside this toolchain, which cannot load
#         an instrumented library (the plain test run covers it), with the
#         leak suppressions of scripts/lsan-suppressions.txt; build-asan/
#   tsan  ThreadSanitizer over the tests labelled "concurrency" (those whose
#         names match the filter in tests/CMakeLists.txt), with the
#         suppressions of scripts/tsan-suppressions.txt; build-tsan/
# The test presets carry the filters and the runtimes' options.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL set the parallelism
# (default: one job per core).
# Usage: scripts/sanitize.sh [asan|tsan|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}
case "$mode" in asan|tsan|all) ;; *) echo "usage: $0 [asan|tsan|all]" >&2; exit 2 ;; esac

bash scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
# Texts with which the runtimes begin every report, in case one is printed by a
# process whose exit status does not reach ctest.
report_pattern='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer|ThreadSanitizer: reported'

# run PRESET: configures, builds and tests it; the log is build-PRESET/sanitizer.log.
run() {
    local preset=$1 log=build-$1/sanitizer.log status=0
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset" 2>&1 | tee "$log" || status=$?
    if grep -Eq "$report_pattern" "$log"; then
        echo "sanitizer report found in $log" >&2
        status=1
    fi
    return "$status"
}

if [ "$mode" = asan ] || [ "$mode" = all ]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer: library and whole test suite"
    run asan
fi
if [ "$mode" = tsan ] || [ "$mode" = all ]; then
    echo "== ThreadSanitizer: tests labelled concurrency"
    run tsan
fi
echo "sanitizers: no reports"
