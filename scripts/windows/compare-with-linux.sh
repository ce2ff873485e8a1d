#!/usr/bin/env bash
# Runs the Windows norvexai-cli.exe under Wine and the Linux norvexai-cli
# against the same norvex-standin (the Linux build's) and compares what they
# give: a single rewrite in AI1 and AI2 and a batch of .txt (UTF-8 and GBK)
# and .docx articles, the written files byte for byte.
#
#   LINUX_BUILD  Linux build folder with bin/norvexai-cli and bin/norvex-standin (default build)
#   BUILD_DIR    Windows build folder (default build-win64)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/windows/common.sh

LINUX_BUILD=${LINUX_BUILD:-build}
BUILD_DIR=${BUILD_DIR:-build-win64}
export WINEPREFIX=${WINEPREFIX:-$PWD/$BUILD_DIR/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY

norvex_work_folder
work=$NORVEX_WORK
norvex_start_standin "$work"
NORVEX_PIDS+=("$NORVEX_STANDIN_PID")

linux_cli=$LINUX_BUILD/bin/norvexai-cli
windows_cli=("$NORVEX_WINE" "$BUILD_DIR/bin/norvexai-cli.exe")

failed=0
printf '春天来了，花开了。\r\n鸟儿在树上唱歌，孩子们在草地上奔跑。\r\n\r\n这是第二段&nbsp;文字。' >"$work/article.txt"
for mode in AI1 AI2; do
  "$linux_cli" rewrite --mode "$mode" "$work/article.txt" >"$work/linux-$mode.txt"
  "${windows_cli[@]}" rewrite --mode "$mode" "$(norvex_winpath "$work/article.txt")" >"$work/windows-$mode.txt"
  if cmp -s "$work/linux-$mode.txt" "$work/windows-$mode.txt"; then
    echo "rewrite $mode: identical ($(stat -c %s "$work/linux-$mode.txt") bytes)"
  else
    echo "rewrite $mode: DIFFERENT"; failed=1
    diff <(xxd "$work/linux-$mode.txt") <(xxd "$work/windows-$mode.txt") | head -20
  fi
done

# A batch: UTF-8 and GBK .txt, and a .docx written by Python's zipfile.
mkdir -p "$work/source" "$work/out-linux" "$work/out-windows"
printf '第一篇文章。\r\n第二行。' >"$work/source/utf8.txt"
printf '第二篇文章，国标编码。\r\n' | iconv -f UTF-8 -t GBK >"$work/source/gbk.txt"
norvex_write_docx "$work/source/文档.docx" "第三篇文章。" "第二段。"
"$linux_cli" batch --mode AI1 --source "$work/source" --output "$work/out-linux" 2>"$work/linux-batch.log" || true
"${windows_cli[@]}" batch --mode AI1 --source "$(norvex_winpath "$work/source")" --output "$(norvex_winpath "$work/out-windows")" \
  2>"$work/windows-batch.log" || true
# The articles (each run's report, NorvexAI-报告-<time>.csv, has a name of its own).
articles_in() { ls "$1" | grep -v '^NorvexAI-报告-' || true; }
for name in $(articles_in "$work/out-linux"); do
  if cmp -s "$work/out-linux/$name" "$work/out-windows/$name"; then
    echo "batch $name: identical"
  else
    echo "batch $name: DIFFERENT"; failed=1
  fi
done
if [[ "$(articles_in "$work/out-linux")" != "$(articles_in "$work/out-windows")" || $(articles_in "$work/out-linux" | wc -l) -ne 3 ]]; then
  echo "batch: written files differ: linux [$(articles_in "$work/out-linux" | tr '\n' ' ')] windows [$(articles_in "$work/out-windows" | tr '\n' ' ')]"
  failed=1
fi
echo "--- Linux batch report"; cat "$work/linux-batch.log"
echo "--- Windows batch report"; cat "$work/windows-batch.log"
exit $failed
