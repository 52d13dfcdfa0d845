#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++-14 (AddressSanitizer and
# UndefinedBehaviorSanitizer on, the library instrumented too) and runs each
# from the committed seed corpus in fuzz/corpus/<name>.
#   scripts/fuzz.sh          short fixed runs, about 60 s in all (CI)
#   scripts/fuzz.sh long     ORB_FUZZ_SECONDS per target (default 600); the
#                            corpus grows in build-fuzz/corpus/<name> and is
#                            kept between runs
# A crash, sanitizer report or broken property stops with the input saved as
# build-fuzz/artifacts/<target>-crash-...; turn it into a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-short}
case "$mode" in short|long) ;; *) echo "usage: $0 [short|long]" >&2; exit 2 ;; esac

bash scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
build=build-fuzz   # the "fuzz" preset of CMakePresets.json
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# The targets that run, one a line: target:corpus name (fuzz/corpus/<name>,
# with fuzz/dict/<name>.dict when there is one).
fuzzers=(
  fuzz_url:url
  fuzz_url_re2:url_re2
  fuzz_url_edit:url_edit
  fuzz_last_modified:last_modified
  fuzz_proxy_select:proxy
  fuzz_url_reading:url_reading
  fuzz_cookie:cookie
  fuzz_retry_after:retry_after
)

if [ "$mode" = short ]; then
    seconds=$(( ${ORB_FUZZ_TOTAL_SECONDS:-60} / ${#fuzzers[@]} ))
else
    seconds=${ORB_FUZZ_SECONDS:-600}
fi
mkdir -p "$build/artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

for entry in "${fuzzers[@]}"; do
    target=${entry%%:*}
    name=${entry##*:}
    seeds=fuzz/corpus/$name
    if [ "$mode" = short ]; then
        work=$scratch/$name        # new inputs of a short run are thrown away
    else
        work=$build/corpus/$name
    fi
    mkdir -p "$work"
    dict=()
    if [ -f "fuzz/dict/$name.dict" ]; then dict=(-dict="fuzz/dict/$name.dict"); fi
    echo "== $target for ${seconds}s"
    log=$scratch/$name.log
    status=0
    ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" "${dict[@]}" \
        "$work" "$seeds" >"$log" 2>&1 || status=$?
    # Progress lines and the recommended dictionary are noise in a CI log.
    sed -e '/^#[0-9]/d' -e '/Recommended dictionary/,/End of recommended dictionary/d' "$log"
    if [ "$status" -ne 0 ]; then
        echo "$target failed (status $status); input saved under $build/artifacts/" >&2
        exit 1
    fi
done
echo "fuzzing: no failures"
