#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the product and the tests with AddressSanitizer and UBSan into
# build-sanitize/ and runs the whole test suite there. Any sanitizer report
# fails the test that produced it.
#
#   bash tools/sanitize.sh [ctest arguments...]
#
# JOBS sets the build parallelism (default: number of cores), TEST_JOBS the
# test parallelism (default 1: instrumented copies of the program start and
# end several times slower, and the single-instance test times its second
# copy).
# Tests labelled "sweep" (long fault sweeps) are left out unless
# SANITIZE_SWEEP=1; so are "system" (the real-kernel tier boots a virtual
# machine, minutes under software emulation), "packaging" (it checks the
# release package, which an instrumented build does not make) and "windows"
# (the Windows build under Wine, none of which is instrumented).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-sanitize"
jobs="${JOBS:-$(nproc)}"
test_jobs="${TEST_JOBS:-1}"

bash "$root/tools/install-deps.sh"

start=$(date +%s)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$jobs"
built=$(date +%s)

cd "$build"
skip='system|packaging|windows'
[ "${SANITIZE_SWEEP:-0}" = 1 ] || skip="sweep|$skip"
exclude=(-LE "^($skip)\$")
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$test_jobs" "${exclude[@]}" "$@" || status=$?
done_at=$(date +%s)

# A report that a test's own checks let through still counts: the runtimes
# print these headers whatever becomes of the process.
if grep -lE 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:' \
     Testing/Temporary/LastTest.log >/dev/null 2>&1; then
  echo "sanitize: sanitizer reports in Testing/Temporary/LastTest.log" >&2
  status=1
fi

echo "sanitize: build $((built - start)) s, tests $((done_at - built)) s"
exit $status
