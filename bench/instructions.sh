#!/usr/bin/env bash
# Instructions per byte of quv's conversions at each kernel level, counted by
# callgrind: the instructions of `quv -o` on an 8 MiB score less those on a
# 4 MiB one (bench/score_gen, the same seed), over the input bytes between,
# so start-up and the last block cancel. Deterministic, unlike wall time.
#
#   bench/instructions.sh QUV SCORE_GEN TRANSLATE_SPEED DIR
#
# Prints "measured: LEVELS" and "not measured: LEVELS" (levels this CPU runs
# that valgrind's CPU does not: QUV_CPU cannot reach past what it reports),
# then one line per level and case: LEVEL CASE INSTRUCTIONS-PER-BYTE, the
# cases mdt (MDT to MDC), packed (-p) and mdc (MDC to MDT).
set -eu
quv=$1 gen=$2 translate_speed=$3 dir=$4
command -v valgrind >/dev/null || { echo "bench/instructions.sh: needs valgrind" >&2; exit 1; }
mkdir -p "$dir"

native=$("$translate_speed" levels | tr '\n' ' ')
measured=$(valgrind -q --tool=none "$translate_speed" levels | tr '\n' ' ')
missing=""
for level in $native; do
  case " $measured " in *" $level "*) ;; *) missing+="$level " ;; esac
done
echo "measured: ${measured% }"
echo "not measured: ${missing% }"

mib=$((1024 * 1024))
for size in $((4 * mib)) $((8 * mib)); do
  f=$dir/i$size.mdt
  [ -f "$f" ] && [ "$(stat -c %s "$f")" = "$size" ] || "$gen" "$size" >"$f"
  "$quv" -o "$f" "$dir/i$size.mdc" >/dev/null
done

# Instructions callgrind counts for one run of quv.
count() { # LEVEL ARGS...
  local level=$1 out=$dir/callgrind.out
  shift
  QUV_CPU=$level valgrind -q --tool=callgrind --callgrind-out-file="$out" "$quv" "$@" >/dev/null
  sed -n 's/^summary: //p' "$out"
  rm -f "$out"
}

small=$dir/i$((4 * mib)) large=$dir/i$((8 * mib))
for level in $measured; do
  for c in "mdt|-o|mdt|mdc" "packed|-o -p|mdt|mdc" "mdc|-o|mdc|mdt"; do
    IFS='|' read -r name opts from to <<<"$c"
    # shellcheck disable=SC2086
    a=$(count "$level" $opts "$small.$from" "$dir/out.$to")
    # shellcheck disable=SC2086
    b=$(count "$level" $opts "$large.$from" "$dir/out.$to")
    bytes=$(($(stat -c %s "$large.$from") - $(stat -c %s "$small.$from")))
    python3 -c 'import sys; a, b, n = map(int, sys.argv[3:6]); print(sys.argv[1], sys.argv[2], f"{(b - a) / n:.2f}")' \
      "$level" "$name" "$a" "$b" "$bytes"
  done
done
rm -f "$dir"/out.*
