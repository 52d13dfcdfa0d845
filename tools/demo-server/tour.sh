#!/usr/bin/env bash
# The orbfetch tour of the library: starts the loopback demo server on a free
# port, runs orbfetch against it step by step, and stops the server.
# scripts/demo.sh builds the two programs and runs this; the test suite runs
# it too, so that the README's first command keeps working.
#
#   tour.sh ORBFETCH ORB_DEMO_SERVER
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 ORBFETCH ORB_DEMO_SERVER" >&2
    exit 2
fi
orbfetch_bin=$1
server_bin=$2

work=$(mktemp -d)
server_pid=
stop_server() {
    if [ -n "$server_pid" ]; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
}
trap 'stop_server; rm -rf "$work"' EXIT

"$server_bin" --port-file "$work/port" >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
    [ -s "$work/port" ] && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
        cat "$work/server.log" >&2
        echo "demo: the server did not start" >&2
        exit 1
    fi
    sleep 0.1
done
if [ ! -s "$work/port" ]; then
    echo "demo: the server did not report its port" >&2
    exit 1
fi
base="http://127.0.0.1:$(cat "$work/port")"

steps=0
failed=0
bold='' plain=''
if [ -t 1 ]; then bold=$'\033[1m' plain=$'\033[0m'; fi
# step EXPECTED_STATUS "what it shows" orbfetch-arguments...
step() {
    local expected=$1 title=$2
    shift 2
    steps=$((steps + 1))
    printf '\n%s%d. %s%s\n$ orbfetch %s\n' "$bold" "$steps" "$title" "$plain" "$*"
    local status=0 start end
    start=$(date +%s%N)
    # Captured so that a body without a final line break does not run into
    # the status line.
    local output
    output=$("$orbfetch_bin" "$@") || status=$?
    end=$(date +%s%N)
    [ -z "$output" ] || printf '%s\n' "$output"
    printf '   -> exit status %d after %d.%01d s\n' "$status" $(((end - start) / 1000000000)) \
        $(((end - start) / 100000000 % 10))
    if [ "$status" -ne "$expected" ]; then
        echo "demo: step $steps ended with status $status, expected $expected" >&2
        failed=$((failed + 1))
    fi
}

echo
echo "OrbNetworking tour: orbfetch against the demo server at $base"
echo "(orbfetch is built only on the library's public headers; see tools/orbfetch)"

step 0 "A page with its status line and headers (-i). The body is the server's
   report of the request the library sent." \
    -i "$base/echo?tour=1"

step 0 "A redirect chain followed (Options::followRedirects, maxRedirects):
   three 302 answers, then the final page." \
    -i "$base/redirect/3"

step 0 "Two URLs through one CookieJar (addCookieJarAdapter): the first answer
   sets a cookie, the second request sends it back ('header Cookie')." \
    -i "$base/cookies/set?session=tour42" "$base/echo"

step 0 "A 16 MiB download streamed to a file (Options::writeCallback) with the
   progress bar (Options::progressCallback)." \
    --progress -o "$work/download.bin" "$base/bytes/16777216"
if [ -f "$work/download.bin" ]; then
    echo "   wrote $(wc -c <"$work/download.bin") bytes to download.bin"
fi

step 28 "A slow answer and a 1 s time-out: a transport failure, named by its
   ErrorCode, exit status 28 (a time-out, as curl numbers it)." \
    --timeout 1 "$base/delay/2000"

step 0 "The same answer through the retries adapter (addRetriesAdapter): the
   1 s attempt times out, the 5 s attempt succeeds: about 3 s in all." \
    --retry-timeouts 1,5 "$base/delay/2000"

step 0 "The wire trace (-v, ClientSettings::trace): request and response heads
   on stderr; the password of -u is shown as [hidden]." \
    -v -u tour:secret "$base/status/200"

step 0 "A JSON body (--json): POST with Content-Type and Accept application/json;
   the echo shows what arrived." \
    --json '{"tour":3}' "$base/echo"

# A download cut short: its first 6 MiB, as an interrupted run leaves them.
"$orbfetch_bin" --quiet -o "$work/resumed.bin" "$base/bytes/16777216"
truncate -s 6291456 "$work/resumed.bin"
step 0 "A cut-short download resumed (-C -): Range asks for the bytes after the
   6 MiB already there, and the 206 answer (-i shows its head) is appended." \
    -i -C - -o "$work/resumed.bin" "$base/bytes/16777216"
if cmp -s "$work/resumed.bin" "$work/download.bin"; then
    echo "   resumed.bin: $(wc -c <"$work/resumed.bin") bytes, identical to download.bin"
else
    echo "demo: the resumed download differs from the whole one" >&2
    failed=$((failed + 1))
fi

step 0 "The Last-Modified date of an answer (Response::getLastModified), in
   ISO 8601 UTC, before its body." \
    --last-modified "$base/response-headers?Last-Modified=Wed,%2021%20Oct%202015%2007:28:00%20GMT"

stop_server
echo
cat "$work/server.log"
if [ "$failed" -ne 0 ]; then
    echo "demo: $failed of $steps steps did not go as expected" >&2
    exit 1
fi
echo "Tour complete: $steps steps as expected. Next: scripts/test.sh runs the whole test suite."
