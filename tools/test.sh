#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets everything up and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/build.sh"
# The Windows program, its device-free tests, zip and installer, which the
# tests labelled windows run under Wine. The first run on a machine builds
# Qt for Windows into /var/cache/vorlane/windows; later runs take seconds.
bash "$root/tools/windows/build.sh"
cd "$root/build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)" "$@"
