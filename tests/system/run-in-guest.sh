#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs inside the guest (see tools/vm/guest.sh): every system test program
# in turn, and keeps the machine-readable report of the tier.
#
#   run-in-guest.sh PROGRAM_LIST
#
# How a program plugs in:
# - It is an ordinary executable of the build tree (QtTest or plain),
#   registered in tests/system/CMakeLists.txt with
#   vorlane_add_system_program(NAME SOURCES ... [LIBS ...] [TIMEOUT s]).
#   That writes build/tests/system/programs.list, one "TIMEOUT xserver|- PATH"
#   a line, which is the list read here, in order. With XSERVER the program
#   runs under xvfb-run: a virtual X server of its own, DISPLAY set.
# - It runs as root with udevd up, vhci-hcd, usbhid and hid-generic loaded,
#   QT_QPA_PLATFORM=offscreen, its working directory the build tree, and:
#     VORLANE_SYSTEM_REPORT     the report; append one line per case:
#                               NAME<TAB>pass|fail<TAB>SECONDS<TAB>MESSAGE
#                               (tests/system/support/systemreport.h does it)
#     VORLANE_SYSTEM_ARTIFACTS  a folder of its own for logs and screenshots
#   Its standard output and error go to logs/NAME.log in the results.
# - A program that exits non-zero without reporting a failed case, writes
#   no line at all, or outlives its TIMEOUT gets a failed line here.
set -uo pipefail

list="${1:?usage: run-in-guest.sh PROGRAM_LIST}"
out="${VORLANE_GUEST_OUT:?not in the guest}"
report="$out/report.tsv"
mkdir -p "$out/logs"
: > "$report"

export QT_QPA_PLATFORM=offscreen
export VORLANE_SYSTEM_REPORT="$report"

failed_lines() { awk -F'\t' '$2 != "pass"' "$report" | wc -l; }
tab=$'\t'

while read -r limit xserver program; do
  [ -n "$program" ] || continue
  name="$(basename "$program")"
  export VORLANE_SYSTEM_ARTIFACTS="$out/$name"
  mkdir -p "$VORLANE_SYSTEM_ARTIFACTS"
  lines_before=$(wc -l < "$report")
  fails_before=$(failed_lines)
  echo "system tier: $name (limit ${limit:-120} s)"
  start=$(date +%s.%N)
  wrapper=()
  # At 100 % as a desktop sets it (Xft.dpi, kept by -noreset): Xvfb's own
  # 100 dpi would scale every window by 1.04.
  [ "$xserver" = xserver ] && wrapper=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset"
                                       sh -c 'echo "Xft.dpi: 96" | xrdb -merge && exec "$0" "$@"')
  timeout -k 5 "${limit:-120}" ${wrapper[@]+"${wrapper[@]}"} "$program" > "$out/logs/$name.log" 2>&1
  rc=$?
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  lines=$(( $(wc -l < "$report") - lines_before ))
  fails=$(( $(failed_lines) - fails_before ))
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "$name${tab}fail${tab}$seconds${tab}timed out after ${limit:-120} s (logs/$name.log)" >> "$report"
  elif [ "$rc" -ne 0 ] && [ "$fails" -eq 0 ]; then
    echo "$name${tab}fail${tab}$seconds${tab}exit code $rc without a failed case (logs/$name.log)" >> "$report"
  elif [ "$lines" -eq 0 ]; then
    echo "$name${tab}fail${tab}$seconds${tab}reported no case (logs/$name.log)" >> "$report"
  fi
  echo "system tier: $name ended with exit code $rc after $seconds s"
done < "$list"
