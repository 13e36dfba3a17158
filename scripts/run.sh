#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -x build/tessavon ]; then
  exec build/tessavon "$@"
fi
echo "Starting the headless command server on the demo database (the window is not built yet)."
exec build/tessavon-server "$@"
