#!/usr/bin/env bash
# Runs each fuzz target for a bounded time and prints what it did.
#   tests/fuzz/run_fuzz.sh BUILD_DIR SECONDS [TARGET...]
# Each target grows its corpus in BUILD_DIR/tests/fuzz/corpus/<target> (starting from the seeds in
# tests/fuzz/corpus/<target>, which are only read) and keeps any crashing input, with the log, in
# BUILD_DIR/tests/fuzz/artifacts/<target>/. The exit status is 1 when any target failed.
set -uo pipefail

build=${1:?build directory}
seconds=${2:?seconds per target}
shift 2
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(fuzz_probe_codec fuzz_split fuzz_ini)

here=$(cd "$(dirname "$0")" && pwd)
status=0
summary=()
for target in "${targets[@]}"; do
  binary="$build/tests/fuzz/$target"
  corpus="$build/tests/fuzz/corpus/$target"
  artifacts="$build/tests/fuzz/artifacts/$target"
  log="$artifacts/last-run.log"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: ${seconds} s"
  "$binary" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "$here/corpus/$target" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[0-9a-zA-Z]*' "$log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    result="no finding"
  else
    result="FAILED (exit $rc): $(grep -m1 -E 'property failed|ERROR:|runtime error' "$log"), see $log"
    status=1
  fi
  line="$target: ${runs:-?} runs (${rate:-?}/s), ${cov:-no coverage line}, $result"
  echo "$line"
  summary+=("$line")
done

echo "== fuzz summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
exit "$status"
