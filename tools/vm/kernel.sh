#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fetches Debian's own kernel package and unpacks it into the build tree (it
# is never installed on this machine), then builds the small busybox
# initramfs that mounts this machine's root inside the guest.
#   tools/vm/kernel.sh BUILD_DIR
# Prints the folder it prepared: vmlinuz, initramfs.cpio.gz, modules/VERSION.
# Everything is reused when already there.
set -euo pipefail

build="${1:?usage: kernel.sh BUILD_DIR}"
vm="$build/vm"
mkdir -p "$vm"
vm="$(cd "$vm" && pwd)"

say() { echo "kernel.sh: $*" >&2; }
die() { say "$*"; exit 1; }

# The modules the initramfs needs to reach the host's root over virtio 9p and
# lay the overlay on it, and the virtio entropy source (without it the
# kernel's random pool takes half a minute to fill under software
# emulation, and whatever asks for random bytes waits); what they depend on
# comes along.
InitramfsModules=(virtio_pci virtio-rng 9pnet_virtio 9p overlay)

# The exact package the metapackage points at: a pattern would download every
# kernel version in the archive.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n1
}

pkg="$(kernel_package)"
if [ -z "$pkg" ]; then
  # Fresh machine: no package lists yet.
  apt-get -o DPkg::Lock::Timeout=600 update -q >&2 || true
  pkg="$(kernel_package)"
fi
if [ -z "$pkg" ]; then
  # Offline: fall back to a kernel unpacked earlier.
  existing="$(ls -d "$vm"/linux-image-*-amd64 2>/dev/null | tail -n1 || true)"
  [ -n "$existing" ] || die "cannot tell which kernel package linux-image-amd64 depends on"
  pkg="$(basename "$existing")"
  say "using the kernel unpacked earlier: $pkg"
fi

kdir="$vm/$pkg"
version="${pkg#linux-image-}"
if [ ! -e "$kdir/.unpacked" ]; then
  deb="$(ls "$vm/${pkg}"_*.deb 2>/dev/null | head -n1 || true)"
  if [ -z "$deb" ]; then
    say "downloading $pkg"
    (cd "$vm" && apt-get -q download "$pkg" >&2) || die "apt-get download $pkg failed"
    deb="$(ls "$vm/${pkg}"_*.deb | head -n1)"
  fi
  rm -rf "$kdir"
  mkdir -p "$kdir"
  dpkg-deb -x "$deb" "$kdir"
  [ -d "$kdir/lib/modules/$version" ] || die "no lib/modules/$version in $deb"
  # The whole tree's index, so modprobe works in the guest.
  depmod -b "$kdir" "$version"
  touch "$kdir/.unpacked"
  rm -f "$deb"
fi

kernel="$kdir/boot/vmlinuz-$version"
[ -f "$kernel" ] || die "no kernel image at $kernel"
ln -sfn "$kernel" "$vm/vmlinuz"
ln -sfn "$kdir/lib/modules/$version" "$vm/modules"

initrd="$vm/initramfs.cpio.gz"
init_src="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/initramfs-init.sh"
if [ ! -f "$initrd" ] || [ "$init_src" -nt "$initrd" ] || [ "${BASH_SOURCE[0]}" -nt "$initrd" ] || [ "$kdir/.unpacked" -nt "$initrd" ]; then
  busybox="$(command -v busybox || true)"
  [ -n "$busybox" ] || die "busybox is missing (package busybox-static)"
  stage="$(mktemp -d "$vm/initramfs.XXXXXX")"
  trap 'rm -rf "$stage"' EXIT
  mkdir -p "$stage"/{bin,dev,proc,sys,mnt,newroot} "$stage/lib/modules/$version"
  cp "$busybox" "$stage/bin/busybox"
  ln -s busybox "$stage/bin/sh"
  # modules.dep lists a module's dependencies last-needed first.
  moddir="$kdir/lib/modules/$version"
  for m in "${InitramfsModules[@]}"; do
    line="$(grep -E "/$m\.ko[^:]*:" "$moddir/modules.dep" | head -n1)"
    [ -n "$line" ] || die "module $m not found in $pkg"
    read -r -a deps <<< "${line#*:}"
    for ((i = ${#deps[@]} - 1; i >= -1; i--)); do
      if [ "$i" -ge 0 ]; then rel="${deps[$i]}"; else rel="${line%%:*}"; fi
      grep -qxF "$rel" "$stage/lib/modules/$version/load-order" 2>/dev/null && continue
      mkdir -p "$stage/lib/modules/$version/$(dirname "$rel")"
      cp "$moddir/$rel" "$stage/lib/modules/$version/$rel"
      echo "$rel" >> "$stage/lib/modules/$version/load-order"
    done
  done
  "$busybox" depmod -b "$stage" "$version"
  cp "$init_src" "$stage/init"
  chmod 755 "$stage/init"
  (cd "$stage" && find . -mindepth 1 | "$busybox" cpio -o -H newc 2>/dev/null) | gzip -1 > "$initrd.tmp"
  mv "$initrd.tmp" "$initrd"
fi
echo "$vm"
