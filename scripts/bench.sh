#!/usr/bin/env bash
# Runs every benchmark and prints each figure against its target:
#   installs what is missing, builds the benchmarks (Release), starts nginx on
#   loopback with a temporary configuration serving generated files, runs the
#   Url, cookie, adapter, request (HTTP and HTTPS, fresh and reused
#   connections, eight threads, cookies), streaming (memory, throughput
#   against raw libcurl), start-up (orbfetch against curl as whole
#   processes) and event-loop (many transfers at once against raw
#   curl_multi, blocking threads, 10,000 in flight, HTTP/2) benchmarks,
#   prints each
#   ratio with its target and whether it was met, writes bench/RESULTS.md with
#   the machine's core count, and stops nginx.
# ORB_BENCH_REPETITIONS (default 5) sets the interleaved repetitions whose
# median each ratio uses.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/install-deps.sh
build=build-bench   # the "bench" preset of CMakePresets.json
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
bin=$root/$build/bench

# Loopback only: no proxy from the environment may take the requests.
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY

work=$(mktemp -d)
nginx_pid=
cleanup() {
    if [ -n "$nginx_pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
        kill -QUIT "$nginx_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 "$nginx_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Fixed files: the small ones random, the large ones sparse (nothing to write,
# and nginx sends them from the page cache all the same).
mkdir -p "$work/www" "$work/tmp"
head -c 1024 /dev/urandom >"$work/www/1k.bin"
head -c $((64 * 1024)) /dev/urandom >"$work/www/64k.bin"
head -c $((1024 * 1024)) /dev/urandom >"$work/www/1m.bin"
truncate -s $((64 * 1024 * 1024)) "$work/www/64m.bin"
truncate -s $((1024 * 1024 * 1024)) "$work/www/1g.bin"
# nginx workers drop to an unprivileged user when started as root.
chmod 755 "$work" "$work/www" "$work/tmp"
chmod 644 "$work"/www/*

# A self-signed certificate for 127.0.0.1, and the system's CA bundle with it
# added: what both sides of an HTTPS figure trust.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$work/cert.pem" >"$work/bundle.pem"

# Each contender gets a port of its own (one's TIME_WAIT backlog must not
# slow another): http_ports plain ones, https_ports TLS with HTTP/2 offered.
# The last two are the start-up figure's.
http_count=26
https_count=4
start_nginx() {
    local base=$1 listens="" i
    for i in $(seq 0 $((http_count - 1))); do
        listens+="        listen 127.0.0.1:$((base + i));"$'\n'
    done
    for i in $(seq 0 $((https_count - 1))); do
        listens+="        listen 127.0.0.1:$((base + http_count + i)) ssl http2;"$'\n'
    done
    cat >"$work/nginx.conf" <<CONF
daemon off;
master_process on;
worker_processes 4;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $work/tmp/body;
    proxy_temp_path $work/tmp/proxy;
    fastcgi_temp_path $work/tmp/fastcgi;
    uwsgi_temp_path $work/tmp/uwsgi;
    scgi_temp_path $work/tmp/scgi;
    default_type application/octet-stream;
    sendfile on;
    # tcp_nopush stalls about one kept-alive response in 300 for 40 ms.
    tcp_nopush off;
    keepalive_requests 1000000;
    server {
$listens        ssl_certificate $work/cert.pem;
        ssl_certificate_key $work/key.pem;
        root $work/www;
        # Connections accepted, for the loop's HTTP/2 figure.
        location = /nginx-status { stub_status; }
    }
}
CONF
    # Something listening already on one of them: try other ports.
    for i in $(seq 0 $((http_count + https_count - 1))); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$((base + i))") 2>/dev/null; then return 1; fi
    done
    rm -f "$work/nginx.pid"
    nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
    nginx_pid=$!
    # nginx writes its pid file once every listening socket is bound.
    for _ in $(seq 50); do
        kill -0 "$nginx_pid" 2>/dev/null || return 1
        if [ -s "$work/nginx.pid" ] && (exec 3<>"/dev/tcp/127.0.0.1/$base") 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

port=
for _ in $(seq 20); do
    # Below the ephemeral range: a port in it may be held by an outgoing connection.
    candidate=$((20000 + RANDOM % 12000))
    if start_nginx "$candidate"; then port=$candidate; break; fi
    # Most likely a port was taken: this nginx has exited or is stopped here.
    if [ -n "$nginx_pid" ]; then
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    nginx_pid=
done
if [ -z "$port" ]; then
    echo "nginx did not start:" >&2; cat "$work/error.log" >&2 || true; exit 1
fi
http_ports=$(seq -s, "$port" $((port + http_count - 1)))
https_ports=$(seq -s, $((port + http_count)) $((port + http_count + https_count - 1)))
export ORB_BENCH_HTTP_PORTS=$http_ports ORB_BENCH_HTTPS_PORTS=$https_ports
export ORB_BENCH_CA_BUNDLE=$work/bundle.pem
export ORB_BENCH_BASE_URL="http://127.0.0.1:$port"
echo "nginx serving $work/www on $ORB_BENCH_BASE_URL, ports $http_ports and TLS $https_ports"

repetitions=${ORB_BENCH_REPETITIONS:-5}
load=$(cut -d' ' -f1-3 /proc/loadavg)
gbench=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
        --benchmark_color=false)
log=$work/bench.log
failed=0
run() {
    echo "== $*" | tee -a "$log"
    "$@" 2>&1 | tee -a "$log" || { echo "FAILED: $*" | tee -a "$log"; failed=1; }
}
run "$bin/bench_requests" "${gbench[@]}"
# Instructions per request, counted by callgrind (a virtual machine's guest
# has no CPU counter to read): deterministic, whatever the load.
mkdir -p "$work/callgrind"
valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/callgrind/out.%p" \
    "$bin/bench_requests" instructions >"$work/callgrind.log" 2>&1 ||
    { echo "FAILED: callgrind run (see below)"; cat "$work/callgrind.log"; failed=1; }
run "$bin/bench_requests" instruction-report "$work/callgrind"
run "$bin/bench_url" "${gbench[@]}"
run "$bin/bench_cookies" "${gbench[@]}"
run "$bin/bench_adapters" "${gbench[@]}"
run "$bin/bench_stream_memory" stream "$ORB_BENCH_BASE_URL/1g.bin" $((1024 * 1024 * 1024))
run "$bin/bench_stream_memory" collect "$ORB_BENCH_BASE_URL/64m.bin" $((64 * 1024 * 1024))
run "$bin/bench_stream_memory" throughput "http://127.0.0.1:$((port + 11))/1g.bin" \
    $((1024 * 1024 * 1024)) "http://127.0.0.1:$((port + 12))/1g.bin" \
    "http://127.0.0.1:$((port + 23))/1g.bin"
run "$bin/bench_upload" memory $((1024 * 1024 * 1024))
run "$bin/bench_upload" throughput $((1024 * 1024 * 1024))
run "$bin/bench_cancel"
run "$bin/bench_startup" "$(command -v curl)" "http://127.0.0.1:$((port + 24))/1k.bin" \
    "http://127.0.0.1:$((port + 25))/1k.bin"
# Its own delaying servers for the loop figures; nginx for the HTTP/2 one.
run "$bin/bench_loop" "https://127.0.0.1:$((port + http_count + https_count - 1))/1k.bin" \
    "http://127.0.0.1:$port/nginx-status"

results=$(grep -P '^RESULT\t' "$log" | cut -f2- || true)
cores=$(nproc)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//' || echo unknown)

echo
echo "Results ($cores cores, $cpu):"
printf '%s\n' "$results" | awk -F'\t' '{ printf "  %-72s %-36s target %-9s %s\n", $1, $2, $3, $4 }'

{
    echo "# Benchmark results"
    echo
    echo "Written by \`scripts/bench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'):"
    echo "$cores cores ($cpu), $(uname -sr), $(curl-config --version 2>/dev/null || echo libcurl),"
    echo "$(nginx -v 2>&1 | sed 's/^nginx version: //') on loopback, each contender on a port of its own"
    echo "(HTTPS with HTTP/2 offered and a self-signed certificate added to the system's"
    echo "bundle). The request and streaming ratios alternate their two contenders call by"
    echo "call in one run, in an order drawn at random for each pair (median of 11 blocks;"
    echo "for streaming 9 blocks of two 1 GiB transfers each after two untimed pairs; the"
    echo "range of the blocks in brackets); the harness check pits one"
    echo "raw loop against itself, where a bias of the harness would show. The eight-thread"
    echo "figures are throughputs, so they are the ratio of the whole run (7 blocks), taken"
    echo "after fresh requests have filled the local port range as sustained load does; the"
    echo "other ratios are medians of $repetitions interleaved repetitions in one run."
    echo "Every pair has an untimed warm-up of both contenders. Instructions per request"
    echo "are callgrind's count of 200 requests after a warm-up (deterministic whatever the"
    echo "load; this machine's guest has no CPU counter), allocations the malloc, calloc and"
    echo "realloc calls of the calling thread, averaged over 2000 interleaved pairs."
    echo "The library hands the caller the response's fields by name, so the raw loop of"
    echo "the 1 KiB reuse and 50-cookie figures now parses each head line into a map as a"
    echo "libcurl user needing them would; until 2026-12-29 it only appended the lines to a"
    echo "string, and that earlier contender's figure is given beside each (\"appending the"
    echo "head lines\"). Streaming: libcurl hands a write callback at most 16 KiB at a time"
    echo "on both sides; the library copies each chunk once into the std::string its"
    echo "writeCallback takes, which the raw loop of the target figure does not (the figure"
    echo "beside it pits the library against a raw loop that makes the same copy)."
    echo "The start-up figure alternates whole processes, orbfetch and curl each fetching"
    echo "1 KiB to /dev/null (median of 11 blocks of 20 pairs, the range in brackets),"
    echo "and counts the shared libraries each maps."
    echo "The loop figures run against DelayServers (one epoll thread each, in a child"
    echo "process, so that the figures are the client's alone), each contender on a port"
    echo "of its own, and nginx for the HTTP/2 one. The 100-in-flight pair alternates its"
    echo "contenders in an order drawn at random, one pair a block (median of 11 blocks,"
    echo "a warm-up pair first), CPU being the process's; the blocking pair likewise over"
    echo "5 blocks. The 100 to 10,000 rows run every transfer at once on a fresh loop and"
    echo "client (or multi handle), each contender warmed up once, in a shuffled order"
    echo "over 3 repetitions (medians); the memory is the resident growth during the"
    echo "first run of 10,000. The plain HTTP rows speak HTTP/1.1 on both sides."
    echo "Load average at the start: $load; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "(the machine is shared with other work, so the timed figures are noisy)."
    echo
    echo "| Figure | Measured | Target | Verdict |"
    echo "|---|---|---|---|"
    printf '%s\n' "$results" | awk -F'\t' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }'
} >bench/RESULTS.md
echo
echo "Wrote bench/RESULTS.md"
missed=$(printf '%s\n' "$results" | awk -F'\t' '$4 == "missed"' | wc -l)
echo "$missed target(s) missed"
exit "$failed"
