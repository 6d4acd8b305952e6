#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Sets everything up and starts the updater. On a display that includes the
# udev rules that let this user open the controller (tools/install-rules.sh;
# it says why before sudo asks, and the updater starts whatever it answers).
# Without a display there is nothing to show it on: then it runs the demo,
# which walks the wizard against a simulated controller and photographs
# every step.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running the demo with a simulated controller instead."
  exec bash "$root/tools/demo.sh"
fi
bash "$root/tools/build.sh"
bash "$root/tools/install-rules.sh" || true
exec "$root/build/app/vorlane" "$@"
