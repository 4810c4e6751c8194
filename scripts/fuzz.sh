#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan and UBSan through every library they
# call) in a build tree of their own and runs each for SECONDS (default 60) from its seed
# corpus in the tree, which stays as it is: the corpus grows in the build tree. Prints each
# target's executions and coverage; the exit status is 1 when any target crashed (its
# input is kept in the build tree's artifacts/).
#
#   scripts/fuzz.sh [SECONDS]
#
# $ARKWELL_FUZZ_BUILD_DIR chooses the build tree (default build-fuzz/), $ARKWELL_FUZZ_JOBS
# the parallel compile jobs (default: the number of processors), $ARKWELL_FUZZ_PARALLEL how
# many targets run at once (default 1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${ARKWELL_FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${ARKWELL_FUZZ_JOBS:-$(nproc)}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARKWELL_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${launcher[@]}" >/dev/null
cmake --build "$build" --target arkwell_fuzz --parallel "$jobs"

# One target: its run, then its summary line in fuzz-logs/<name>.summary.
run_target() {
  local name=$1 program=$2 seeds=$3
  local corpus=$build/fuzz-corpus/$name artifacts=$build/artifacts/$name/ log=$build/fuzz-logs/$name.log
  mkdir -p "$corpus" "$artifacts"
  local status=0
  "$program" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts" "$corpus" "$seeds" >"$log" 2>&1 || status=$?
  local runs cov ft verdict=ok
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$( (grep -o 'cov: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  ft=$( (grep -o 'ft: [0-9]*' "$log" || true) | tail -1 | cut -d' ' -f2)
  [ "$status" -eq 0 ] || verdict="FAILED (exit $status, see $log)"
  printf '%-26s %12s execs  cov %6s  ft %7s  %s\n' "$name" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$verdict" \
    >"$build/fuzz-logs/$name.summary"
}

# $ARKWELL_FUZZ_PARALLEL targets at a time (default 1).
parallel=${ARKWELL_FUZZ_PARALLEL:-1}
mkdir -p "$build/fuzz-logs"
names=()
while read -r name program seeds; do
  [ -n "$name" ] || continue
  names+=("$name")
  rm -f "$build/fuzz-logs/$name.summary"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$name" "$program" "$seeds" &
done <"$build/fuzz-targets.txt"
wait

failed=0
for name in "${names[@]}"; do
  summary=$build/fuzz-logs/$name.summary
  if [ ! -f "$summary" ] || grep -q FAILED "$summary"; then
    failed=1
    tail -40 "$build/fuzz-logs/$name.log" >&2
  fi
done
for name in "${names[@]}"; do cat "$build/fuzz-logs/$name.summary" 2>/dev/null || echo "$name: no result"; done
exit "$failed"
