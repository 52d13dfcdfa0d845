#!/usr/bin/env bash
# Builds the WinHTTP half of the proxy provider for 32-bit Windows with
# mingw-w64, against the real winhttp.h, and links it into a DLL so that the
# system calls must resolve against the import libraries. The bypass-list
# matcher, which Windows shares, is compiled there too.
#   cross-compile-proxy-query.sh SOURCE_ROOT WORK_DIR
set -euo pipefail
root=$1
work=$2
compiler=${ORB_MINGW_CXX:-i686-w64-mingw32-g++}
if ! command -v "$compiler" >/dev/null; then
  echo "$compiler not found: install g++-mingw-w64-i686 (scripts/install-deps.sh)" >&2
  exit 1
fi
mkdir -p "$work"
flags=(-std=c++17 -Wall -Wextra -Wpedantic -Werror -I"$root")
source=$root/Networking/NativeProxyProvider/NativeProxyProvider_win.cpp
"$compiler" "${flags[@]}" -c "$source" -o "$work/NativeProxyProvider_win.obj"
"$compiler" -shared -o "$work/NativeProxyProvider_win.dll" \
  "$work/NativeProxyProvider_win.obj" -lwinhttp
"$compiler" "${flags[@]}" -c "$root/Networking/NativeProxyProvider/BypassList.cpp" \
  -o "$work/BypassList.obj"
echo "NativeProxyProvider_win.cpp and BypassList.cpp build for i686 Windows"
