#!/usr/bin/env bash
# Sets everything up and starts the updater.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/build.sh"
exec "$root/build/app/vorlane" "$@"
