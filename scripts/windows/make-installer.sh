#!/usr/bin/env bash
# Builds the Windows setup program from a staged program folder with NSIS
# (Debian's nsis package: makensis runs on Linux).
#
#   make-installer.sh STAGE VERSION OUTFILE
#
# STAGE is the folder as `cmake --install` lays it out; every file in it is
# installed, and the uninstaller deletes exactly those files again (a
# generated list), never the folder as a whole, where the user's settings
# stay.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/windows/common.sh
norvex_install_missing nsis

stage=$(realpath "$1") version=$2 outfile=$(realpath -m "$3")
[[ -f "$stage/norvexai.exe" ]] ||
  { echo "no norvexai.exe in $stage" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# NSIS wants backslashes in the installed paths; the names are UTF-8 like
# the script (makensis -INPUTCHARSET UTF8).
(
  cd "$stage"
  find . -type f | LC_ALL=C sort | sed -E 's|^\./||; s|/|\\|g; s|^(.*)$|  Delete "$INSTDIR\\\1"|'
  # Sub-folders, deepest first, removed only when empty.
  find . -mindepth 1 -type d | LC_ALL=C sort -r | sed -E 's|^\./||; s|/|\\|g; s|^(.*)$|  RMDir "$INSTDIR\\\1"|'
) >"$work/uninstall-files.nsh"

mkdir -p "$(dirname "$outfile")"
makensis -V2 -INPUTCHARSET UTF8 -WX \
  -DVERSION="$version" -DSTAGE="$stage" -DFILELIST="$work/uninstall-files.nsh" \
  -DICON="$PWD/resources/logo.ico" -DOUTFILE="$outfile" \
  packaging/windows/setup.nsi
echo "Wrote $outfile ($(stat -c %s "$outfile") bytes)"
