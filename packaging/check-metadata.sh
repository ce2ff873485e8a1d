#!/usr/bin/env bash
# Checks the desktop integration files as the build made them:
#   - the menu entry with desktop-file-validate,
#   - the AppStream metainfo with appstreamcli (offline),
#   - the man page with groff's warnings, and that it names every option
#     that norvexai-cli --help lists,
#   - every hicolor icon: a PNG of its folder's size.
# Exits 77 (skipped) when a validator is missing and everything else passed.
set -uo pipefail

desktop=$1 metainfo=$2 man=$3 cli=$4 icons=$5
failed=0 missing=()

fail() {
  echo "FAIL: $*" >&2
  failed=1
}

if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate $desktop"
  # Hints are advice; warnings and errors are not accepted.
  if grep -v ': hint: ' <<<"$out" | grep -q .; then fail "desktop-file-validate: $out"; fi
  [[ -z $out ]] || echo "$out"
else
  missing+=(desktop-file-utils)
fi

if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate $metainfo"
else
  missing+=(appstream)
fi

if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z -K utf8 -T utf8 "$man" 2>&1)
  [[ -z $warnings ]] || fail "groff warnings for $man: $warnings"
else
  missing+=(groff-base)
fi
options=$({ "$cli" --help; "$cli" rewrite --help; "$cli" batch --help; } | grep -oE -- '--[a-z][a-z-]*' | sort -u)
[[ -n $options ]] || fail "no options found in the help of $cli"
for option in $options; do
  grep -qF -- "${option//-/\\-}" "$man" || fail "the man page does not describe $option"
done

for size in 16 24 32 48 64 128 256; do
  for png in "$icons/hicolor/${size}x${size}/apps/"*.png; do
    [[ -f $png ]] || { fail "no icon of ${size}x${size}"; continue; }
    read -r -a header < <(od -An -tu1 -N24 "$png" | tr -s ' \n' ' ')
    signature="${header[*]:0:8}"
    width=$(((header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19]))
    height=$(((header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23]))
    [[ $signature == "137 80 78 71 13 10 26 10" ]] || fail "$png is not a PNG"
    [[ $width == "$size" && $height == "$size" ]] || fail "$png is ${width}x${height}, not ${size}x${size}"
  done
done

if ((failed)); then exit 1; fi
if ((${#missing[@]})); then
  echo "skipped: not installed: ${missing[*]}" >&2
  exit 77
fi
echo "menu entry, metainfo, man page and icons are valid"
