#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the benchmarks into build-bench/
# (RelWithDebInfo) and runs them against the simulated controller,
# headless. Prints a table; options go to the benchmark (--help lists them).
# Another build folder: VORLANE_BENCH_BUILD=path tools/bench.sh
#   tools/bench.sh --only realstack [--runs N]
# instead boots the guest (tools/vm/guest.sh, software emulation, about a
# minute) and times the update run there on the kernel's USB stack.
#   tools/bench.sh --only wine [--runs N] [--starts N] [--cold N] [--only update|start]
# instead times vorlane.exe under Wine (the Windows build first: about two
# minutes once its Qt is cached, half an hour before); not in the default
# run because it needs that build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLANE_BENCH_BUILD:-$root/build-bench}"
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_TESTS=ON >/dev/null
if [ "${1:-}" = "--only" ] && [ "${2:-}" = "realstack" ]; then
  shift 2
  cmake --build "$build" --target vorlane_bench_realstack -j"$(nproc)" >/dev/null
  out="$build/bench-realstack"
  rm -rf "$out"
  cd "$build"
  rc=0
  bash "$root/tools/vm/guest.sh" --out "$out" --build "$build" --quiet --env QT_QPA_PLATFORM=offscreen -- \
    bash -c '"$0" "$@" >"$VORLANE_GUEST_OUT/table.txt" 2>"$VORLANE_GUEST_OUT/problems.txt"' \
    "$build/bench/vorlane_bench_realstack" "$@" || rc=$?
  cat "$out/table.txt" 2>/dev/null || true
  cat "$out/problems.txt" >&2 2>/dev/null || true
  exit "$rc"
fi
if [ "${1:-}" = "--only" ] && [ "${2:-}" = "wine" ]; then
  shift 2
  bash "$root/tools/windows/build.sh" >/dev/null
  cmake --build "$build" --target vorlane_bench_wine -j"$(nproc)" >/dev/null
  # What the Windows programs load from the cross build and the compiler.
  export VORLANE_WINDOWS_BUILD="${VORLANE_WINDOWS_BUILD:-$root/build-windows}"
  runtime=()
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    runtime+=("$(realpath "$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name="$dll")")")")
  done
  VORLANE_MINGW_RUNTIME="$(IFS=:; echo "${runtime[*]}")"
  export VORLANE_MINGW_RUNTIME
  export QT_QPA_PLATFORM=offscreen
  exec umockdev-wrapper "$build/bench/vorlane_bench_wine" --pictures "$build/bench-wine" "$@"
fi
# Only the benchmark and what it needs (the program itself among them).
cmake --build "$build" --target vorlane_bench -j"$(nproc)" >/dev/null
export QT_QPA_PLATFORM=offscreen
exec umockdev-wrapper "$build/bench/vorlane_bench" "$@"
