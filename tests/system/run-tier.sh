#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The system tier: ONE guest on Debian's kernel runs every system test
# program (run-in-guest.sh), then the report comes back here and is printed.
# Fails, naming the failed cases, when anything failed, and says so when the
# guest did not boot or no report came back.
#
#   run-tier.sh BUILD_DIR RESULTS_DIR
# The results (report.tsv, logs/, a folder per program with its pictures,
# the guest's console and kernel log) stay in RESULTS_DIR.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:?usage: run-tier.sh BUILD_DIR RESULTS_DIR}" && pwd)"
results="${2:?usage: run-tier.sh BUILD_DIR RESULTS_DIR}"
# Below the CTest time-out, so that a stuck guest is reported by us.
GuestLimitS=780

rm -rf "$results"
mkdir -p "$results"
list="$build/tests/system/programs.list"
[ -s "$list" ] || { echo "system tier: no program list at $list (not built?)"; exit 1; }

start=$SECONDS
cd "$build"
bash "$root/tools/vm/guest.sh" --out "$results" --build "$build" --timeout "$GuestLimitS" -- \
  bash "$here/run-in-guest.sh" "$list"
rc=$?
echo "system tier: the guest ran $((SECONDS - start)) s in all (software emulation)"

report="$results/report.tsv"
if [ "$rc" -eq 125 ]; then
  echo "system tier FAILED: the guest machine failed (see above); results in $results"
  exit 1
fi
if [ ! -s "$report" ]; then
  echo "system tier FAILED: no report (guest exit code $rc); results in $results"
  exit 1
fi

echo
awk -F'\t' '{ printf "%-4s %7s s  %s%s\n", $2, $3, $1, ($4 == "" ? "" : "  (" $4 ")") }' "$report"
total=$(wc -l < "$report")
failed=$(awk -F'\t' '$2 != "pass" { print $1 }' "$report")
echo
if [ -n "$failed" ]; then
  echo "system tier FAILED: $(echo "$failed" | wc -l) of $total cases:" $failed
  echo "results in $results"
  exit 1
fi
if [ "$rc" -ne 0 ]; then
  echo "system tier FAILED: the runner in the guest ended with exit code $rc"
  exit 1
fi
echo "system tier passed: $total cases; results in $results"
