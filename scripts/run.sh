#!/usr/bin/env bash
# Installs what is missing, builds the program, its command-line tool and
# norvex-standin (for trying it offline, see the README), and starts the
# program.
set -euo pipefail
cd "$(dirname "$0")/.."

# A window needs a screen: say so now rather than after a long build.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  cat >&2 <<'MESSAGE'
run.sh: no display to show the window on (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are all unset).
Start it from a desktop session, or on a machine without a screen use a virtual one
(xvfb-run comes with the xvfb package, which scripts/install-deps.sh installs):
    xvfb-run -a -s "-screen 0 1280x800x24" bash scripts/run.sh
or build everything and run the tests, without a window:
    bash scripts/test.sh
MESSAGE
  exit 1
fi

bash scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEX_BUILD_TESTS=ON
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target norvexai norvexai-cli norvex-standin norvex_resources
exec "$BUILD_DIR/bin/norvexai" "$@"
