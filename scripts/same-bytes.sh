# shellcheck shell=bash
# Shared by the test steps that run quv on another CPU, emulated: a set of
# inputs converted by the native build, and the check that another quv
# gives the same bytes. Sourced after scripts/lib.sh.

# make_inputs DIR NATIVE-QUV: generated scores of a few sizes and seeds
# (block ends fall anywhere in them), the examples, and an MDC file with
# every byte value in every position; then the native quv's conversions of
# them into DIR/want/: each MDT to MDC, unpacked and packed, and each MDC
# (those just made too) back to MDT.
make_inputs() {
  local dir=$1 native=$2 size_seed size seed input base
  mkdir -p "$dir/in" "$dir/want"
  g++ -std=c++20 -O2 -o "$dir/score_gen" bench/score_gen.cpp
  for size_seed in 2097152:1 200001:2 65537:3 1024:4; do
    size=${size_seed%%:*}
    seed=${size_seed##*:}
    "$dir/score_gen" "$size" "$seed" >"$dir/in/gen-$seed.mdt"
  done
  : >"$dir/in/empty.mdt"
  cp examples/*.mdt "$dir/in/"
  # A score with each byte moved up by 128: note bytes of every octave, and
  # comment marks and line ends where a score has none.
  LC_ALL=C tr '\000-\377' '\200-\377\000-\177' <"$dir/in/gen-2.mdt" >"$dir/in/rotated.mdc"
  for input in "$dir"/in/*.mdt; do
    base=$(basename "$input" .mdt)
    "$native" -o "$input" "$dir/want/$base.mdc" >/dev/null
    "$native" -o -p "$input" "$dir/want/$base-packed.mdc" >/dev/null
  done
  cp "$dir"/want/*.mdc "$dir/in/"
  for input in "$dir"/in/*.mdc; do
    "$native" -o "$input" "$dir/want/$(basename "$input" .mdc)-back.mdt" >/dev/null
  done
}

# same_bytes DIR LABEL COMMAND...: converts the inputs of make_inputs with
# COMMAND (quv behind an emulator, say) the same ways, into DIR/got-LABEL/,
# and fails, naming the files, when any output differs from the native one.
# The conversions are independent single-threaded runs: as many go at a
# time as there are cores.
same_bytes() {
  local dir=$1 label=$2 input base got failed=0 count=0 lanes running=0
  shift 2
  got="$dir/got-$label"
  rm -rf "$got"
  mkdir -p "$got"
  lanes=$(jobs)
  # convert OUTPUT ARGS...: one run of COMMAND; a failure leaves OUTPUT.failed.
  convert() {
    local output=$1
    shift
    "$@" >/dev/null || : >"$output.failed"
  }
  # launch OUTPUT ARGS...: convert in the background, once a lane is free.
  launch() {
    if [ "$running" -ge "$lanes" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    convert "$@" &
    running=$((running + 1))
  }
  for input in "$dir"/in/*.mdt; do
    base=$(basename "$input" .mdt)
    launch "$got/$base.mdc" "$@" -o "$input" "$got/$base.mdc"
    launch "$got/$base-packed.mdc" "$@" -o -p "$input" "$got/$base-packed.mdc"
  done
  for input in "$dir"/in/*.mdc; do
    base=$(basename "$input" .mdc)-back.mdt
    launch "$got/$base" "$@" -o "$input" "$got/$base"
  done
  wait
  for output in "$got"/*.failed; do
    [ -e "$output" ] || continue
    echo "$label: the run that makes $(basename "$output" .failed) failed" >&2
    rm -f "$output"
    failed=1
  done
  for want in "$dir"/want/*; do
    count=$((count + 1))
    cmp -s "$want" "$got/$(basename "$want")" ||
      { echo "$label: $(basename "$want") differs" >&2; failed=1; }
  done
  [ "$failed" = 0 ] || { echo "$label: outputs differ from the native build's" >&2; return 1; }
  echo "$label: $count outputs, same bytes as the native build"
}
