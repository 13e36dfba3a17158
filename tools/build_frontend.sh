#!/usr/bin/env bash
# build_frontend.sh FRONTEND_DIR OUT_DIR STAMP
# Installs the front end's packages when they are missing or older than its
# lock file, builds it into OUT_DIR (fresh each time, so no stale assets get
# embedded) and touches STAMP.
set -euo pipefail
src=$1
out=$2
stamp=$3
command -v npm >/dev/null || { echo "build_frontend: npm is needed to build the front end" >&2; exit 1; }
cd "$src"
if [ ! -d node_modules ] || [ ! -e node_modules/.package-lock.json ] ||
   [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
rm -rf "$out"
# Both names of the output setting are understood by the front end.
OUT="$out" TESSAVON_FRONTEND_OUT="$out" npm run build --silent
if [ ! -f "$out/index.html" ]; then
  echo "build_frontend: npm run build wrote no $out/index.html" >&2
  exit 1
fi
touch "$stamp"
