#!/usr/bin/env bash
# The Windows program as Windows users meet it, under Wine on a virtual X
# display (Xvfb), in a fresh Wine prefix of its own:
#   - the program folder and the articles on the Wine C: drive, the
#     articles' names Chinese (UTF-8 and GBK .txt, a .docx);
#   - the services reachable only through a proxy that is set nowhere but in
#     the Windows Internet settings (HKCU\...\Internet Settings), served by
#     the Linux build's norvex-standin --proxy --proxy-names;
#   - for each scaling in LOGPIXELS (Wine's LogPixels; default 96 120 144,
#     that is 100 %, 125 %, 150 %): the window, a message box and a picture
#     box photographed, and one single AI1 rewrite typed in and waited for;
#   - at the first scaling, a batch started from the window; its written
#     files compared with what the Linux norvexai-cli writes from the same
#     articles (byte for byte, .docx included);
#   - norvexai-cli.exe rewriting through the same Internet settings, its
#     output compared with the Linux build's.
# Screenshots go into the given folder, to be looked at: nothing clipped,
# the character counter readable, the boxes Chinese.
#
#   LINUX_BUILD  Linux build folder with bin/norvexai-cli and bin/norvex-standin (default build)
#   BUILD_DIR    Windows build folder (default build-win64); the program
#                comes from its stage/ folder (scripts/build-windows.sh)
#   LOGPIXELS    the scalings to check (default "96 120 144")
#   $1           folder for the screenshots (default: a new temporary one)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/windows/common.sh
norvex_install_missing wine64 xvfb xauth xdotool xclip imagemagick fonts-noto-cjk

LINUX_BUILD=${LINUX_BUILD:-build}
BUILD_DIR=${BUILD_DIR:-build-win64}
LOGPIXELS=${LOGPIXELS:-96 120 144}
version=$(norvex_version)
stage="$BUILD_DIR/stage/NorvexAI-$version-win64"
[[ -f "$stage/norvexai.exe" ]] || { echo "run scripts/build-windows.sh first ($stage)" >&2; exit 1; }
shots=$(realpath -m "${1:-$(mktemp -d)}")
mkdir -p "$shots"

norvex_work_folder
work=$NORVEX_WORK
# Only the Windows Internet settings may lead to the proxy.
unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY NORVEX_PROXY DISPLAY

norvex_new_wine_prefix "$work/prefix"
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
program="$user_dir/NorvexAI"
cp -r "$stage" "$program"

# The articles, in a folder on the Wine drive, with Chinese names.
articles="$user_dir/Documents/待改写文章"
written="$user_dir/Documents/改写结果"
mkdir -p "$articles" "$written"
printf '春天来了，花开了。\r\n鸟儿在树上唱歌，孩子们在草地上奔跑。' >"$articles/春天的故事.txt"
printf '第二篇文章，国标编码。\r\n秋天的果实挂满了枝头。\r\n' | iconv -f UTF-8 -t GBK >"$articles/国标编码的文章.txt"
norvex_write_docx "$articles/会议纪要.docx" "第三篇文章。" "会议在下午三点结束。"
# The batch folders as the window remembers them.
python3 - "$program/Verification.ini" "$(norvex_winpath "$articles")" "$(norvex_winpath "$written")" <<'PY'
import json, sys
with open(sys.argv[1], "w", encoding="utf-8") as f:
    json.dump({"path1": sys.argv[2], "path2": sys.argv[3], "gonggao": ""}, f, ensure_ascii=False)
PY

# The stand-ins, under names only their proxy resolves, and that proxy in
# the Windows Internet settings.
norvex_start_standin "$work" --proxy --proxy-names
NORVEX_PIDS+=("$NORVEX_STANDIN_PID")
proxy_address=${NORVEX_STANDIN_PROXY#http://}
internet_settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
"$NORVEX_WINE" reg add "$internet_settings" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null 2>&1
"$NORVEX_WINE" reg add "$internet_settings" /v ProxyServer /t REG_SZ /d "$proxy_address" /f >/dev/null 2>&1
echo "Services at $NORVEX_GOOGLE_URL and $NORVEX_BAIDU_URL, reachable only through $proxy_address (Internet settings)"
proxied_requests() { grep -c 'proxy: .*, forwarded' "$work/standin.log" || true; }

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
NORVEX_PIDS+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

window=
scale=1
# Clicks at a point of the form (in its own 1080-pixel-wide coordinates).
click_form() {
  xdotool mousemove --window "$window" "$(echo "$1 * $scale / 1" | bc)" "$(echo "$2 * $scale / 1" | bc)" click 1
}
shoot_window() { # shoot_window WINDOW FILE
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$2"
}
visible_windows() { xdotool search --onlyvisible --name '.' 2>/dev/null | sort || true; }
# Waits for a window that was not there before (given as a list) and prints it.
wait_new_window() {
  local before=$1 now _
  for _ in $(seq 100); do
    now=$(comm -13 <(echo "$before") <(visible_windows) | head -n1)
    [[ -n "$now" ]] && { echo "$now"; return 0; }
    sleep 0.1
  done
  return 1
}
# The share of dark (text) pixels in the output box.
output_ink() {
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  import -window root -crop "$(echo "241 * $scale / 1" | bc)x$(echo "261 * $scale / 1" | bc)+$(echo "$X + 515 * $scale / 1" | bc)+$(echo "$Y + 275 * $scale / 1" | bc)" png:- |
    convert png:- +repage -colorspace Gray -threshold 50% -negate -format '%[fx:mean]' info:
}
# Photographs the box an action opens, then closes it with Enter.
shoot_box() { # shoot_box FILE WHAT ACTION...
  local file=$1 what=$2 before box
  shift 2
  before=$(visible_windows)
  "$@"
  if box=$(wait_new_window "$before"); then
    sleep 0.5
    shoot_window "$box" "$file"
    echo "  $what: \"$(xdotool getwindowname "$box")\", $(xdotool getwindowgeometry "$box" | sed -n 's/ *Geometry: //p'), $file"
    # No window manager here: focus the box itself, then press its button.
    xdotool windowfocus --sync "$box" key Return
    sleep 0.5
  else
    echo "  FAILED: no $what appeared"
    NORVEX_FAILURES=$((NORVEX_FAILURES + 1))
  fi
}

# The articles in a folder; each run's report (NorvexAI-报告-<time>.csv) has
# a name of its own.
articles_in() { ls "$1" | grep -v '^NorvexAI-报告-' || true; }

first_scaling=${LOGPIXELS%% *}
for dpi in $LOGPIXELS; do
  percent=$((dpi * 100 / 96))
  echo "At $percent % (LogPixels $dpi)"
  "${NORVEX_WINE%/*}/wineserver" -k 2>/dev/null || true
  "${NORVEX_WINE%/*}/wineserver" -w 2>/dev/null || true
  "$NORVEX_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  "$NORVEX_WINE" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  (cd "$program" && exec "$NORVEX_WINE" norvexai.exe >"$work/window-$dpi.log" 2>&1) &
  program_pid=$!
  window=
  for _ in $(seq 600); do
    window=$(norvex_main_window)
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  if [[ -z "$window" ]]; then
    echo "  FAILED: no window appeared"; cat "$work/window-$dpi.log"; NORVEX_FAILURES=$((NORVEX_FAILURES + 1)); continue
  fi
  sleep 3 # the splash has gone and the window is painted
  eval "$(xdotool getwindowgeometry --shell "$window")"
  scale=$(echo "scale=4; $WIDTH / 1080" | bc)
  echo "  window: \"$(xdotool getwindowname "$window")\", ${WIDTH}x$HEIGHT, scale $scale"
  norvex_check "the window is drawn at $percent % ($WIDTH pixels wide)" \
    test "$(echo "($scale * 100 - $percent)^2 < 9" | bc)" -eq 1
  shoot_window "$window" "$shots/window-$percent.png"

  # One single rewrite: paste an article (typing Chinese through xdotool's
  # remapped keys does not reach Wine), generate, wait for the result.
  before=$(output_ink)
  printf '春天来了，花开了。鸟儿在树上唱歌。' | xclip -selection clipboard -i &
  clip_pid=$!
  sleep 0.3
  xdotool windowfocus --sync "$window"
  click_form 150 400
  sleep 0.3
  xdotool key ctrl+v
  sleep 1
  rewritten=1
  click_form 395 400
  for _ in $(seq 150); do
    sleep 0.2
    if [[ $(echo "$(output_ink) > $before + 0.002" | bc) -eq 1 ]]; then rewritten=0; break; fi
  done
  kill "$clip_pid" 2>/dev/null || true
  sleep 1
  shoot_window "$window" "$shots/rewritten-$percent.png"
  norvex_check "a single AI1 rewrite appeared in the output box" test "$rewritten" -eq 0

  if [[ "$dpi" == "$first_scaling" ]]; then
    shoot_box "$shots/batch-end-$percent.png" "batch end box" click_form 530 241 # 启动批量
    norvex_check "the batch wrote three articles ($(articles_in "$written" | tr '\n' ' '))" \
      test "$(articles_in "$written" | wc -l)" -eq 3
  fi
  # The boxes last: with no window manager, the focus does not always come
  # back to the window after a box.
  shoot_box "$shots/picture-$percent.png" "picture box" click_form 385 131 # the modes' "?"
  shoot_box "$shots/message-$percent.png" "message box" click_form 1010 300 # "发送" with no feedback typed
  "${NORVEX_WINE%/*}/wineserver" -k 2>/dev/null || true
  { wait "$program_pid"; } 2>/dev/null || true
done

echo "The batch's files against the Linux build's"
mkdir -p "$work/linux-articles" "$work/linux-written"
cp "$articles"/* "$work/linux-articles/"
"$LINUX_BUILD/bin/norvexai-cli" batch --mode AI1 --proxy "$NORVEX_STANDIN_PROXY" \
  --source "$work/linux-articles" --output "$work/linux-written" >/dev/null 2>"$work/linux-batch.log" || true
for name in $(articles_in "$work/linux-written"); do
  norvex_check "$name: the same bytes" cmp -s "$work/linux-written/$name" "$written/$name"
done
norvex_check "the same articles written ($(articles_in "$work/linux-written" | wc -l) on Linux)" \
  test "$(articles_in "$work/linux-written")" = "$(articles_in "$written")"

echo "norvexai-cli.exe through the Internet settings"
unset DISPLAY
printf '春天来了，花开了。\r\n鸟儿在树上唱歌，孩子们在草地上奔跑。' >"$user_dir/Documents/文章.txt"
requests_before=$(proxied_requests)
(cd "$program" && timeout 120 "$NORVEX_WINE" norvexai-cli.exe rewrite --mode AI1 \
  "$(norvex_winpath "$user_dir/Documents/文章.txt")" </dev/null >"$work/windows-cli.txt" 2>"$work/windows-cli.log") || true
"$LINUX_BUILD/bin/norvexai-cli" rewrite --mode AI1 --proxy "$NORVEX_STANDIN_PROXY" \
  "$user_dir/Documents/文章.txt" >"$work/linux-cli.txt" 2>/dev/null || true
norvex_check "norvexai-cli.exe rewrote the article ($(stat -c %s "$work/windows-cli.txt") bytes)" test -s "$work/windows-cli.txt"
norvex_check "the same bytes as the Linux build's" cmp -s "$work/windows-cli.txt" "$work/linux-cli.txt"
norvex_check "its requests went through the proxy ($((($(proxied_requests) - requests_before))) logged)" \
  test "$(proxied_requests)" -gt "$requests_before"
"$NORVEX_WINE" reg add "$internet_settings" /v ProxyEnable /t REG_DWORD /d 0 /f >/dev/null 2>&1
(cd "$program" && timeout 120 "$NORVEX_WINE" norvexai-cli.exe rewrite --mode AI1 --retries 0 \
  "$(norvex_winpath "$user_dir/Documents/文章.txt")" </dev/null >/dev/null 2>"$work/windows-cli-direct.log") &&
  direct=0 || direct=$?
norvex_check "with the proxy switched off in the Internet settings, the stand-in's names cannot be reached (exit $direct)" \
  test "$direct" -ne 0

echo "Screenshots in $shots:"
ls "$shots"
if ((NORVEX_FAILURES)); then
  echo "--- stand-in log"; tail -n 20 "$work/standin.log"
  echo "--- Windows command line"; cat "$work/windows-cli.log"
fi
norvex_check_summary
