#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running need.
# Idempotent: does nothing (and touches no network) when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ccache
  qtbase5-dev qtbase5-dev-tools qtdeclarative5-dev libqt5svg5-dev
  libcurl4-openssl-dev libzip-dev ca-certificates
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev libssl-dev
  fonts-noto-cjk xvfb xauth libxtst-dev
  qttranslations5-l10n desktop-file-utils appstream clang-format
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
