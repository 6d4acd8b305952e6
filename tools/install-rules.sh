#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lets the user at this computer open the controller without root: installs
# packaging/70-vorlane.rules where udev reads local rules, reloads udev and
# re-triggers the USB and hidraw devices, so a controller already plugged in
# is reachable at once. Asks through sudo when not root.
#
#   tools/install-rules.sh
#
# Does nothing when the same rules are already in force (installed by the
# package or by an earlier run). When udev is not running or sudo is refused
# it says so in one line, with the command to run later, and exits 1.
#
# For its tests: --root DIR puts /etc, /lib and /run below DIR; --udevadm and
# --sudo name the programs to use.
set -uo pipefail

self="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
rules="$(cd "$(dirname "$self")/.." && pwd)/packaging/70-vorlane.rules"
name="$(basename "$rules")"

sysroot="" udevadm=udevadm sudo=sudo elevated=0
while [ $# -gt 0 ]; do
  case "$1" in
    --root) sysroot="$2"; shift 2 ;;
    --udevadm) udevadm="$2"; shift 2 ;;
    --sudo) sudo="$2"; shift 2 ;;
    --elevated) elevated=1; shift ;;
    *) echo "install-rules.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -r "$rules" ] || { echo "install-rules.sh: no $rules" >&2; exit 2; }

local_dir="$sysroot/etc/udev/rules.d"
target="$local_dir/$name"
later="sudo bash $(printf '%q' "$self")"

# The file udev goes by: a local one hides the package's of the same name.
in_force() {
  local dir
  for dir in "$sysroot/etc/udev/rules.d" "$sysroot/lib/udev/rules.d" "$sysroot/usr/lib/udev/rules.d"; do
    if [ -e "$dir/$name" ]; then
      echo "$dir/$name"
      return
    fi
  done
}

install_now() {
  mkdir -p "$local_dir" &&
    install -m 0644 "$rules" "$target" &&
    "$udevadm" control --reload &&
    "$udevadm" trigger --action=change --subsystem-match=usb --subsystem-match=hidraw || return
  # The program that starts next should find the access in place.
  "$udevadm" settle --timeout=10 || true
}

if [ "$elevated" -eq 1 ]; then
  install_now
  exit
fi

current="$(in_force)"
if [ -n "$current" ] && cmp -s "$rules" "$current"; then
  exit 0
fi

# udevd listens on this socket while it runs; in a container it usually does not.
if [ ! -S "$sysroot/run/udev/control" ]; then
  echo "udev is not running here, so the controller's access rules were not installed; once it runs: $later"
  exit 1
fi

why="so that the user at this computer may open the controller without root"
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing $name into /etc/udev/rules.d, $why."
  install_now && exit 0
  echo "Installing the controller's access rules failed; to try again: $later"
  exit 1
fi

echo "Installing $name into /etc/udev/rules.d through sudo, $why."
if ! command -v "$sudo" >/dev/null ||
  ! "$sudo" bash "$self" --elevated --root "$sysroot" --udevadm "$udevadm"; then
  echo "The controller's access rules were not installed; to install them later: $later"
  exit 1
fi
