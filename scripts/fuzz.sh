#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/targets/*.cpp) with clang 14, ASan and
# UBSan into build-fuzz/ and runs each for a fixed time.
#
#   scripts/fuzz.sh                      every target, 20 s each (what CI runs)
#   scripts/fuzz.sh --time 3600 sync_bundle [-- libFuzzer options…]
#
# Each target starts from its seeds (the folders named on a "// Seeds:" line
# of its source, usually test fixtures), mutates with the tokens of
# fuzz/targets/{target}.dict when there is one, and keeps what it finds in
# build-fuzz/corpus/{target}, so later runs go on from there. A crash, leak
# or sanitizer report fails the script; the input that caused it is left in
# build-fuzz/findings/{target}/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=20
targets=()
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    *) targets+=("$1"); shift ;;
  esac
done
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/targets/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVON_BUILD_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  findings="build-fuzz/findings/$target"
  mkdir -p "$corpus" "$findings"
  seeds=()
  for dir in $(sed -n 's|^// Seeds: *||p' "fuzz/targets/$target.cpp"); do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "fuzz/targets/$target.dict" ] && options+=(-dict="fuzz/targets/$target.dict")
  echo "fuzz_$target: ${seconds} s"
  if ! "build-fuzz/fuzz_$target" "${options[@]}" "${extra[@]}" "$corpus" "${seeds[@]}" 2>"build-fuzz/$target.log"; then
    tail -n 40 "build-fuzz/$target.log"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" "build-fuzz/$target.log" || true
done
exit $status
