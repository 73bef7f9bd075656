#!/bin/sh
# Runs every libFuzzer program of a fuzz build for a while, starting from its seed corpus in the
# tree. New inputs go to BUILD/fuzz-corpus/NAME (copy the ones worth keeping into the tree's
# corpus); crashes and failed checks to BUILD/fuzz-findings/NAME-*.
#   scripts/run-fuzzers.sh BUILD SECONDS [NAME...]
set -eu
build=$1
seconds=$2
shift 2
names=${*:-$(cd "$build/fuzz" && ls ./*.corpus | sed 's|^\./||; s|\.corpus$||')}
status=0
for name in $names; do
  corpus=$(cat "$build/fuzz/$name.corpus")
  mkdir -p "$build/fuzz-corpus/$name" "$build/fuzz-findings"
  log="$build/fuzz-findings/$name.log"
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$build/fuzz-findings/$name-" \
      "$build/fuzz-corpus/$name" "$corpus" >"$log" 2>&1; then
    result=ok
  else
    result="FOUND a fault, see $log"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz_$name: ${runs:-?} executions in ${seconds} s: $result"
done
exit $status
