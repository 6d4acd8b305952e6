#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/install-rules.sh against a made-up system root with a udevadm and a
# sudo that only log what they are asked: already in force (an earlier run,
# the package), an older local copy, udev not running, root, a user whom
# sudo lets in and one whom it refuses. The machine's own /etc is never
# touched. Run as root, the user cases run as nobody.
#   install_rules_test.sh SOURCE_DIR
set -uo pipefail

src="${1:?usage: install_rules_test.sh SOURCE_DIR}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 0755 "$work"
failures=0

fail() { echo "FAIL $case: $*"; failures=$((failures + 1)); }

# One case: a fresh root with the script and rules of its own (so that nobody
# can read them), and the calls of the fake programs logged in order.
setup() {
  case="$1"
  t="$work/$case"
  mkdir -p "$t/tree/tools" "$t/tree/packaging" "$t/sys"
  cp "$src/tools/install-rules.sh" "$t/tree/tools/"
  cp "$src/packaging/70-vorlane.rules" "$t/tree/packaging/"
  rules="$t/tree/packaging/70-vorlane.rules"
  calls="$t/calls"
  : > "$calls"
  cat > "$t/udevadm" <<EOS
#!/bin/sh
echo "udevadm \$*" >> "$calls"
EOS
  cat > "$t/sudo-yes" <<EOS
#!/bin/sh
echo "sudo" >> "$calls"
exec "\$@"
EOS
  cat > "$t/sudo-no" <<EOS
#!/bin/sh
echo "sudo" >> "$calls"
echo "sudo: a password is required" >&2
exit 1
EOS
  chmod 0755 "$t/udevadm" "$t/sudo-yes" "$t/sudo-no"
}
udev_running() {
  mkdir -p "$t/sys/run/udev"
  python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$t/sys/run/udev/control"
}
place() { mkdir -p "$t/sys/$1" && cp "$2" "$t/sys/$1/70-vorlane.rules"; }
# run AS SUDO: the script's output in $t/out, its exit code in $rc.
run() {
  local as="$1" sudo="$2" prefix=()
  if [ "$as" = user ] && [ "$(id -u)" -eq 0 ]; then
    chmod -R a+rwX "$t"
    prefix=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  "${prefix[@]}" bash "$t/tree/tools/install-rules.sh" --root "$t/sys" --udevadm "$t/udevadm" --sudo "$t/$sudo" > "$t/out" 2>&1
  rc=$?
  # A user is what the script must believe it is.
  if [ "$as" = user ] && [ "${#prefix[@]}" -eq 0 ] && [ "$(id -u)" -eq 0 ]; then fail "not run as a user"; fi
}
as_root() { [ "$(id -u)" -eq 0 ] || { echo "skip $case: needs root"; return 1; }; }

expect_rc() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1; output: $(cat "$t/out")"; }
expect_lines() { [ "$(wc -l < "$t/out")" -eq "$1" ] || fail "$(wc -l < "$t/out") lines of output, expected $1: $(cat "$t/out")"; }
expect_calls() {
  local want="$1"
  [ "$(cat "$calls")" = "$want" ] || fail "calls were [$(tr '\n' ';' < "$calls")], expected [$(echo "$want" | tr '\n' ';')]"
}
expect_installed() {
  cmp -s "$rules" "$t/sys/etc/udev/rules.d/70-vorlane.rules" || fail "rules not installed in etc/udev/rules.d"
}
expect_not_installed() {
  [ ! -e "$t/sys/etc/udev/rules.d/70-vorlane.rules" ] || fail "rules installed"
}
expect_said() { grep -qF -- "$1" "$t/out" || fail "output lacks \"$1\": $(cat "$t/out")"; }
Reload="udevadm control --reload
udevadm trigger --action=change --subsystem-match=usb --subsystem-match=hidraw
udevadm settle --timeout=10"
later() { echo "sudo bash $t/tree/tools/install-rules.sh"; }

# Already in force: nothing at all, for root and user alike.
for where in etc/udev/rules.d lib/udev/rules.d usr/lib/udev/rules.d; do
  for as in root user; do
    setup "in-force-${where%%/*}-$as"
    udev_running
    place "$where" "$rules"
    run "$as" sudo-yes
    expect_rc 0; expect_lines 0; expect_calls ""
  done
done

# An older local copy hides the package's identical one: replaced.
setup older-local-copy
if as_root; then
  udev_running
  place lib/udev/rules.d "$rules"
  echo "# an older version" > "$t/old.rules"
  place etc/udev/rules.d "$t/old.rules"
  run root sudo-no
  expect_rc 0; expect_installed; expect_calls "$Reload"
fi

# Root, first run: installed, udev reloaded and the devices re-triggered; the
# second run does nothing.
setup root-first-run
if as_root; then
  udev_running
  run root sudo-no
  expect_rc 0; expect_lines 1; expect_said "/etc/udev/rules.d"; expect_installed; expect_calls "$Reload"
  : > "$calls"
  run root sudo-no
  expect_rc 0; expect_lines 0; expect_calls ""
fi

# A user whom sudo lets in: one line saying what and why, before sudo asks.
setup user-sudo-granted
udev_running
run user sudo-yes
expect_rc 0; expect_lines 1; expect_said "through sudo"; expect_said "without root"; expect_installed
expect_calls "sudo
$Reload"

# A user whom sudo refuses: the line before, one line after with the
# command for later; nothing installed, udev untouched.
setup user-sudo-refused
udev_running
run user sudo-no
expect_rc 1; expect_said "$(later)"; expect_not_installed; expect_calls "sudo"
[ "$(grep -vc '^sudo:' "$t/out")" -eq 2 ] || fail "expected two lines of its own: $(cat "$t/out")"

# udev not running (a container): one line with the command, no sudo asked.
for as in root user; do
  setup "no-udev-$as"
  run "$as" sudo-yes
  expect_rc 1; expect_lines 1; expect_said "udev is not running"; expect_said "$(later)"
  expect_not_installed; expect_calls ""
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed checks"
  exit 1
fi
echo "all cases passed"
