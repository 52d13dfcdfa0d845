#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: packages already
# present are skipped, and the package lists are refreshed only when something
# is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libcurl4-openssl-dev      # transport
  libre2-dev                # proxy-list patterns; the URL grammar's test reference
  libpsl-dev publicsuffix   # public suffixes refused as cookie domains
  libidn2-dev               # IDNA A-labels for cookie hosts
  libgoogle-glog-dev        # the proxy lookup's error record
  libglib2.0-0 gsettings-desktop-schemas # GNOME proxy settings: GIO, loaded when first read
  duktape-dev               # proxy auto-config scripts
  libgtest-dev libgmock-dev # unit tests
  libcpp-httplib-dev        # loopback test and demo servers
  libssl-dev openssl        # shared CA store; TLS test server, self-signed certificate at test time; orbfetch -u
  libcli11-dev              # orbfetch's command line
  g++-mingw-w64-i686        # cross-compile check of the Windows proxy code
  libbenchmark-dev nginx    # benchmarks
  curl                      # the start-up benchmark's contender
  valgrind                  # the benchmarks' instruction counts (callgrind)
  libboost-url1.81-dev      # the Url benchmark's Boost.URL contender (bench only)
  clang-14 libclang-rt-14-dev # fuzzing
  locales                   # localedef and locale sources for the locale tests
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
