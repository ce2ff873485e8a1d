#!/usr/bin/env bash
# Cross-builds the Windows program and its tests (as build-windows.sh does)
# and runs every test executable under Wine, headless: Qt's offscreen
# platform, the same loopback stand-ins and environment as on Linux. A Wine
# prefix of its own lives in the build folder.
#
#   BUILD_DIR  cross build folder (default build-win64)
#   CTEST_ARGS extra arguments for ctest (e.g. "-R common")
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows/common.sh

norvex_install_missing "${NORVEX_WIN64_TEST_PACKAGES[@]}"
cache=$(bash scripts/windows/build-cache.sh | tee /dev/stderr | tail -n1)
[[ -f "$cache/complete" ]] || { echo "toolchain cache not complete: $cache" >&2; exit 1; }

BUILD_DIR=${BUILD_DIR:-build-win64}
norvex_configure_win64 "$BUILD_DIR" "$cache"
cmake --build "$BUILD_DIR" --parallel "$(nproc)"

export WINEPREFIX=${WINEPREFIX:-$PWD/$BUILD_DIR/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs in a new prefix.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# No X display: Wine needs none for console programs and offscreen Qt.
unset DISPLAY
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "Creating the Wine prefix $WINEPREFIX"
  "$NORVEX_WINE" wineboot --init >/dev/null 2>&1
  # A crash prints its backtrace and ends the program instead of waiting in
  # a dialog nobody sees.
  "$NORVEX_WINE" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
fi
# Qt's offscreen platform on Windows draws with the fonts of one folder (on
# Linux it asks fontconfig): Debian's Noto CJK, Chinese and Latin letters.
export QT_QPA_FONTDIR=${QT_QPA_FONTDIR:-/usr/share/fonts/opentype/noto}
"${NORVEX_WINE%/*}/wineserver" -p 60 2>/dev/null || true
# Wine's own background services start with the first program of a session
# and inherit its output; started here, they hold /dev/null rather than the
# pipe of one test, which CTest would otherwise wait on until they end.
"$NORVEX_WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true

# Not run under Wine (README, "Windows"): FontFitTest measures the ink of
# each text drawn into an image, and under Wine Qt draws no text into an
# image (on the offscreen platform with FreeType nor on the windows platform
# with GDI), so every text would count as missing.
export GTEST_FILTER=${GTEST_FILTER:--FontFitTest.*}
not_under_wine='^app_font_fit_scale2$'

cd "$BUILD_DIR"
status=0
# shellcheck disable=SC2086
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" -E "$not_under_wine" ${CTEST_ARGS:-} ||
  status=$?
"${NORVEX_WINE%/*}/wineserver" -k 2>/dev/null || true
exit $status
