#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the back end's unit
# tests and the window's smoke tests (ctest), the front end's unit tests
# (Vitest), the end-to-end tests against the real back end (Playwright) and
# a short run of every fuzz target (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export GSETTINGS_BACKEND=memory
status=0
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)" || status=1
# The build step has installed the front end's packages with `npm ci`.
(cd frontend && npm test --silent) || status=1
(cd frontend && TESSAVON_SERVER=../build/tessavon-server TESSAVON_DIST=../build/frontend-dist npm run e2e --silent) || status=1
scripts/fuzz.sh || status=1
exit $status
