#!/usr/bin/env bash
# Cross-builds the Windows program on Debian 12 and writes
#   dist/NorvexAI-<version>-win64.zip        the portable folder: norvexai.exe,
#       norvexai-cli.exe, norvex-standin.exe (for trying it offline), the
#       pictures, webtrans.js and 说明.txt, statically linked (nothing else
#       is needed on the user's PC);
#   dist/NorvexAI-<version>-win64-setup.exe  the same folder in a setup
#       program that installs it for the current user (NSIS,
#       packaging/windows/setup.nsi).
# Installs what is missing and builds the toolchain cache first when it is
# absent (see scripts/windows/build-cache.sh).
#
#   BUILD_DIR           cross build folder (default build-win64)
#   NORVEX_WIN64_CACHE  toolchain cache root (default ${XDG_CACHE_HOME:-~/.cache}/norvexai-win64)
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
cache=$(bash scripts/windows/build-cache.sh | tee /dev/stderr | tail -n1)
[[ -f "$cache/complete" ]] || { echo "toolchain cache not complete: $cache" >&2; exit 1; }
cache_done=$(date +%s)

BUILD_DIR=${BUILD_DIR:-build-win64}
source scripts/windows/common.sh
norvex_configure_win64 "$BUILD_DIR" "$cache"
cmake --build "$BUILD_DIR" --parallel "$(nproc)" --target norvexai norvexai-cli norvex-standin norvex_resources

version=$(norvex_version)
name="NorvexAI-$version-win64"
stage="$BUILD_DIR/stage"
rm -rf "$stage"
cmake --install "$BUILD_DIR" --prefix "$stage/$name" --strip
mkdir -p dist
rm -f "dist/$name.zip"
# Python's zipfile marks the Chinese picture names as UTF-8, which Windows'
# own unzipping reads correctly.
python3 - "$stage" "$name" "dist/$name.zip" <<'PY'
import os, sys, zipfile
stage, name, target = sys.argv[1:]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for root, _, files in os.walk(os.path.join(stage, name)):
        for file in sorted(files):
            path = os.path.join(root, file)
            archive.write(path, os.path.relpath(path, stage))
PY
bash scripts/windows/make-installer.sh "$stage/$name" "$version" "dist/$name-setup.exe"
end=$(date +%s)
echo "Wrote dist/$name.zip ($(stat -c %s "dist/$name.zip") bytes):"
python3 -c 'import sys, zipfile; [print("  %9d  %s" % (i.file_size, i.filename)) for i in zipfile.ZipFile(sys.argv[1]).infolist()]' "dist/$name.zip"
echo "Time: toolchain cache $((cache_done - start)) s, program, zip and setup program $((end - cache_done)) s"
