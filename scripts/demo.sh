#!/usr/bin/env bash
# The tour: installs what is missing, builds orbfetch and the loopback demo
# server, starts the server on a free port, runs orbfetch against it, and
# stops the server again. Nothing leaves 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=build   # the "default" preset of CMakePresets.json
mkdir -p "$build"
log="$build/demo-build.log"
echo "Building orbfetch and orb-demo-server (log: $log) ..."
if ! { cmake --preset default &&
       cmake --build --preset default -j "$(nproc)" --target orbfetch orb-demo-server; } >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "demo: the build failed; see $log" >&2
    exit 1
fi
exec bash tools/demo-server/tour.sh "$build/tools/orbfetch/orbfetch" "$build/tools/demo-server/orb-demo-server"
