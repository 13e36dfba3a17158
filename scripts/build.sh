#!/usr/bin/env bash
# Configures and builds everything into build/ (the front end included, once
# it exists). Assumes the packages of install-deps.sh are present.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
