#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Boots Debian's kernel under QEMU (software emulation: KVM hangs on these
# machines) on this machine's own root, read-only with a tmpfs overlay, and
# runs ONE command in it as root, in the same working directory. The guest
# has its own /tmp and /run; the checkout, the build tree and the working
# directory are bound back at their own paths when they live there. Inside,
# before the command: proc, sys, dev, tmp and run mounted, the kernel's
# modules at /lib/modules/$(uname -r), vhci-hcd, usbhid and hid-generic
# loaded, systemd-udevd running with packaging/70-vorlane.rules, udev
# triggered and settled.
#
#   tools/vm/guest.sh --out DIR [options] -- COMMAND [ARG...]
#     --out DIR          host folder for results, seen in the guest at the
#                        path in $VORLANE_GUEST_OUT
#     --build DIR        build tree holding vm/ (default: build/)
#     --timeout S        overall limit, boot included (default 300)
#     --boot-timeout S   limit for the guest to become ready (default 150)
#     --env NAME=VALUE   set in the command's environment (repeatable)
#     --quiet            show the console only when something fails
#
# The guest's console and kernel log end up in DIR as guest-console.log and
# guest-kernel.log. Exit code: the command's own; 125 when the guest machine itself failed
# (did not boot, timed out, ended without an exit code), with the step named
# and the tail of the console log.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
here="$root/tools/vm"
GuestOut=/vorlane-out
MachineFailed=125
# Drivers udev would load for the emulated PC's own hardware: nothing here
# uses them, and each costs seconds under software emulation.
NotNeeded=floppy,ata_piix,ata_generic,pata_acpi,kvm,kvm_amd,kvm_intel,ccp,pcspkr,psmouse,i2c_piix4,powernow_k8,acpi_cpufreq

out="" build="$root/build" timeout=300 boot_timeout=150 quiet=0
envs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --boot-timeout) boot_timeout="$2"; shift 2 ;;
    --env) envs+=("$2"); shift 2 ;;
    --quiet) quiet=1; shift ;;
    --) shift; break ;;
    *) echo "guest.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$out" ] && [ $# -gt 0 ] || { awk 'NR > 2 && /^#/ { sub(/^# ?/, ""); print; next } NR > 2 { exit }' "$0" >&2; exit 2; }
mkdir -p "$out"
out="$(cd "$out" && pwd)"
build="$(cd "$build" && pwd)"

vm="$(bash "$here/kernel.sh" "$build")" || { echo "guest.sh: guest did not boot: preparing the kernel failed" >&2; exit $MachineFailed; }

ctl="$(mktemp -d /tmp/vorlane-guest.XXXXXX)"
log="$ctl/console.log"
qemu_pid="" tail_pid=""
cleanup() {
  [ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null || true
  if [ -n "$qemu_pid" ] && kill -0 "$qemu_pid" 2>/dev/null; then
    kill "$qemu_pid" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$qemu_pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$qemu_pid" 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  [ -s "$log" ] && cp "$log" "$out/guest-console.log"
  rm -rf "$ctl"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

{
  echo "export HOME=/root LANG=C.UTF-8 VORLANE_GUEST_OUT=$GuestOut"
  for e in ${envs[@]+"${envs[@]}"}; do printf 'export %q\n' "$e"; done
  printf 'VORLANE_GUEST_CWD=%q\n' "$PWD"
  printf 'VORLANE_GUEST_MODULES=%q\n' "$(readlink -f "$vm/modules")"
  printf 'VORLANE_GUEST_RULES=%q\n' "$root/packaging/70-vorlane.rules"
  printf 'VORLANE_GUEST_COMMAND=('; printf '%q ' "$@"; printf ')\n'
  # What the command reaches of this machine, wherever the checkout is.
  printf 'VORLANE_GUEST_PATHS=('; printf '%q ' "$root" "$build" "$PWD" "$(readlink -f "$vm")"; printf ')\n'
} > "$ctl/job"
cp "$here/guest-stage2.sh" "$ctl/stage2.sh"
: > "$log"

# QEMU's option syntax takes ",," for a comma in a path.
share() { echo "local,path=${1//,/,,},mount_tag=$2,security_model=none,multidevs=remap$3"; }
qemu-system-x86_64 \
  -accel tcg,thread=multi -smp 2 -m 2048 \
  -nodefaults -display none -monitor none -no-reboot \
  -serial "file:$log" \
  -kernel "$vm/vmlinuz" -initrd "$vm/initramfs.cpio.gz" \
  -device virtio-rng-pci \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 modprobe.blacklist=$NotNeeded" \
  -virtfs "$(share / hostroot ,readonly=on)" \
  -virtfs "$(share "$ctl" vorlanectl "")" \
  -virtfs "$(share "$out" vorlaneout "")" \
  </dev/null >"$ctl/qemu.log" 2>&1 &
qemu_pid=$!
if [ "$quiet" -eq 0 ]; then
  tail -n +1 -f --pid="$qemu_pid" "$log" &
  tail_pid=$!
fi

machine_failed() {
  echo "guest.sh: $*" >&2
  if [ "$quiet" -eq 1 ] || [ ! -s "$log" ]; then
    echo "--- console (last lines) ---" >&2
    tail -n 30 "$log" >&2
    [ -s "$ctl/qemu.log" ] && { echo "--- qemu ---" >&2; tail -n 10 "$ctl/qemu.log" >&2; }
  fi
  exit $MachineFailed
}

start=$SECONDS
booted_at=""
while kill -0 "$qemu_pid" 2>/dev/null; do
  [ -f "$ctl/rc" ] && break
  elapsed=$((SECONDS - start))
  if [ -z "$booted_at" ]; then
    if [ -f "$ctl/booted" ]; then
      booted_at=$elapsed
    elif [ "$elapsed" -ge "$boot_timeout" ]; then
      machine_failed "guest did not boot: not ready after $boot_timeout s"
    fi
  fi
  if [ "$elapsed" -ge "$timeout" ]; then
    machine_failed "guest command timed out after $((elapsed - ${booted_at:-0})) s (the guest took ${booted_at:-?} s to boot; overall limit $timeout s)"
  fi
  sleep 0.25
done
# QEMU ends by itself once the guest powers off.
for _ in $(seq 40); do kill -0 "$qemu_pid" 2>/dev/null || break; sleep 0.25; done

if [ -f "$ctl/rc" ]; then
  rc="$(cat "$ctl/rc")"
  [ "$quiet" -eq 0 ] || [ "$rc" -eq 0 ] || tail -n 30 "$log" >&2
  exit "$rc"
fi
if [ -f "$ctl/failed" ]; then
  machine_failed "guest did not boot: $(cat "$ctl/failed")"
fi
if [ -f "$ctl/booted" ]; then
  machine_failed "guest ended without the command's exit code"
fi
machine_failed "guest did not boot: QEMU ended after $((SECONDS - start)) s"
