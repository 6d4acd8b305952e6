#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds as needed, then runs the updater against a simulated controller.
# With a display you click through the wizard yourself; without one the
# wizard is walked on a virtual X server and every step photographed into
# build/demo-screenshots/.
#   bash tools/demo.sh [--drive] [--screenshots folder]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/build.sh"
demo="$root/build/tools/demo/vorlane_demo"
if [ ! -x "$demo" ]; then
  echo "The demo uses the tests' simulated controller: configure build/ with -DVORLANE_TESTS=ON." >&2
  exit 1
fi
exec "$demo" "$@"
