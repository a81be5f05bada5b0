#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build (`make fuzz`), each for a set time from its seed
# corpus, then prints each one's executions per second. New inputs go to the build folder's
# corpus, findings to its artifacts folder; a target that finds a fault fails the run.
#
#   fuzz/run_fuzzers.sh build-fuzz 60              # every target, 60 s each
#   fuzz/run_fuzzers.sh build-fuzz 300 json pem    # these two
set -uo pipefail

build=${1:?usage: run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]}
seconds=${2:?usage: run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=("$@")
if ((${#targets[@]} == 0)); then
  for seeds in "$here"/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

mkdir -p "$build/fuzz/artifacts"
summary=()
failed=0
for name in "${targets[@]}"; do
  binary="$build/fuzz/${name}_fuzz"
  work="$build/fuzz/corpus/$name"
  log="$build/fuzz/$name.log"
  mkdir -p "$work"
  echo "== $name: ${seconds}s"
  "$binary" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz/artifacts/$name-" "$work" "$here/corpus/$name" >"$log" 2>&1
  status=$?
  rate=$(sed -n 's/^stat::average_exec_per_sec:[[:space:]]*//p' "$log" | tail -n 1)
  runs=$(sed -n 's/^stat::number_of_executed_units:[[:space:]]*//p' "$log" | tail -n 1)
  if ((status != 0)); then
    failed=1
    summary+=("$(printf '%-16s FAULT (exit %d), see %s' "$name" "$status" "$log")")
  else
    summary+=("$(printf '%-16s %8s exec/s %12s runs' "$name" "${rate:-?}" "${runs:-?}")")
  fi
done

echo
printf '%s\n' "${summary[@]}"
exit $failed
