#!/usr/bin/env bash
# Installs what the 32-bit Windows build needs and cross-builds its
# dependencies as static libraries from Debian's source packages.
#
# Debian packages: the -posix mingw-w64 compilers for i686 (the win32 thread
# model of GCC 12 has no std::mutex), Wine for running the tests (i386
# architecture, wine32), zlib for mingw-w64, meson for libpsl, and the data
# some builds read (publicsuffix, unicode-data, duktape-dev, libcli11-dev).
# Source packages (a deb-src entry copied from apt's own Debian entries):
# curl (Schannel, nghttp2, zlib), nghttp2, google-glog, libpsl, re2,
# googletest, openssl (the test servers only) and cpp-httplib.
#
# The result lands outside the clone, in
#   ${ORB_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbnetworking-windows-deps}/KEY/prefix
# with KEY a hash of this script, cmake/mingw-i686.cmake, the source package
# versions and the compiler: a second run finds it and builds nothing, any
# change of these rebuilds. "current" beside it points at the last prefix
# built, which cmake/mingw-i686.cmake uses unless ORB_WINDOWS_DEPS says
# otherwise. Each step's time goes to the log (KEY/log/steps.txt) and to the
# standard output; each step's own output to KEY/log/STEP.log.
#   ORB_WINDOWS_JOBS  parallel build jobs (default: one per core)
# Prints the prefix on its last line.
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
script=$root_dir/scripts/windows-deps.sh
toolchain=$root_dir/cmake/mingw-i686.cmake
jobs=${ORB_WINDOWS_JOBS:-$(nproc)}
triple=i686-w64-mingw32
cache=${ORB_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbnetworking-windows-deps}

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# apt may be held by another install on this machine: wait for it.
apt_retry() {
  local tries=0
  until "${sudo_cmd[@]}" "$@"; do
    tries=$((tries + 1))
    if [ $tries -ge 40 ]; then return 1; fi
    echo "apt busy or failed; retrying in 15 s ($tries)" >&2
    sleep 15
  done
}

packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  libz-mingw-w64-dev
  wine wine32:i386
  cmake ninja-build meson pkg-config make perl python3 dpkg-dev
  publicsuffix unicode-data duktape-dev libcli11-dev
)

deb_src_present() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
if ! deb_src_present; then
  # The source entries are apt's own Debian entries with another type: no
  # host name is written here.
  tmp=$(mktemp)
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$tmp"
    "${sudo_cmd[@]}" install -m 644 "$tmp" /etc/apt/sources.list.d/orbnetworking-deb-src.sources
  elif [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^deb (.*)/deb-src \1/p' /etc/apt/sources.list >"$tmp"
    "${sudo_cmd[@]}" install -m 644 "$tmp" /etc/apt/sources.list.d/orbnetworking-deb-src.list
  else
    echo "no Debian entry in apt's sources to copy a deb-src entry from" >&2
    exit 1
  fi
  rm -f "$tmp"
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
sources=(curl nghttp2 google-glog libpsl re2 googletest openssl cpp-httplib)
if [ ${#missing[@]} -gt 0 ] || ! apt-cache showsrc curl 2>/dev/null | grep -q '^Version:'; then
  apt_retry apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_retry apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The newest version of each source package that the mirror serves,
# downloaded once into the cache (a version it refused is remembered).
fetch_source() {
  local name=$1 version dir
  for version in $(apt-cache showsrc "$name" | sed -n 's/^Version: //p' | sort -rV | uniq); do
    dir=$cache/sources/$name/$version
    if [ -f "$dir/.done" ]; then echo "$version"; return 0; fi
    if [ -f "$dir.unavailable" ]; then continue; fi
    rm -rf "$dir"
    mkdir -p "$dir"
    if (cd "$dir" && apt-get source --download-only -qq "$name=$version" >"$dir.log" 2>&1); then
      touch "$dir/.done"
      echo "$version"
      return 0
    fi
    rm -rf "$dir"
    touch "$dir.unavailable"
  done
  return 1
}

versions=""
for s in "${sources[@]}"; do
  if ! v=$(fetch_source "$s"); then
    echo "no version of the source package $s could be downloaded" >&2
    exit 1
  fi
  versions+="$s=$v"$'\n'
done
for p in libz-mingw-w64-dev mingw-w64-i686-dev publicsuffix unicode-data duktape-dev libcli11-dev; do
  versions+="$p=$(dpkg-query -W -f='${Version}' "$p")"$'\n'
done
compiler_id=$("$triple-g++-posix" --version | head -1)
key=$( { sha256sum <"$script"; sha256sum <"$toolchain"; printf '%s' "$versions"; echo "$compiler_id"; } \
  | sha256sum | cut -c1-16)
work=$cache/$key
prefix=$work/prefix

if [ -f "$prefix/.complete" ]; then
  ln -sfn "$prefix" "$cache/current"
  echo "Windows dependencies up to date ($key)"
  echo "$prefix"
  exit 0
fi

rm -rf "$work"
mkdir -p "$work/src" "$work/build" "$work/log" "$prefix/include" "$prefix/lib/pkgconfig"
printf '%s' "$versions" >"$work/versions.txt"
echo "$compiler_id" >>"$work/versions.txt"
log=$work/log/steps.txt
: >"$log"
total_start=$(date +%s)

# step NAME COMMAND...: runs it with its output in log/NAME.log and its time
# in log/steps.txt.
step() {
  local name=$1
  shift
  local start status
  start=$(date +%s)
  # A subshell outside any condition, so that set -e holds inside the step.
  set +e
  (set -e; "$@") >"$work/log/$name.log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    echo "step $name failed; the end of $work/log/$name.log:" >&2
    tail -40 "$work/log/$name.log" >&2
    exit 1
  fi
  local line="$name: $(( $(date +%s) - start )) s"
  echo "$line" | tee -a "$log"
}

unpack_sources() {
  local s v
  for s in "${sources[@]}"; do
    v=$(sed -n "s/^$s=//p" "$work/versions.txt")
    dpkg-source -x "$cache/sources/$s/$v/"*.dsc "$work/src/$s-$v"
  done
}
source_dir() { echo "$work/src/$1-$(sed -n "s/^$1=//p" "$work/versions.txt")"; }

cmake_dep() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DORB_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  cmake --build "$work/build/$name" -j "$jobs"
  cmake --install "$work/build/$name"
}

build_nghttp2() {
  # mingw-w64's clock_gettime lives in winpthread, which the static library's
  # users would have to link: nghttp2 uses GetTickCount64 instead.
  cmake_dep nghttp2 "$(source_dir nghttp2)" -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON \
    -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF -DHAVE_CLOCK_GETTIME=0 \
    -DCMAKE_C_FLAGS="-DNGHTTP2_STATICLIB"
  # Its static archive may carry a suffix; libcurl looks for libnghttp2.a.
  if [ ! -f "$prefix/lib/libnghttp2.a" ]; then
    cp "$(ls "$prefix"/lib/libnghttp2*.a | head -1)" "$prefix/lib/libnghttp2.a"
  fi
}

build_curl() {
  # libcurl alone gets a 64-bit time_t: its cookie engine keeps expiry dates
  # past 2038 instead of capping them. It calls no winpthread time function
  # (whose 32-bit timespec rules the 64-bit form out elsewhere), and its one
  # time_t in the interface, curl_getdate's result, comes back in EDX:EAX,
  # whose low half a 32-bit caller reads correctly until 2038.
  cmake_dep curl "$(source_dir curl)" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF \
    -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$prefix/include" -DNGHTTP2_LIBRARY="$prefix/lib/libnghttp2.a" \
    -DCURL_ZLIB=ON -DZLIB_LIBRARY=/usr/$triple/lib/libz.a -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
    -DCURL_USE_LIBPSL=OFF -DCURL_DISABLE_LDAP=ON -DENABLE_UNICODE=ON -DBUILD_CURL_EXE=OFF \
    -DENABLE_MANUAL=OFF -DCURL_STATICLIB=ON \
    -DCMAKE_C_FLAGS="-DNGHTTP2_STATICLIB -D__MINGW_USE_VC2005_COMPAT"
}

build_glog() {
  cmake_dep glog "$(source_dir google-glog)" -DWITH_GFLAGS=OFF -DWITH_UNWIND=OFF -DWITH_GTEST=OFF \
    -DWITH_PKGCONFIG=ON
}

build_re2() {
  local src
  src=$(source_dir re2)
  # Debian's source leaves out the generated tables: they are made as RE2's
  # Makefile makes them, from unicode-data's files instead of the ones its
  # script would fetch.
  sed -i -E 's#^_UNICODE_DIR = .*#_UNICODE_DIR = "/usr/share/unicode"#' "$src/re2/unicode.py"
  (cd "$src" && perl re2/make_perl_groups.pl >re2/perl_groups.cc)
  (cd "$src/re2" && python3 make_unicode_casefold.py >unicode_casefold.cc)
  (cd "$src/re2" && python3 make_unicode_groups.py >unicode_groups.cc)
  cmake_dep re2 "$src" -DRE2_BUILD_TESTING=OFF
  local version
  version=$(sed -n 's/^re2=\([0-9]*\).*/\1/p' "$work/versions.txt")
  cat >"$prefix/lib/pkgconfig/re2.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: re2
Description: RE2 is a fast, safe, thread-friendly regular expression engine.
Version: $version
Libs: -L\${libdir} -lre2
Cflags: -I\${includedir}
EOF
}

build_libpsl() {
  local src
  src=$(source_dir libpsl)
  cat >"$work/build/meson-cross.txt" <<EOF
[binaries]
c = '$triple-gcc-posix'
ar = '$triple-ar'
strip = '$triple-strip'
windres = '$triple-windres'
pkg-config = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86'
cpu = 'i686'
endian = 'little'
EOF
  PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig meson setup "$work/build/libpsl" "$src" \
    --cross-file "$work/build/meson-cross.txt" --prefix "$prefix" --libdir lib \
    --buildtype release -Ddefault_library=static -Druntime=no -Dbuiltin=true \
    -Dpsl_file=/usr/share/publicsuffix/public_suffix_list.dat -Ddocs=false
  # The library alone: its tools and tests do not build for Windows.
  ninja -C "$work/build/libpsl" -j "$jobs" src/libpsl.a
  install -m 644 "$work/build/libpsl/src/libpsl.a" "$prefix/lib/"
  install -m 644 "$work/build/libpsl/include/libpsl.h" "$prefix/include/"
  local version
  version=$(sed -n 's/^libpsl=\([0-9.]*\).*/\1/p' "$work/versions.txt")
  # PSL_STATIC: the static library is used without dllimport.
  cat >"$prefix/lib/pkgconfig/libpsl.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libpsl
Description: Public Suffix List C library (built-in list)
Version: $version
Libs: -L\${libdir} -lpsl -lws2_32
Cflags: -I\${includedir} -DPSL_STATIC
EOF
}

build_googletest() {
  cmake_dep googletest "$(source_dir googletest)" -Dgtest_force_shared_crt=ON
}

build_openssl() {
  local src
  src=$(source_dir openssl)
  rm -rf "$work/build/openssl"
  cp -a "$src" "$work/build/openssl"
  cd "$work/build/openssl"
  ./Configure mingw no-asm no-shared no-tests --cross-compile-prefix=$triple- \
    --prefix="$prefix" --libdir=lib CC=gcc-posix CFLAGS="-O2"
  make -j "$jobs" build_libs
  make install_dev
}

install_headers() {
  # cpp-httplib's single header, from its source package (Debian's binary
  # package is a compiled library for this system).
  cp "$(source_dir cpp-httplib)/httplib.h" "$prefix/include/httplib.h"
  local version
  version=$(sed -n 's/^cpp-httplib=\([0-9.]*\).*/\1/p' "$work/versions.txt")
  cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<EOF
prefix=$prefix
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP/HTTPS server and client library (header only)
Version: $version
Requires: openssl
Libs: -lz -lws2_32 -lcrypt32
Cflags: -I\${includedir} -DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT
EOF
  mkdir -p "$prefix/share/duktape"
  cp /usr/share/duktape/duktape.c /usr/share/duktape/duktape.h /usr/share/duktape/duk_config.h \
    "$prefix/share/duktape/"
  # CLI11 is header only: its headers and CMake package, found in the prefix.
  cp -a /usr/include/CLI "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -a /usr/share/cmake/CLI11 "$prefix/share/cmake/"
  sed -i "s#/usr/include#$prefix/include#g" "$prefix"/share/cmake/CLI11/*.cmake
}

step sources unpack_sources
step nghttp2 build_nghttp2
step curl build_curl
step glog build_glog
step re2 build_re2
step libpsl build_libpsl
step googletest build_googletest
step openssl build_openssl
step headers install_headers
echo "total: $(( $(date +%s) - total_start )) s ($jobs jobs)" | tee -a "$log"
rm -rf "$work/build" "$work/src"
touch "$prefix/.complete"
ln -sfn "$prefix" "$cache/current"
echo "$prefix"
