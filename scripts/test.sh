#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export GSETTINGS_BACKEND=memory
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)"
