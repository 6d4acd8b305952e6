#!/bin/bash
# SPDX-License-Identifier: MIT
# Second stage in the guest (PID 1 on the overlay of this machine's root):
# the unpacked kernel's modules, vhci-hcd, udevd with the project's rules,
# then the one command from the control share. Its exit code goes back in
# the control share; the guest powers off on every path.
ctl=/vorlane-ctl
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

step() { echo "vorlane-guest: [$(cut -d" " -f1 /proc/uptime)] $*"; }
fail() {
  step "$*"
  echo "$*" > "$ctl/failed"
  sync
  /bin/busybox poweroff -f
}

# shellcheck source=/dev/null
. "$ctl/job" || fail "cannot read the job"

# The guest gets its own /tmp and /run. A checkout or build tree the host
# keeps there would vanish under them: it is bound back at the same path.
for dir in /tmp /run; do
  mkdir -p "/mnt/host$dir"
  mount --bind "$dir" "/mnt/host$dir" || fail "keeping the host's $dir failed"
done
mount -t tmpfs -o mode=1777 tmpfs /tmp || fail "mounting /tmp failed"
mount -t tmpfs -o mode=755 tmpfs /run || fail "mounting /run failed"
for path in "${VORLANE_GUEST_PATHS[@]}"; do
  case "$path" in
    /tmp/*|/run/*)
      mkdir -p "$path" && mount --bind "/mnt/host$path" "$path" || fail "binding $path from the host failed" ;;
  esac
done
mkdir -p /dev/pts /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
hostname vorlane-guest
# Kernel messages would land in the middle of the command's output; they are
# kept in the results share instead.
dmesg -n 1

version="$(uname -r)"
mkdir -p "/lib/modules/$version"
mount --bind "$VORLANE_GUEST_MODULES" "/lib/modules/$version" || fail "binding the kernel's modules failed"
step "loading vhci-hcd and the HID drivers"
modprobe -a vhci-hcd usbhid hid-generic || fail "modprobe vhci-hcd usbhid hid-generic failed"
[ -d /sys/devices/platform/vhci_hcd.0 ] || fail "vhci_hcd.0 did not appear"

step "starting udevd"
mkdir -p /etc/udev/rules.d
cp "$VORLANE_GUEST_RULES" /etc/udev/rules.d/ || fail "copying the udev rules failed"
/lib/systemd/systemd-udevd --daemon || fail "systemd-udevd did not start"
udevadm trigger --action=add --type=subsystems
udevadm trigger --action=add --type=devices
step "waiting for udev to settle"
udevadm settle --timeout=30 || fail "udevadm settle timed out"

step "ready after $(cut -d' ' -f1 /proc/uptime) s"
touch "$ctl/booted"
(
  cd "$VORLANE_GUEST_CWD" || exit 126
  exec "${VORLANE_GUEST_COMMAND[@]}"
)
rc=$?
step "command ended with exit code $rc after $(cut -d' ' -f1 /proc/uptime) s"
dmesg > "$VORLANE_GUEST_OUT/guest-kernel.log" 2>/dev/null
echo "$rc" > "$ctl/rc"
sync
/bin/busybox poweroff -f
