#!/usr/bin/env bash
# Shows the Windows norvexai.exe under Wine on a virtual X display (Xvfb),
# pointed at the Linux build's norvex-standin, and drives one single AI1
# rewrite as a user would: type an article into the left box, press
# "生成AI版本 ->>", wait for the result in the right box. Saves a screenshot
# of the window before and after into the given folder and prints the
# window's size. Exit status 0 when the rewrite shows up.
#
#   LINUX_BUILD  Linux build folder with bin/norvex-standin (default build)
#   BUILD_DIR    Windows build folder (default build-win64)
#   $1           folder for the screenshots (default: a new temporary one)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/windows/common.sh
norvex_install_missing xvfb xauth xdotool xclip imagemagick fonts-noto-cjk

LINUX_BUILD=${LINUX_BUILD:-build}
BUILD_DIR=${BUILD_DIR:-build-win64}
shots=${1:-$(mktemp -d)}
mkdir -p "$shots"
export WINEPREFIX=${WINEPREFIX:-$PWD/$BUILD_DIR/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  "${NORVEX_WINE%/*}/wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The program in a folder of its own, as unzipped by a user.
mkdir "$work/program"
cp "$BUILD_DIR"/bin/norvexai.exe "$BUILD_DIR"/bin/*.jpg "$BUILD_DIR"/bin/*.png "$BUILD_DIR"/bin/*.ico \
  "$BUILD_DIR"/bin/webtrans.js "$BUILD_DIR"/bin/*.qm "$work/program/"

"$LINUX_BUILD/bin/norvex-standin" >"$work/env" 2>"$work/standin.log" &
pids+=($!)
for _ in $(seq 100); do
  [[ $(grep -c '^export' "$work/env" || true) -ge 7 ]] && break
  sleep 0.1
done
# shellcheck disable=SC1091
. "$work/env"

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

start=$(date +%s.%N)
(cd "$work/program" && "$NORVEX_WINE" norvexai.exe >"$work/program.log" 2>&1) &
pids+=($!)
window=
for _ in $(seq 600); do
  window=$(xdotool search --name 'NorvexAI' 2>/dev/null | tail -n1 || true)
  [[ -n "$window" ]] && xdotool getwindowgeometry "$window" 2>/dev/null | grep -q '1080x619' && break
  window=
  sleep 0.1
done
[[ -n "$window" ]] || { echo "no 1080x619 window appeared"; cat "$work/program.log"; exit 1; }
shown=$(date +%s.%N)
sleep 2 # the splash has gone and the window is painted
echo "window: $(xdotool getwindowname "$window"), $(xdotool getwindowgeometry "$window" | grep Geometry | xargs)," \
  "shown $(printf '%.1f' "$(echo "$shown - $start" | bc)") s after the start"
import -window root "$shots/window.png"

# The share of dark (text) pixels in the output box, 510,270 251x271 in
# the window.
output_ink() {
  local x y
  eval "$(xdotool getwindowgeometry --shell "$window")"
  x=$((X + 515)) y=$((Y + 275))
  import -window root -crop "241x261+$x+$y" png:- |
    convert png:- +repage -colorspace Gray -threshold 50% -negate -format '%[fx:mean]' info:
}
before=$(output_ink)

# Paste an article into the left box (AI1 is chosen at start) and generate.
# (Typing Chinese through xdotool's remapped keys does not reach Wine.)
printf '春天来了，花开了。' | xclip -selection clipboard -i &
pids+=($!)
sleep 0.5
xdotool mousemove --window "$window" 150 400 click 1
sleep 0.5
xdotool key ctrl+v
sleep 1
import -window root "$shots/typed.png"
xdotool mousemove --window "$window" 395 400 click 1
status=1
for _ in $(seq 150); do
  sleep 0.2
  if [[ $(echo "$(output_ink) > $before + 0.002" | bc) -eq 1 ]]; then
    status=0
    break
  fi
done
sleep 1
import -window root "$shots/rewritten.png"
kill "${pids[0]}" 2>/dev/null && wait "${pids[0]}" 2>/dev/null || true
pids=("${pids[@]:1}")
tail -n1 "$work/standin.log"
echo "screenshots: $shots/window.png $shots/typed.png $shots/rewritten.png"
if ((status == 0)); then
  echo "the rewrite appeared in the output box"
else
  echo "no rewrite appeared in the output box"
fi
exit $status
