#!/usr/bin/env bash
# Checks the Windows setup program under Wine, in a fresh Wine prefix of its
# own, the way a user and a scripted install meet it:
#   - it asks for no administrator rights (its manifest says asInvoker);
#   - `setup.exe /S` installs into %LOCALAPPDATA%\Programs\NorvexAI with the
#     Start-menu and desktop shortcuts and the "Apps & features"
#     registration (name, version, publisher, icon, size, uninstaller);
#   - norvexai-cli.exe --version runs from the installed folder, and
#     norvexai.exe shows its window (on a virtual X display);
#   - installing a newer version over it keeps a changed Verification.ini
#     and Network.ini and removes a file only the old version had;
#   - `uninstall.exe /S` leaves no program file, shortcut or registration,
#     and keeps the settings;
#   - `/D=` installs into a folder of the user's choice (a Chinese name).
# Needs scripts/build-windows.sh to have run (the setup program in dist/,
# the staged folder in BUILD_DIR/stage).
#
#   BUILD_DIR  Windows build folder (default build-win64)
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/windows/common.sh
norvex_install_missing wine64 nsis xvfb xauth xdotool fonts-noto-cjk

BUILD_DIR=${BUILD_DIR:-build-win64}
version=$(norvex_version)
setup="dist/NorvexAI-$version-win64-setup.exe"
stage="$BUILD_DIR/stage/NorvexAI-$version-win64"
[[ -f "$setup" && -d "$stage" ]] || { echo "run scripts/build-windows.sh first ($setup, $stage)" >&2; exit 1; }

norvex_work_folder
work=$NORVEX_WORK
unset DISPLAY
norvex_new_wine_prefix "$work/prefix"
user_dir="$WINEPREFIX/drive_c/users/$(id -un)"
default_dir="$user_dir/AppData/Local/Programs/NorvexAI"
start_menu_link="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/NorvexAI批量写作助手.lnk"
desktop_link="$user_dir/Desktop/NorvexAI批量写作助手.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\NorvexAI'

wine_run() { timeout 120 "$NORVEX_WINE" "$@" </dev/null; }
# The uninstaller copies itself away and returns at once; it is done when
# Wine has no program left running.
wait_for_wine() { timeout 120 "${NORVEX_WINE%/*}/wineserver" -w; }
# One value of the uninstall registration ("" when absent), read from an
# export (UTF-16), so Chinese names come through whatever the console does.
registration_value() {
  rm -f "$work/key.reg"
  wine_run reg export "$key" "$(norvex_winpath "$work/key.reg")" /y >/dev/null 2>&1 || true
  [[ -f "$work/key.reg" ]] || { echo ""; return; }
  python3 - "$work/key.reg" "$1" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16")
for line in text.splitlines():
    m = re.match(r'"%s"=(?:"(.*)"|dword:([0-9a-f]{8}))$' % re.escape(sys.argv[2]), line)
    if m:
        print(re.sub(r"\\(.)", r"\1", m.group(1)) if m.group(1) is not None else int(m.group(2), 16))
PY
}
program_files() { # the staged file names found in a folder
  (cd "$stage" && find . -type f) | while read -r f; do [[ -e "$1/$f" ]] && echo "$f"; done || true
}

echo "The setup program: $setup ($(stat -c %s "$setup") bytes)"
norvex_check "the setup program asks for no administrator rights (asInvoker)" \
  grep -aq 'requestedExecutionLevel level="asInvoker"' "$setup"

echo "A silent install (/S) for this user"
wine_run "$(realpath "$setup")" /S
wait_for_wine
norvex_check "every program file is in %LOCALAPPDATA%\\Programs\\NorvexAI" \
  test "$(program_files "$default_dir" | wc -l)" -eq "$(find "$stage" -type f | wc -l)"
norvex_check "the uninstaller is there" test -f "$default_dir/uninstall.exe"
norvex_check "the Start-menu shortcut exists" test -f "$start_menu_link"
norvex_check "the desktop shortcut exists" test -f "$desktop_link"
links_to_program() { # the shortcut's target, in its ANSI or its UTF-16 form
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); n = "NorvexAI\\norvexai.exe"
sys.exit(0 if n.encode() in d or n.encode("utf-16-le") in d else 1)' "$1"
}
norvex_check "the shortcut opens norvexai.exe" links_to_program "$start_menu_link"
norvex_check "registered as NorvexAI批量写作助手" test "$(registration_value DisplayName)" = "NorvexAI批量写作助手"
norvex_check "registered with version $version" test "$(registration_value DisplayVersion)" = "$version"
norvex_check "registered with its publisher" test "$(registration_value Publisher)" = "NorvexAI"
norvex_check "registered with the program's icon" test "$(registration_value DisplayIcon)" = \
  "C:\\users\\$(id -un)\\AppData\\Local\\Programs\\NorvexAI\\norvexai.exe,0"
size_kb=$(registration_value EstimatedSize)
norvex_check "registered with its size (${size_kb:-?} KB)" test "${size_kb:-0}" -gt $(($(du -sk "$stage" | cut -f1) / 2))
norvex_check "registered with its silent uninstaller" test "$(registration_value QuietUninstallString)" = \
  "\"C:\\users\\$(id -un)\\AppData\\Local\\Programs\\NorvexAI\\uninstall.exe\" /S"

# One text of an executable's version resource, as Explorer shows it.
version_text() { # version_text EXE KEY
  python3 - "$1" "$2" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
key = (sys.argv[2] + "\0").encode("utf-16-le")
at = data.find(key)
if at < 0:
    sys.exit(0)
at += len(key)
while data[at:at + 2] == b"\0\0":  # the padding to the value
    at += 2
end = at
while data[end:end + 2] != b"\0\0":
    end += 2
print(data[at:end].decode("utf-16-le"))
PY
}
for file in "$default_dir/norvexai.exe" "$default_dir/norvexai-cli.exe" "$(realpath "$setup")"; do
  description=$(version_text "$file" FileDescription)
  norvex_check "$(basename "$file"): version $version, \"$description\", $(version_text "$file" LegalCopyright)" \
    test "$(version_text "$file" ProductName)" = "NorvexAI批量写作助手" \
    -a "$(version_text "$file" FileVersion)" = "$version" \
    -a "$(version_text "$file" ProductVersion)" = "$version" \
    -a -n "$(grep -P '\p{Han}' <<<"$description")" \
    -a -n "$(version_text "$file" LegalCopyright)"
done

echo "The installed programs"
cli_version=$(cd "$default_dir" && wine_run norvexai-cli.exe --version 2>&1 | tr -d '\r' || true)
norvex_check "norvexai-cli.exe --version says $version ($cli_version)" grep -q "$version" <<<"$cli_version"
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
NORVEX_PIDS+=($!)
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
(cd "$default_dir" && "$NORVEX_WINE" norvexai.exe >"$work/window.log" 2>&1) &
NORVEX_PIDS+=($!)
window=
for _ in $(seq 600); do
  window=$(norvex_main_window)
  [[ -n "$window" ]] && break
  sleep 0.1
done
norvex_check "norvexai.exe shows its window (\"$( [[ -n "$window" ]] && xdotool getwindowname "$window")\")" test -n "$window"
"${NORVEX_WINE%/*}/wineserver" -k 2>/dev/null || true
wait "${NORVEX_PIDS[-1]}" 2>/dev/null || true
unset DISPLAY

echo "An upgrade over a version that had a file this one has not"
printf '{"path1":"D:/文章","path2":"D:/结果"}' >"$default_dir/Verification.ini"
printf '[proxy]\nall=none\n' >"$default_dir/Network.ini"
settings_before=$(cat "$default_dir/Verification.ini" "$default_dir/Network.ini" | sha256sum)
old_stage="$work/old-stage"
cp -r "$stage" "$old_stage"
echo "old" >"$old_stage/old-only.txt"
bash scripts/windows/make-installer.sh "$old_stage" 2.6.0 "$work/old-setup.exe" >/dev/null
new_setup=$(realpath "$setup")
# Go back to the old version first, then upgrade from it.
wine_run "$(norvex_winpath "$work/old-setup.exe")" /S
wait_for_wine
norvex_check "the old version is installed (2.6.0, with its own file)" \
  test "$(registration_value DisplayVersion)" = 2.6.0 -a -f "$default_dir/old-only.txt"
wine_run "$new_setup" /S
wait_for_wine
norvex_check "the upgrade registered version $version" test "$(registration_value DisplayVersion)" = "$version"
norvex_check "the upgrade kept Verification.ini and Network.ini byte for byte" \
  test "$(cat "$default_dir/Verification.ini" "$default_dir/Network.ini" | sha256sum)" = "$settings_before"
norvex_check "the upgrade removed the old version's own file" test ! -e "$default_dir/old-only.txt"
norvex_check "every program file is there after the upgrade" \
  test "$(program_files "$default_dir" | wc -l)" -eq "$(find "$stage" -type f | wc -l)"

echo "A silent uninstall (/S)"
wine_run "$(norvex_winpath "$default_dir/uninstall.exe")" /S
wait_for_wine
left=$(program_files "$default_dir")
norvex_check "no program file is left${left:+ (left: $left)}" test -z "$left"
norvex_check "the uninstaller is gone" test ! -e "$default_dir/uninstall.exe"
norvex_check "the Start-menu shortcut is gone" test ! -e "$start_menu_link"
norvex_check "the desktop shortcut is gone" test ! -e "$desktop_link"
norvex_check "the registration is gone" test -z "$(registration_value DisplayName)"
norvex_check "the settings stayed" \
  test "$(cat "$default_dir/Verification.ini" "$default_dir/Network.ini" | sha256sum)" = "$settings_before"

echo "A silent install into a folder of the user's choice (/D=)"
chosen="$WINEPREFIX/drive_c/写作工具/NorvexAI"
wine_run "$new_setup" /S '/D=C:\写作工具\NorvexAI'
wait_for_wine
norvex_check "every program file is in C:\\写作工具\\NorvexAI" \
  test "$(program_files "$chosen" | wc -l)" -eq "$(find "$stage" -type f | wc -l)"
norvex_check "registered with that folder" test "$(registration_value InstallLocation)" = 'C:\写作工具\NorvexAI'
wine_run "$(norvex_winpath "$chosen/uninstall.exe")" /S
wait_for_wine
norvex_check "uninstalling removed the folder it no longer needs" test ! -e "$chosen"

norvex_check_summary
