#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets everything up and starts the updater. Without a display there is
# nothing to show it on: then it runs the demo, which walks the wizard
# against a simulated controller and photographs every step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the demo with a simulated controller instead."
  exec bash "$root/tools/demo.sh"
fi
bash "$root/tools/build.sh"
exec "$root/build/app/vorlane" "$@"
