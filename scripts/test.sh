#!/usr/bin/env bash
# Builds quv and runs the whole test suite: the unit and command-line tests,
# then every further check in scripts/test.d/, in name order.
# QUICK=1 stops after the build and the CTest suite.
# At the end it prints each part's wall time and CPU time (its own and its
# children's), the figures the README's table of times comes from.
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh

steps=""
[ "${QUICK:-0}" = 1 ] || steps=$(ls scripts/test.d/*.sh 2>/dev/null || true)

# cpu_now: sets cpu to the CPU seconds of every finished child so far, user
# and system. It runs in this shell: in a subshell, $(...) say, times would
# count none of them.
cpu_file=$(mktemp)
cpu_now() {
  local user system t seconds
  times >"$cpu_file"
  { read -r _ _; read -r user system; } <"$cpu_file"
  cpu=0
  for t in "$user" "$system"; do # 1m2.345s: whole seconds are enough
    seconds=${t#*m}
    cpu=$((cpu + 10#${t%%m*} * 60 + 10#${seconds%%[.,]*}))
  done
}
report="" part="" part_start=0 part_cpu=0
# A line for the part that ran since part_start; SUFFIX marks a failure.
note_part() { # SUFFIX
  cpu_now
  report="$report$(printf '%-22s %6d s %7d s%s' "$part" $((SECONDS - part_start)) $((cpu - part_cpu)) "$1")"$'\n'
  part=""
}
# The times so far are printed however the run ends, a failing part's too.
print_times() {
  [ -z "$part" ] || note_part "  (failed)"
  echo "== times: part, wall, CPU"
  printf '%s' "$report"
  rm -f "$cpu_file"
}
trap print_times EXIT
# timed LABEL COMMAND...: runs COMMAND and notes its wall and CPU seconds.
timed() {
  cpu_now
  part=$1 part_start=$SECONDS part_cpu=$cpu
  shift
  "$@"
  note_part ""
}

# Everything the run will need, announced in one line and installed at once
# before anything is built: the packages named on the ensure_packages lines
# of each step and of the scripts it runs. The steps still ensure their own,
# so that each also runs alone.
# The output tests mount FAT through FUSE and bindfs when run as root.
needs="g++ cmake make libgtest-dev fusefat bindfs dosfstools"
for step in $steps; do
  for file in "$step" $(grep -o 'scripts/[a-z0-9-]*\.sh' "$step" | sort -u); do
    [ -f "$file" ] || continue
    # Continued lines joined first: a package list may span several.
    needs="$needs $(sed -e ':a' -e '/\\$/{N;s/\\\n//;ta' -e '}' "$file" |
      sed -n 's/^ *ensure_packages \([a-z0-9.+ -]*\).*/\1/p' | tr '\n' ' ')"
  done
done
install_all() {
  # shellcheck disable=SC2046,SC2086  # one word per package
  ensure_packages $(printf '%s\n' $needs | sort -u) ||
    echo "test.sh: not all of them could be installed (above); each step tries its own again"
}
timed "packages" install_all

build_and_test() {
  configure_build
  cmake --build build -j "$(jobs)"
  ctest --test-dir build --output-on-failure -j "$(jobs)"
}
timed "build and CTest" build_and_test

for step in $steps; do
  echo "== $step"
  timed "$(basename "$step" .sh)" bash "$step"
done
