#!/usr/bin/env bash
# The fast unit set as a developer runs it on every build: one test after
# another (`ctest -L fast -j1`). Prints the run's wall time, the CPU time
# (user and system) of everything it started (ctest, each test process and
# the servers they start, all waited for), the machine's load before, after
# and on average while the set ran, and the slowest tests. On a busy machine
# the CPU time is the steadier figure; the load says what the wall time met.
#
#   bench/fast_tests_bench.sh [--build DIR] [--runs N] [--top K] [-- CTEST OPTIONS…]
set -euo pipefail

build=build
runs=1
top=10
extra=()
while (($#)); do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --top) top="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h | --help) sed -n '2,9s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done
[[ -x "$build/unit_tests" ]] || { echo "no $build/unit_tests: build first" >&2; exit 2; }

load() { cut -d' ' -f1 /proc/loadavg; }
# User and system seconds of this shell's waited-for children so far, into
# `cpu`. `times` must run in this shell itself: in a command substitution it
# would report the subshell's children.
children_cpu() {
  times >"$times_file"
  cpu=$(tail -n 1 "$times_file" | awk '{
    s = 0
    for (i = 1; i <= NF; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.2f", s }')
}

log=$(mktemp)
times_file=$(mktemp)
loads_file=$(mktemp)
trap 'rm -f "$log" "$times_file" "$loads_file"' EXIT
export GSETTINGS_BACKEND=memory
status=0
for ((run = 1; run <= runs; run++)); do
  load_before=$(load)
  children_cpu
  cpu_before=$cpu
  # The load once a second while the set runs, for its mean.
  (while :; do load; sleep 1; done) >"$loads_file" &
  sampler=$!
  start=$(date +%s.%N)
  ctest --test-dir "$build" -L fast -j1 "${extra[@]}" >"$log" 2>&1 || status=1
  end=$(date +%s.%N)
  kill "$sampler"
  wait "$sampler" 2>/dev/null || true
  load_mean=$(awk '{ s += $1; n++ } END { printf "%.1f", n ? s / n : 0 }' "$loads_file")
  children_cpu
  cpu_after=$cpu
  load_after=$(load)
  tests=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#' "$log" || true)
  failed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#.*(\*\*\*|Not Run)' "$log" || true)
  awk -v s="$start" -v e="$end" -v cb="$cpu_before" -v ca="$cpu_after" -v lb="$load_before" -v la="$load_after" \
    -v lm="$load_mean" \
    -v n="$tests" -v f="$failed" -v r="$run" -v cores="$(nproc)" 'BEGIN {
    printf "run %d: %d tests (%d failed), wall %.1f s, cpu %.1f s (user+sys), load %s -> %s (mean %s) on %d cores\n",
      r, n, f, e - s, ca - cb, lb, la, lm, cores }'
  echo "slowest $top:"
  grep -E '^ *[0-9]+/[0-9]+ Test +#' "$log" |
    sed -E 's/^.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' | sort -rn | head -n "$top" |
    awk '{ printf "  %6.2f s  %s\n", $1, $2 }'
done
((status == 0)) || { echo "some tests failed:" >&2; grep -E '^ *[0-9]+/[0-9]+ Test +#.*(\*\*\*|Not Run)' "$log" >&2 || true; }
exit $status
