#!/usr/bin/env bash
# Configures and builds everything into build/: the back end, the front end
# (npm ci + vite, embedded into both programs), the desktop program, the
# command server and the tests. Assumes the packages of install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
