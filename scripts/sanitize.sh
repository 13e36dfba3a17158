#!/usr/bin/env bash
# Builds everything with sanitizers into a build folder of its own and runs
# one set of tests there (by hand; CI does not run these):
#
#   scripts/sanitize.sh address unit     AddressSanitizer and UndefinedBehaviorSanitizer, build-asan/
#   scripts/sanitize.sh address e2e
#   scripts/sanitize.sh address window
#   scripts/sanitize.sh thread unit      ThreadSanitizer, build-tsan/
#   scripts/sanitize.sh thread e2e
#   scripts/sanitize.sh thread window
#
# `unit` is every unit test, fast and slow, with the check of the slow list;
# `e2e` the front end's end-to-end tests against the sanitized
# build-*/tessavon-server and build-*/frontend-dist; `window` the window
# tests against the sanitized desktop program. Further arguments go to ctest
# (unit, window), e.g. `-R Sync`.
#
# A finding ends the process that made it (halt_on_error, no recovery from
# undefined behaviour, leaks checked at exit). Every sanitized process, the
# test's own and each program a test starts, writes its reports into
# build-*/sanitizer-reports/{set}/; any report there fails the run, even one
# from a child whose end no test looked at, and is printed. ThreadSanitizer
# reads its suppressions from tests/tsan.supp, LeakSanitizer those of the
# window's uninstrumented libraries from tests/lsan.supp.
#
# The build and the tests run at a lower priority and with few jobs
# (TESSAVON_JOBS, default 3), as the machine is usually shared.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() {
  echo "usage: scripts/sanitize.sh address|thread unit|e2e|window [ctest arguments…]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
sanitizer=$1
set_name=$2
shift 2
case "$sanitizer" in
  address) build="build-asan" ;;
  thread) build="build-tsan" ;;
  *) usage ;;
esac
case "$set_name" in
  unit | e2e | window) ;;
  *) usage ;;
esac
[ "$set_name" = e2e ] && [ $# -gt 0 ] && usage
jobs=${TESSAVON_JOBS:-3}

nice -n 10 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVON_SANITIZE="$sanitizer" >/dev/null
nice -n 10 cmake --build "$build" -j "$jobs"

reports="$root/$build/sanitizer-reports/$set_name"
rm -rf "$reports"
mkdir -p "$reports"
case "$sanitizer" in
  address)
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:check_initialization_order=1:log_path=$reports/asan"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
    export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
    # The window's libraries are built without frame pointers, where the
    # fast unwinder stops: a block allocated through them would be reported
    # with its stack cut short, and a suppression could not tell whose it is.
    [ "$set_name" = window ] && ASAN_OPTIONS="$ASAN_OPTIONS:fast_unwind_on_malloc=0"
    ;;
  thread)
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp:log_path=$reports/tsan"
    ;;
esac
export GSETTINGS_BACKEND=memory

status=0
SECONDS=0
case "$set_name" in
  unit)
    nice -n 10 ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$jobs" -LE window "$@" || status=1
    ;;
  window)
    nice -n 10 ctest --test-dir "$build" --output-on-failure --timeout 900 -L window "$@" || status=1
    ;;
  e2e)
    (cd frontend && TESSAVON_SERVER="../$build/tessavon-server" TESSAVON_DIST="../$build/frontend-dist" \
      TESSAVON_E2E_TIME_LIMIT=3600 TESSAVON_E2E_START_SECONDS=120 nice -n 10 npm run e2e --silent) || status=1
    ;;
esac
echo "sanitize.sh $sanitizer $set_name: tests took ${SECONDS} s"

found=("$reports"/*)
if [ -e "${found[0]}" ]; then
  echo "sanitize.sh: ${#found[@]} sanitizer report(s) in $reports:" >&2
  for report in "${found[@]}"; do
    echo "---- $report" >&2
    cat "$report" >&2
  done
  status=1
fi
exit $status
