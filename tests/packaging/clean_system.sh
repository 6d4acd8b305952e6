#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the package where nothing of its dependencies is present: a
# minimal Debian 12 root made by debootstrap. Proves that apt pulls in every
# library the program needs (ldd finds them all, for the program and for
# Qt's X11 platform plugin), that the program starts there far enough to
# draw its connect prompt on a virtual X server, that the window's class
# matches the desktop entry's StartupWMClass, and that the package purges
# cleanly.
#
#   clean_system.sh DEB_FILE [OUTPUT_DIR]
#
# OUTPUT_DIR receives the picture of the prompt, and on failure the logs of
# apt, Xvfb and the program.
#
# Needs root (debootstrap, chroot, mounts); exits 77 (skipped) otherwise.
#
# The bootstrapped root is cached as a tarball in VORLANE_CACHE_DIR
# (default /var/cache/vorlane), with apt's package lists and downloaded
# packages beside it, so later runs unpack it and download only what
# changed. The archive is the one this machine's apt uses (or debootstrap's
# default when none is configured for Debian 12).
#
# Xvfb and the tools that look at the window (xdotool, xprop, ImageMagick's
# import) run on the host; the program in the root reaches the X server
# through its socket, bind-mounted into the root's /tmp/.X11-unix.
# Installing them in the root would drag in X and font libraries the
# package must pull in by itself, and the test could no longer tell.
#
# Everything mounted or started lives in private mount and PID namespaces:
# when the run ends, however it ends, the kernel drops the mounts and kills
# what is left. A private IPC namespace too: the program's single-instance
# guard is System V shared memory, and a copy running elsewhere on the
# machine (another test) must not look like a second instance.
set -euo pipefail

readonly Suite=bookworm
readonly SkipCode=77
# What the connect prompt shows: its title and fixed size.
readonly PromptTitle='Velmar Kestrine Conroller Firmware Updater'
readonly PromptSize=400x300

deb="$(realpath "${1:?usage: clean_system.sh DEB_FILE [OUTPUT_DIR]}")"
out="${2:-}"
cache="${VORLANE_CACHE_DIR:-/var/cache/vorlane}"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the clean-system install needs root (debootstrap, chroot, mounts)"
  exit $SkipCode
fi
for tool in debootstrap unshare chroot Xvfb xrdb xdotool xprop import identify timeout flock; do
  command -v "$tool" >/dev/null || { echo "clean-system: $tool is not installed (tools/install-deps.sh)" >&2; exit 1; }
done

log() { printf '[%4d s] %s\n' "$SECONDS" "$*"; }

# The first Debian 12 archive this machine's apt is configured with:
# one-line entries in sources.list, deb822 stanzas in *.sources.
machine_mirror() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v suite="$Suite" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$Suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no" && uris != "") {
          split(uris, u, " "); print u[1]; found = 1 }
        types = suites = uris = enabled = "" }
      /^[ \t]*$/ { flush(); if (found) exit; next }
      /^#/ { next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0; else if (key == "suites") suites = $0
        else if (key == "uris") uris = $0; else if (key == "enabled") enabled = $0 }
      END { if (!found) flush() }' "$f"
  done
}
mirror="$(machine_mirror | head -n1)"

mkdir -p "$cache"
# One run at a time per machine: they share the cache.
exec 9>"$cache/clean-system.lock"
timeout 900 flock 9 || { echo "clean-system: another run held $cache/clean-system.lock for 15 min" >&2; exit 1; }

key="$(printf '%s %s %s' "$Suite" "$(dpkg --print-architecture)" "${mirror:-default}" | sha256sum | cut -c1-12)"
tarball="$cache/debian12-minbase-$key.tar"
mkdir -p "$cache/apt-lists-$key/partial" "$cache/apt-archives-$key/partial"

work="$(mktemp -d /var/tmp/vorlane-clean-system.XXXXXX)"
cleanup() {
  # Mounts and processes went with their namespaces; only files remain.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

if [ ! -f "$tarball" ]; then
  log "bootstrapping a minimal Debian 12 root from ${mirror:-the default archive of debootstrap} (cached in $tarball)"
  # debootstrap mounts /proc and /sys in the root while it works.
  timeout --kill-after=10 900 unshare --mount --pid --fork --kill-child \
    debootstrap --variant=minbase "$Suite" "$work/bootstrap" ${mirror:+"$mirror"} >"$work/debootstrap.log" 2>&1 || {
      tail -n 30 "$work/debootstrap.log" >&2
      echo "clean-system: debootstrap failed" >&2
      exit 1
    }
  # No services start inside the root.
  printf '#!/bin/sh\nexit 101\n' >"$work/bootstrap/usr/sbin/policy-rc.d"
  chmod 755 "$work/bootstrap/usr/sbin/policy-rc.d"
  rm -f "$work/bootstrap/var/cache/apt/archives"/*.deb
  timeout 300 tar -C "$work/bootstrap" -cf "$work/root.tar" .
  mv "$work/root.tar" "$tarball"
  rm -rf --one-file-system "$work/bootstrap"
  log "root cached"
fi

root="$work/root"
mkdir "$root" "$work/shots"

# The rest runs in its own mount and PID namespaces, the root unpacked in
# memory (a tmpfs gone with the namespace: nothing to delete afterwards).
export root work deb PromptTitle PromptSize cache key tarball
export elapsed=$SECONDS
status=0
timeout --kill-after=10 900 unshare --mount --pid --ipc --fork --kill-child --mount-proc bash -euo pipefail -c '
  SECONDS=$elapsed
  log() { printf "[%4d s] %s\n" "$SECONDS" "$*"; }
  in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

  mount -t tmpfs -o size=3g,mode=755 vorlane-clean-root "$root"
  timeout 300 tar -C "$root" -xf "$tarball"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  cp "$deb" "$root/tmp/"
  log "root unpacked"

  mount -t proc proc "$root/proc"
  mount --bind "$cache/apt-lists-$key" "$root/var/lib/apt/lists"
  mount --bind "$cache/apt-archives-$key" "$root/var/cache/apt/archives"

  in_root timeout 300 apt-get -q update >"$work/apt-update.log" 2>&1 ||
    { cat "$work/apt-update.log"; exit 1; }
  log "apt-get update done"
  # Recommends left out: what the program needs must be in Depends. The
  # root is thrown away afterwards, so dpkg need not sync every file.
  in_root timeout 600 sh -c "cd /tmp && apt-get install -y -q --no-install-recommends -o Dpkg::Options::=--force-unsafe-io ./vorlane_*.deb" >"$work/apt-install.log" 2>&1 ||
    { cat "$work/apt-install.log"; exit 1; }
  log "installed: $(grep -o "[0-9]* newly installed" "$work/apt-install.log" || true) packages"

  # Every library the program and the X11 platform plugin load, found.
  plugin="$(in_root sh -c "ls /usr/lib/*/qt5/plugins/platforms/libqxcb.so")"
  for elf in /usr/bin/vorlane "$plugin"; do
    in_root ldd "$elf" >"$work/ldd.txt" 2>&1 || { cat "$work/ldd.txt"; exit 1; }
    if grep -q "not found" "$work/ldd.txt"; then
      echo "clean-system: libraries missing for $elf:"; grep "not found" "$work/ldd.txt"; exit 1
    fi
  done
  log "ldd finds every library of the program and the xcb plugin"

  # The X server, on the host, with its socket bind-mounted into the root.
  mount -t tmpfs vorlane-x11 /tmp/.X11-unix 2>/dev/null || { mkdir -p /tmp/.X11-unix; mount -t tmpfs vorlane-x11 /tmp/.X11-unix; }
  chmod 1777 /tmp/.X11-unix
  mkdir -p "$root/tmp/.X11-unix"
  mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
  exec 8>"$work/display"
  # At 100 % as a desktop sets it (Xft.dpi); -noreset keeps that setting.
  Xvfb -displayfd 8 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "clean-system: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  echo "Xft.dpi: 96" | xrdb -merge || { echo "clean-system: xrdb could not set Xft.dpi"; exit 1; }

  # As nobody, as a user would, not as root.
  chroot --userspec=65534:65534 "$root" env -i PATH=/usr/bin:/bin HOME=/tmp DISPLAY="$DISPLAY" LC_ALL=C.UTF-8 \
    timeout 120 /usr/bin/vorlane >"$work/vorlane.log" 2>&1 &
  program=$!

  window=""
  for _ in $(seq 300); do
    window="$(xdotool search --onlyvisible --name "^${PromptTitle}\$" 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "clean-system: no window titled \"$PromptTitle\" within 30 s; the program said:"; cat "$work/vorlane.log"; exit 1
  fi
  log "connect prompt on screen after $SECONDS s in all"
  # Let it finish its first paint before the picture is taken.
  sleep 1
  import -window "$window" "$work/shots/connect-prompt.png"
  size="$(identify -format "%wx%h" "$work/shots/connect-prompt.png")"
  colours="$(identify -format "%k" "$work/shots/connect-prompt.png")"
  [ "$size" = "$PromptSize" ] || { echo "clean-system: the prompt is $size, not $PromptSize"; exit 1; }
  # A blank or unpainted window has one or two colours; the prompt has
  # its picture and text.
  [ "$colours" -gt 16 ] || { echo "clean-system: the prompt has only $colours colours: not drawn"; exit 1; }
  log "prompt drawn: $size, $colours colours"

  wm_class="$(xprop -id "$window" WM_CLASS | sed -n "s/.*= \"[^\"]*\", \"\([^\"]*\)\"$/\1/p")"
  desktop_class="$(sed -n "s/^StartupWMClass=//p" "$root"/usr/share/applications/*.desktop)"
  [ -n "$wm_class" ] && [ "$wm_class" = "$desktop_class" ] ||
    { echo "clean-system: window class \"$wm_class\", desktop entry StartupWMClass \"$desktop_class\""; exit 1; }
  log "window class $wm_class matches StartupWMClass"

  kill "$program" 2>/dev/null || true
  wait "$program" 2>/dev/null || true
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true

  in_root timeout 300 apt-get purge -y -q vorlane >"$work/apt-purge.log" 2>&1 || { cat "$work/apt-purge.log"; exit 1; }
  if [ -e "$root/usr/bin/vorlane" ] || [ -e "$root/usr/share/doc/vorlane" ]; then
    echo "clean-system: files left after purge"; exit 1
  fi
  log "purged"
  # Old versions in the shared download cache go once the archive drops them.
  in_root timeout 120 apt-get -q autoclean >/dev/null 2>&1 || true
' || status=$?

if [ -n "$out" ]; then
  mkdir -p "$out"
  rm -f "$out"/*.log
  [ -f "$work/shots/connect-prompt.png" ] && cp "$work/shots/connect-prompt.png" "$out/"
  [ $status -eq 0 ] || cp "$work"/*.log "$out/" 2>/dev/null || true
fi
if [ $status -ne 0 ]; then
  echo "clean-system: FAILED after $SECONDS s${out:+ (logs in $out)}" >&2
  exit $status
fi
log "clean-system install passed"
