#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the program, its build and its tests need.
# Quick when everything is already there: apt is not touched then.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
  libhidapi-dev libusb-1.0-0-dev libudev-dev
  umockdev libumockdev-dev
  fonts-liberation
  xvfb xauth x11-apps x11-xserver-utils imagemagick
  xdotool libxcb1-dev libxcb-xtest0-dev
  udev desktop-file-utils appstream
  lintian devscripts debootstrap x11-utils faketime diffoscope-minimal
  clang-14 libclang-rt-14-dev
  qemu-system-x86 busybox-static kmod acl
  # The Windows build (tools/windows/) and its tests under Wine.
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  dpkg-dev patch zip nsis wine64 wine fonts-wine
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Wait for another apt run to finish instead of failing on its lock.
APT_OPTS=(-o DPkg::Lock::Timeout=600)
$SUDO apt-get "${APT_OPTS[@]}" update -q
$SUDO apt-get "${APT_OPTS[@]}" install -y -q --no-install-recommends "${missing[@]}"
