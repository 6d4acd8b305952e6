#!/bin/sh
# SPDX-License-Identifier: MIT
# First stage in the guest (busybox, PID 1): this machine's root comes in
# read-only over virtio 9p, a tmpfs overlay makes it writable, and the
# second stage the host put in the control share runs in it.
/bin/busybox --install -s /bin
export PATH=/bin

fail() {
  echo "vorlane-init: $*"
  poweroff -f
}

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo "vorlane-init: kernel $(uname -r) up"

version="$(uname -r)"
for rel in $(cat "/lib/modules/$version/load-order"); do
  insmod "/lib/modules/$version/$rel" || fail "insmod $rel failed"
done

mkdir -p /mnt/lower /mnt/rw
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot /mnt/lower ||
  fail "mounting the host root failed"
mount -t tmpfs -o mode=755 tmpfs /mnt/rw || fail "tmpfs for the overlay failed"
mkdir -p /mnt/rw/upper /mnt/rw/work
mount -t overlay overlay -o lowerdir=/mnt/lower,upperdir=/mnt/rw/upper,workdir=/mnt/rw/work /newroot ||
  fail "overlay on the host root failed"

for share in ctl out; do
  mkdir -p "/newroot/vorlane-$share"
  mount -t 9p -o trans=virtio,version=9p2000.L,cache=none,msize=512000 "vorlane$share" "/newroot/vorlane-$share" ||
    fail "mounting the $share share failed"
done
[ -f /newroot/vorlane-ctl/stage2.sh ] || fail "no second stage in the control share"

for fs in proc sys dev; do
  mount --move "/$fs" "/newroot/$fs" || fail "moving /$fs failed"
done
exec switch_root /newroot /bin/bash /vorlane-ctl/stage2.sh
fail "switch_root failed"
