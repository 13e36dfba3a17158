#!/usr/bin/env bash
# Installs what is missing, checks the committed layout of the C++ sources
# (scripts/check-layout.sh), builds, and runs every test: the back end's unit
# tests, the window's smoke tests and the check that the list of slow tests
# names tests (ctest), the front end's unit tests (Vitest), the end-to-end
# tests against the real back end (Playwright) and a short run of every fuzz
# target (scripts/fuzz.sh). Any failing step fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
status=0
scripts/check-layout.sh || status=1
scripts/build.sh
export GSETTINGS_BACKEND=memory
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)" || status=1
# The build step has installed the front end's packages with `npm ci`.
(cd frontend && npm test --silent) || status=1
(cd frontend && TESSAVON_SERVER=../build/tessavon-server TESSAVON_DIST=../build/frontend-dist npm run e2e --silent) || status=1
scripts/fuzz.sh || status=1
exit $status
