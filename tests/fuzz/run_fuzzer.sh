#!/bin/sh
# run_fuzzer.sh FUZZER CORPUS SECONDS: fuzzes for a bounded time, starting from the kept
# corpus; new inputs and crash artifacts go to a temporary folder, so a test run leaves
# the source tree as it was. A crash fails the run and is kept for reading.
set -eu
fuzzer=$1 corpus=$2 seconds=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/selvane-fuzz.XXXXXX")
if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
     -artifact_prefix="$work/" "$work" "$corpus"; then
  rm -rf "$work"
else
  status=$?
  echo "run_fuzzer: the crashing input is kept in $work" >&2
  exit "$status"
fi
