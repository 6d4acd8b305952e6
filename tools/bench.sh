#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds the benchmarks into build-bench/
# (RelWithDebInfo) and runs them against the simulated controller,
# headless. Prints a table; options go to the benchmark (--help lists them).
# Another build folder: VORLANE_BENCH_BUILD=path tools/bench.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VORLANE_BENCH_BUILD:-$root/build-bench}"
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANE_TESTS=ON >/dev/null
# Only the benchmark and what it needs (the program itself among them).
cmake --build "$build" --target vorlane_bench -j"$(nproc)" >/dev/null
export QT_QPA_PLATFORM=offscreen
exec umockdev-wrapper "$build/bench/vorlane_bench" "$@"
