#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, ASan and UBSan) into build-fuzz/ and
# runs each for a bounded time over a copy of its seed corpus in
# fuzz/corpus/. Fails if any target crashes, leaks, times out or breaks one
# of its checks; the input that did it is left in build-fuzz/fuzz-run/.
#
#   bash tools/fuzz.sh [target...]
#
# FUZZ_SECONDS: time per target (default 30). JOBS: build parallelism.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${FUZZ_SECONDS:-30}"
jobs="${JOBS:-$(nproc)}"

# Target and the longest input it is given. Report descriptors go well past
# the kernel's 4096 bytes; the others past the buffers the program uses.
targets=(
  report_descriptor:16384
  chip_answer:1024
  version_report:64
  model_candidate:1024
)
if [ $# -gt 0 ]; then
  wanted=("$@")
  chosen=()
  for entry in "${targets[@]}"; do
    for w in "${wanted[@]}"; do [ "${entry%%:*}" = "$w" ] && chosen+=("$entry"); done
  done
  [ ${#chosen[@]} -eq ${#wanted[@]} ] || { echo "fuzz: unknown target in: $*" >&2; exit 2; }
  targets=("${chosen[@]}")
fi

bash "$root/tools/install-deps.sh"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DVORLANE_FUZZ=ON -DVORLANE_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_targets

status=0
summary=()
for entry in "${targets[@]}"; do
  name="${entry%%:*}"
  max_len="${entry##*:}"
  work="$build/fuzz-run/$name"
  rm -rf "$work"
  mkdir -p "$work/artifacts"
  cp -r "$root/fuzz/corpus/$name" "$work/corpus"
  seeds=$(find "$work/corpus" -type f | wc -l)

  rc=0
  "$build/fuzz/fuzz_$name" "$work/corpus" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
    >"$work/log" 2>&1 || rc=$?

  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n1)
  corpus=$(find "$work/corpus" -type f | wc -l)
  if [ $rc -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $rc)"
    status=1
    echo "fuzz: $name failed, last lines of $work/log:" >&2
    tail -n 40 "$work/log" >&2
    ls "$work/artifacts" >&2
  fi
  summary+=("$(printf '%-18s %12s executions  corpus %4d -> %-5d %s' \
    "$name" "${execs:-?}" "$seeds" "$corpus" "$result")")
done

echo
echo "fuzz: ${seconds} s per target"
printf '%s\n' "${summary[@]}"
exit $status
