#!/usr/bin/env bash
# Sanitizer builds, each in its own build directory, failing on any report:
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer (-fno-sanitize-recover)
#         over the library and the whole test suite, except the packaging
#         check: it builds a consumer outside this toolchain, which cannot load
#         an instrumented library (the plain test run covers it);
#   tsan  ThreadSanitizer over the concurrency tests: those whose names match
#         ORB_TSAN_TESTS (default: "Concurren|Thread|Overlapping"), e.g.
#         CookieJarConcurrencyTest.*, *.SeveralThreadsAtOnce or
#         ProxyLookup.OverlappingCallsTakeTurnsWithTheRecord.
# Usage: scripts/sanitize.sh [asan|tsan|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}
case "$mode" in asan|tsan|all) ;; *) echo "usage: $0 [asan|tsan|all]" >&2; exit 2 ;; esac

bash scripts/install-deps.sh
jobs=$(nproc)
tsan_tests=${ORB_TSAN_TESTS:-Concurren|Thread|Overlapping}
asan_excluded=${ORB_ASAN_EXCLUDE:-^PackagingConsumer$}
# Texts with which the runtimes begin every report, in case one is printed by a
# process whose exit status does not reach ctest.
report_pattern='ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|WARNING: ThreadSanitizer|ThreadSanitizer: reported'

configure_and_build() {
    local dir=$1 flags=$2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$flags"
    cmake --build "$dir" -j "$jobs"
}

run_ctest() {
    local dir=$1 log=$2
    shift 2
    local status=0
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log" || status=$?
    if grep -Eq "$report_pattern" "$log"; then
        echo "sanitizer report found in $log" >&2
        status=1
    fi
    return "$status"
}

if [ "$mode" = asan ] || [ "$mode" = all ]; then
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer: library and whole test suite"
    configure_and_build build-asan \
        "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        run_ctest build-asan build-asan/sanitizer.log -E "$asan_excluded"
fi

if [ "$mode" = tsan ] || [ "$mode" = all ]; then
    echo "== ThreadSanitizer: tests matching '$tsan_tests'"
    configure_and_build build-tsan "-fsanitize=thread -fno-omit-frame-pointer"
    if [ -z "$(ctest --test-dir build-tsan -N -R "$tsan_tests" | grep -E '^ *Test +#')" ]; then
        echo "no test matches '$tsan_tests'" >&2
        exit 1
    fi
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan-suppressions.txt" \
        run_ctest build-tsan build-tsan/sanitizer.log -R "$tsan_tests"
fi
echo "sanitizers: no reports"
