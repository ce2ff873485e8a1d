#!/usr/bin/env bash
# Installs what is missing, builds the program, its command-line tool and
# norvex-standin (for trying it offline, see the README), and starts the
# program.
#
#   bash scripts/run.sh              the program against the real services
#   bash scripts/run.sh --offline    norvex-standin first, and the program
#                                    pointed at it: nothing leaves the machine
set -euo pipefail
cd "$(dirname "$0")/.."

offline=0
if [[ "${1:-}" == "--offline" ]]; then
  offline=1
  shift
fi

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
if [[ $offline == 0 ]]; then
  exec "$BUILD_DIR/bin/norvexai" "$@"
fi

# The stand-in prints its seven export lines, then serves until it is stopped.
env_file=$(mktemp)
"$BUILD_DIR/bin/norvex-standin" >"$env_file" &
standin=$!
trap 'kill "$standin" 2>/dev/null; wait "$standin" 2>/dev/null; rm -f "$env_file"' EXIT
for _ in $(seq 100); do
  [[ $(grep -c '^export ' "$env_file") -ge 7 ]] && break
  kill -0 "$standin" 2>/dev/null || { echo "run.sh: norvex-standin ended before it was ready" >&2; exit 1; }
  sleep 0.2
done
if [[ $(grep -c '^export ' "$env_file") -lt 7 ]]; then
  echo "run.sh: norvex-standin did not get ready within 20 s" >&2
  exit 1
fi
# shellcheck disable=SC1090
. "$env_file"
echo "run.sh: offline: every service is norvex-standin on 127.0.0.1; results read EN(...)/ZH(...)" >&2
"$BUILD_DIR/bin/norvexai" "$@"
