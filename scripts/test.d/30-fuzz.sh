#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a fixed, seeded
# number of inputs from its seed corpus: the same inputs on every run on
# machines of the same number of cores.
# For a longer local run:  build-fuzz/fuzz/<target> -max_total_time=600 DIR fuzz/corpus/<target>
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages clang-14 libclang-rt-14-dev cmake make

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DQUV_FUZZ=ON -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF \
  -DQUV_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(jobs)" >/dev/null

# Inputs per target on a 15-core machine; a machine with fewer or more cores
# runs as many fewer or more (nproc / 15 of them), so that the step takes
# about as long anywhere. The converter targets check each input at every
# kernel level the machine runs: on a four-level machine, at 15 cores,
# fuzz_mdt_to_mdc takes about 90 s, fuzz_api about 45 s, the others under
# 20 s. fuzz_mdt_to_mdc also holds the round trip (MDC -> MDT -> MDC, plain
# and packed) to the exceptions that the manual names: the trip must change
# what quv wrote exactly where round_trips_exactly says it does.
targets="fuzz_mdt_to_mdc:15000 fuzz_mdc_to_mdt:25000 fuzz_command_line:100000 fuzz_api:8000"
cores=$(jobs)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pids=""
for entry in $targets; do
  target=${entry%%:*}
  runs=$((${entry##*:} * cores / 15))
  mkdir -p "$work/$target"
  # New inputs go to the scratch directory; the seeds in the repository stay as they are.
  build-fuzz/fuzz/"$target" -seed=1 -runs="$runs" -artifact_prefix="$work/$target-" \
    "$work/$target" fuzz/corpus/"$target" >"$work/$target.log" 2>&1 &
  pids="$pids $!:$target"
done

failed=0
for entry in $pids; do
  pid=${entry%%:*}
  target=${entry##*:}
  if wait "$pid"; then
    echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$target.log")"
  else
    echo "$target FAILED:"
    tail -40 "$work/$target.log"
    for crash in "$work/$target"-*; do
      [ -e "$crash" ] && { echo "input ($crash):"; od -c "$crash" | head -20; }
    done
    failed=1
  fi
done
exit $failed
