# Shared by the Windows scripts: package lists, the deb-src entry, and the
# cache folder of the cross toolchain (static Qt, zlib, libzip, curl,
# GoogleTest, cpp-httplib), keyed by the versions that go into it.
# Sourced, not run.

# Bump when the way the cache is built changes, so an old cache is not reused.
NORVEX_WIN64_RECIPE=2

NORVEX_WIN64_BUILD_PACKAGES=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev g++ ccache
  dpkg-dev cmake ninja-build make perl python3 pkg-config zip unzip
  ca-certificates xz-utils qttranslations5-l10n nsis
)
NORVEX_WIN64_TEST_PACKAGES=(wine64 xvfb xauth fonts-noto-cjk)
# Debian source packages built into the cache, in build order.
NORVEX_WIN64_SOURCES=(zlib libzip curl googletest cpp-httplib
  qtbase-opensource-src qtdeclarative-opensource-src)

norvex_sudo() {
  if [[ $(id -u) -ne 0 ]]; then sudo "$@"; else "$@"; fi
}

# apt-get that waits for another apt run to finish instead of failing at once.
norvex_apt_get() {
  norvex_sudo env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=1800 "$@"
}

# Installs the packages of the given list that are missing; no network when
# all are present.
norvex_install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    norvex_apt_get update -qq
    norvex_apt_get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# apt-get source needs deb-src entries: add one per deb entry of the Debian
# archive (same addresses, suites and components), once.
NORVEX_DEBSRC_FILE=/etc/apt/sources.list.d/norvexai-deb-src.sources
norvex_ensure_deb_src() {
  if apt-get source --print-uris qtbase-opensource-src >/dev/null 2>&1; then
    return 0
  fi
  local tmp
  tmp=$(mktemp)
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    # deb822: copy the stanzas that are Types: deb and make them deb-src.
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb([ \n]|$)/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
      /etc/apt/sources.list.d/debian.sources >"$tmp"
  fi
  if [[ -f /etc/apt/sources.list ]]; then
    grep -E '^deb[[:space:]]+[^[]*debian' /etc/apt/sources.list |
      sed -E 's/^deb[[:space:]]+/Types: deb-src\nURIs: /; s/^(URIs: [^ ]+) ([^ ]+) (.*)$/\1\nSuites: \2\nComponents: \3\n/' >>"$tmp" || true
  fi
  if [[ ! -s "$tmp" ]]; then
    echo "No Debian deb entry found to derive a deb-src entry from" >&2
    rm -f "$tmp"
    return 1
  fi
  echo "Adding deb-src entries in $NORVEX_DEBSRC_FILE"
  norvex_sudo install -m 644 "$tmp" "$NORVEX_DEBSRC_FILE"
  rm -f "$tmp"
  norvex_apt_get update -qq
}

# Version apt-get source would fetch for a source package (from the .dsc name).
norvex_source_version() {
  apt-get source --print-uris "$1" 2>/dev/null |
    sed -nE "s/^'[^']*\/$1_([^']+)\.dsc'.*/\1/p" | head -n1 | sed 's/%2[bB]/+/g; s/%3[aA]/:/g' 
}

# Describes everything that goes into the cache; its hash names the folder.
norvex_cache_manifest() {
  echo "recipe $NORVEX_WIN64_RECIPE"
  echo "g++ $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
  echo "mingw-w64 $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"
  local s
  for s in "${NORVEX_WIN64_SOURCES[@]}"; do
    echo "$s $(norvex_source_version "$s")"
  done
}

NORVEX_WIN64_CACHE_ROOT=${NORVEX_WIN64_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/norvexai-win64}

# Sets NORVEX_WIN64_DIR to the cache folder of the current versions.
norvex_cache_dir() {
  local manifest key
  manifest=$(norvex_cache_manifest)
  if grep -qE ' $' <<<"$manifest"; then
    echo "Could not determine every version:" >&2
    echo "$manifest" >&2
    return 1
  fi
  key=$(sha256sum <<<"$manifest" | cut -c1-12)
  NORVEX_WIN64_MANIFEST=$manifest
  NORVEX_WIN64_DIR="$NORVEX_WIN64_CACHE_ROOT/$key"
}

# Wine's 64-bit loader from Debian's wine64 package (the wine package adds
# the plain "wine" wrapper, which is not needed).
NORVEX_WINE=${NORVEX_WINE:-/usr/lib/wine/wine64}

# norvex_configure_win64 BUILD_DIR CACHE_DIR: the cross build, with the tests,
# which CTest runs under Wine.
norvex_configure_win64() {
  local build_dir=$1 cache=$2
  export PATH="$cache/tools:$PATH"
  cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DNORVEX_WIN64_PREFIX="$cache/prefix" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$NORVEX_WINE" \
    -DCMAKE_BUILD_TYPE=Release -DNORVEX_BUILD_BENCHMARKS=OFF -DNORVEX_BUILD_TESTS=ON
}

# norvex_new_wine_prefix DIR: a Wine prefix of its own in DIR (Wine's
# environment variables set for it), made once. The user's Desktop,
# Documents, ... are real folders inside it instead of links into the
# Linux home folder, so shortcuts and files a program writes there stay in
# the prefix. Wine's menu builder is off: no Linux menu entries either.
norvex_new_wine_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko installer dialogs, no Linux desktop entries.
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    echo "Creating the Wine prefix $WINEPREFIX"
    DISPLAY= "$NORVEX_WINE" wineboot --init >/dev/null 2>&1
    "${NORVEX_WINE%/*}/wineserver" -w
    local link
    for link in "$WINEPREFIX/drive_c/users/$(id -un)"/*; do
      if [[ -L "$link" ]]; then rm "$link" && mkdir "$link"; fi
    done
    # A crash prints its backtrace and ends the program instead of waiting
    # in a dialog nobody sees.
    DISPLAY= "$NORVEX_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  fi
}

# The Windows form of a path in the current prefix.
norvex_winpath() {
  "$NORVEX_WINE" winepath -w "$1" 2>/dev/null | tr -d '\r'
}

# norvex_start_standin FOLDER: starts the Linux build's norvex-standin
# (LINUX_BUILD, default build) with its log in FOLDER, sources its export
# lines and sets NORVEX_STANDIN_PID. Extra arguments go to the stand-in.
norvex_start_standin() {
  local folder=$1
  shift
  "${LINUX_BUILD:-build}/bin/norvex-standin" "$@" >"$folder/standin.env" 2>"$folder/standin.log" &
  NORVEX_STANDIN_PID=$!
  local _
  for _ in $(seq 100); do
    [[ $(grep -c '^export' "$folder/standin.env" || true) -ge 7 ]] && break
    sleep 0.1
  done
  # shellcheck disable=SC1091
  . "$folder/standin.env"
}

# The program's main window on the current X display, once it shows: titled
# "NorvexAI批量写作助手…" and wider than the splash (xdotool's name match
# ignores case). Prints nothing while there is none.
norvex_main_window() {
  local id WIDTH HEIGHT X Y SCREEN
  for id in $(xdotool search --onlyvisible --name '^NorvexAI批量写作助手' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" || continue
    if ((WIDTH >= 900)); then echo "$id"; return; fi
  done
}

# The program's version, as CMakeLists.txt declares it.
norvex_version() {
  sed -nE 's/^project\(NorvexAI VERSION ([0-9.]+).*/\1/p' CMakeLists.txt
}

# norvex_work_folder: a temporary folder in NORVEX_WORK, removed on exit
# together with the processes listed in NORVEX_PIDS and the Wine programs of
# the current prefix.
norvex_work_folder() {
  NORVEX_WORK=$(mktemp -d)
  NORVEX_PIDS=()
  trap norvex_clean_up EXIT
}
norvex_clean_up() {
  local pid
  for pid in "${NORVEX_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -n "${WINEPREFIX:-}" ]] && "${NORVEX_WINE%/*}/wineserver" -k 2>/dev/null || true
  rm -rf "$NORVEX_WORK"
}

# norvex_check DESCRIPTION COMMAND...: runs one check, says ok or FAILED and
# counts the failures in NORVEX_FAILURES; norvex_check_summary ends the
# script with them.
NORVEX_FAILURES=0
norvex_check() {
  local what=$1
  shift
  if "$@"; then
    echo "  ok: $what"
  else
    echo "  FAILED: $what"
    NORVEX_FAILURES=$((NORVEX_FAILURES + 1))
  fi
}
norvex_check_summary() {
  if ((NORVEX_FAILURES)); then
    echo "$NORVEX_FAILURES check(s) failed"
    return 1
  fi
  echo "all checks passed"
}

# norvex_write_docx FILE PARAGRAPH...: a minimal Word document, written by
# Python's zipfile rather than by the program under test.
norvex_write_docx() {
  python3 - "$@" <<'PY'
import sys, zipfile
from xml.sax.saxutils import escape
body = "".join(f"<w:p><w:r><w:t>{escape(t)}</w:t></w:r></w:p>" for t in sys.argv[2:])
doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
       '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
       f'<w:body>{body}</w:body></w:document>')
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr("word/document.xml", doc)
PY
}
