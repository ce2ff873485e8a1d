#!/usr/bin/env bash
# Builds the Windows toolchain cache once: static Qt 5 (Core, Gui, Widgets,
# Network, Qml, Test), zlib, libzip, curl with Schannel, GoogleTest and cpp-httplib,
# all from Debian's source packages, cross-compiled with Debian's mingw-w64
# (POSIX threads). The cache folder is named after a hash of the versions
# (see common.sh); a finished cache is reused as is, an unfinished one resumes
# at the first step that did not finish. Prints the folder on the last line.
#
#   NORVEX_WIN64_CACHE  cache root (default ${XDG_CACHE_HOME:-~/.cache}/norvexai-win64)
#   NORVEX_WIN64_JOBS   parallel jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/../.."
REPO=$PWD
source scripts/windows/common.sh

norvex_install_missing "${NORVEX_WIN64_BUILD_PACKAGES[@]}"
norvex_ensure_deb_src
norvex_cache_dir
DIR=$NORVEX_WIN64_DIR
if [[ -f "$DIR/complete" ]]; then
  echo "$DIR"
  exit 0
fi

JOBS=${NORVEX_WIN64_JOBS:-$(nproc)}
PREFIX=$DIR/prefix
TOOLS=$DIR/tools
mkdir -p "$DIR"/{src,work,stamps,logs} "$PREFIX"/{bin,include,lib/pkgconfig} "$TOOLS"
echo "$NORVEX_WIN64_MANIFEST" >"$DIR/manifest.txt"
echo "Building the Windows toolchain cache in $DIR"

# Build systems that call plain x86_64-w64-mingw32-gcc/g++ (Qt's mkspec, zlib's
# makefile) get the POSIX-threads compilers whatever the alternatives say.
for tool in /usr/bin/x86_64-w64-mingw32-*; do
  ln -sf "$tool" "$TOOLS/$(basename "$tool")"
done
for c in gcc g++ c++ cpp; do
  if [[ -x /usr/bin/x86_64-w64-mingw32-$c-posix ]]; then
    ln -sf /usr/bin/x86_64-w64-mingw32-$c-posix "$TOOLS/x86_64-w64-mingw32-$c"
  fi
done
ln -sf /usr/bin/x86_64-w64-mingw32-g++-posix "$TOOLS/x86_64-w64-mingw32-c++"
export PATH="$TOOLS:$PATH"
export NORVEX_WIN64_PREFIX=$PREFIX

# step NAME FUNCTION: runs FUNCTION once, logging to logs/NAME.log; its time in
# seconds goes to stamps/NAME so a resumed build skips it.
step() {
  local name=$1 fn=$2 start
  if [[ -f "$DIR/stamps/$name" ]]; then
    echo "  $name: done before ($(cat "$DIR/stamps/$name") s)"
    return 0
  fi
  echo "  $name: building (log: $DIR/logs/$name.log)"
  start=$(date +%s)
  # Not inside an if: errexit would be ignored in the whole subshell.
  local rc=0
  set +e
  (
    set -euo pipefail
    "$fn"
  ) >"$DIR/logs/$name.log" 2>&1
  rc=$?
  set -e
  if ((rc != 0)); then
    echo "  $name: FAILED, last lines of its log:" >&2
    tail -n 40 "$DIR/logs/$name.log" >&2
    exit 1
  fi
  echo $(($(date +%s) - start)) >"$DIR/stamps/$name"
  echo "  $name: $(cat "$DIR/stamps/$name") s"
}

srcdir() {
  local d
  d=$(find "$DIR/src" -mindepth 1 -maxdepth 1 -type d -name "$1-[0-9]*" | head -n1)
  [[ -n "$d" ]] || { echo "no unpacked source of $1" >&2; return 1; }
  echo "$d"
}

# Fresh build folder for one package.
workdir() {
  rm -rf "$DIR/work/$1"
  mkdir -p "$DIR/work/$1"
  cd "$DIR/work/$1"
}

cmake_cross() {
  cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE="$REPO/cmake/mingw-w64-x86_64.cmake" \
    -DNORVEX_WIN64_PREFIX="$PREFIX" -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@"
}

# The newest version first; an older one of the same package when the archive
# no longer holds the newest (a mirror behind the package lists).
fetch_sources() {
  cd "$DIR/src"
  local s v
  for s in "${NORVEX_WIN64_SOURCES[@]}"; do
    if ! srcdir "$s" >/dev/null 2>&1; then
      for v in $(apt-cache showsrc --only-source "$s" | sed -n 's/^Version: //p' | sort -urV); do
        if apt-get source "$s=$v"; then
          echo "fetched $s $v" >>"$DIR/manifest.txt"
          break
        fi
      done
    fi
    srcdir "$s"
  done
}

# Debian's repack has no win32/ makefiles; zlib's own configure knows MinGW.
build_zlib() {
  local src
  src=$(srcdir zlib)
  workdir zlib
  cp -a "$src/." .
  CHOST=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc AR=x86_64-w64-mingw32-ar \
    RANLIB=x86_64-w64-mingw32-ranlib CFLAGS=-O2 ./configure --static --prefix="$PREFIX"
  make -j"$JOBS" libz.a
  make install
}

build_libzip() {
  local src
  src=$(srcdir libzip)
  workdir libzip
  cmake_cross -S "$src" -B . \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=ON \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  ninja -j"$JOBS" install
  # zip.h declares everything dllimport unless told the library is static.
  sed -i 's|^Cflags: \(.*\)$|Cflags: \1 -DZIP_STATIC|' "$PREFIX/lib/pkgconfig/libzip.pc"
}

build_curl() {
  local src
  src=$(srcdir curl)
  workdir curl
  cmake_cross -S "$src" -B . \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DCURL_ZLIB=ON \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  ninja -j"$JOBS" install
}

build_googletest() {
  local src
  src=$(srcdir googletest)
  workdir googletest
  cmake_cross -S "$src" -B . -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  ninja -j"$JOBS" install
}

# Header-only on Windows: the single upstream header and a pkg-config file of
# the name the tests look for.
build_cpp_httplib() {
  local src
  src=$(srcdir cpp-httplib)
  install -m 644 "$src/httplib.h" "$PREFIX/include/httplib.h"
  cat >"$PREFIX/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$PREFIX
Name: cpp-httplib
Description: C++ HTTP library, header-only
Version: $(sed -nE 's/^#define CPPHTTPLIB_VERSION "([^"]+)".*/\1/p' "$src/httplib.h")
Libs: -lws2_32 -lcrypt32
Cflags: -I\${prefix}/include
PC
}

# QtNetwork is built for the feedback socket (QTcpSocket) alone: no TLS and
# no bearer plugins, so nothing of it needs a plugin import or an outside DLL.
build_qtbase() {
  local src
  src=$(srcdir qtbase-opensource-src)
  workdir qtbase
  "$src/configure" \
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32- \
    -prefix "$PREFIX" -opensource -confirm-license -release -static -static-runtime \
    -nomake examples -nomake tests -no-opengl -no-dbus -no-icu \
    -system-zlib -I "$PREFIX/include" -L "$PREFIX/lib" \
    -qt-pcre -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz \
    -no-feature-tabletevent -no-sql-sqlite -no-feature-sql \
    -no-feature-concurrent -no-feature-xml \
    -no-feature-direct2d -no-gif \
    -no-openssl -no-feature-bearermanagement
  make -j"$JOBS"
  make install
}

build_qtdeclarative() {
  local src
  src=$(srcdir qtdeclarative-opensource-src)
  workdir qtdeclarative
  "$PREFIX/bin/qmake" "$src/qtdeclarative.pro" -- \
    -no-feature-qml-network -no-feature-qml-debug
  make -j"$JOBS" sub-src-qmake_all
  make -C src -j"$JOBS" sub-qml
  make -C src/qml install
}

# Qt's own Chinese texts for the dialogs: the catalogues are the same files on
# every platform, so Debian's package of them serves (qmake -query then finds
# them in the cache).
install_qt_translations() {
  install -d "$PREFIX/translations"
  install -m 644 /usr/share/qt5/translations/qtbase_zh_CN.qm "$PREFIX/translations/"
}

TOTAL_START=$(date +%s)
step fetch fetch_sources
step zlib build_zlib
step libzip build_libzip
step curl build_curl
step googletest build_googletest
step cpp-httplib build_cpp_httplib
step qtbase build_qtbase
step qtdeclarative build_qtdeclarative
step qt-translations install_qt_translations

total=0
for s in "$DIR"/stamps/*; do total=$((total + $(cat "$s"))); done
echo "$total" >"$DIR/build-seconds"
# The sources and build folders are not needed any more (about 2 GB).
rm -rf "$DIR/src" "$DIR/work"
touch "$DIR/complete"
echo "Toolchain cache complete: $total s of building in all ($(($(date +%s) - TOTAL_START)) s this run)"
echo "$DIR"
