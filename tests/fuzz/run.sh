#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target for SECONDS (default 30),
# as many at once as there are processors, on a copy of its committed corpus
# (tests/fuzz/corpus/TARGET/) with its dictionary (tests/fuzz/TARGET.dict), so
# the repository is left as it was. Exits non-zero on any finding (a crash, a broken
# invariant, a leak, a timeout, too much memory), naming the reproducer; the
# folder with the run's corpora and findings is then kept. Rerun a reproducer
# with: build/fuzz/tests/fuzz/TARGET FILE
#
#   tests/fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-30}
targets=(fuzz_link fuzz_scenario fuzz_map fuzz_upload fuzz_record fuzz_replay)

cmake --preset fuzz
cmake --build --preset fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/robot-fuzz.XXXXXX")
# The targets' scratch files, on a tmpfs where there is one; gone at the end,
# also those of a target that crashed.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch=$(mktemp -d /dev/shm/robot-fuzz-run.XXXXXX)
else
  scratch=$(mktemp -d "$work/scratch.XXXXXX")
fi
trap 'rm -rf "$scratch"' EXIT
export ROBOT_FUZZ_TMPDIR=$scratch
# One target on a copy of its seeds; its log and findings in $work/TARGET.
run_one() {
  local target=$1 dir="$work/$1" status=0 more=()
  mkdir -p "$dir/corpus" "$dir/findings"
  # Records: inputs up to 1 MiB, so that a value nested 100,000 deep (200 KB)
  # is reached, and grown past the seeds.
  case $target in
    fuzz_record | fuzz_replay) more=(-max_len=1048576) ;;
  esac
  cp tests/fuzz/corpus/"$target"/* "$dir/corpus/"
  # Paths are absolute: a target may change its working directory.
  "$PWD/build/fuzz/tests/fuzz/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict="$PWD/tests/fuzz/$target.dict" -artifact_prefix="$dir/findings/" \
    -print_final_stats=1 "${more[@]}" "$dir/corpus" > "$dir/log" 2>&1 || status=$?
  echo "$status" > "$dir/status"
}

# As many targets at once as there are processors, each on one of them.
at_once=$(nproc 2>/dev/null || echo 1)
running=0
for target in "${targets[@]}"; do
  echo "== fuzz: $target for $seconds s ($(ls tests/fuzz/corpus/"$target" | wc -l) seeds)"
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$at_once" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=()
for target in "${targets[@]}"; do
  dir="$work/$target"
  status=$(cat "$dir/status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log")
  echo "== fuzz: $target: ${runs:-?} runs, ${speed:-?} per second, corpus $(ls "$dir/corpus" | wc -l) inputs"
  # A slow unit (over 10 s) is libFuzzer's note, not a finding: a unit past
  # -timeout is one, and ends the run.
  found=$(ls "$dir/findings" | grep -v '^slow-unit-' || true)
  if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    { grep -E -A 12 'invariant broken|ERROR: |runtime error' "$dir/log" || tail -n 40 "$dir/log"; } | head -n 40 || true
    for f in $found; do
      echo "== fuzz: $target: reproducer $dir/findings/$f"
    done
    echo "== fuzz: $target: the whole log is $dir/log"
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "== fuzz: findings in ${failed[*]}; corpora and findings kept in $work"
  exit 1
fi
rm -rf "$work"
