#!/usr/bin/env bash
# Cross builds, run under qemu-user: the whole suite for aarch64 (the NEON
# kernels against the reference loops at every level, the fuzz seed corpus
# replay); for i686 (32-bit, with 64-bit file offsets and times) and s390x
# (big-endian) the converter, round-trip, example, fast-path and time-stamp
# tests. Each target's quv must then give the native build's bytes on
# generated scores. No binfmt_misc needed: the emulator is named throughout.
#
# Left out under qemu-user, with the reason:
#   ReadError.*  preloads a read() shim with LD_PRELOAD; qemu, a host
#                program, would get the preload, not the emulated quv.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
. scripts/same-bytes.sh
ensure_packages g++ cmake make libgtest-dev googletest qemu-user \
  g++-aarch64-linux-gnu g++-i686-linux-gnu g++-s390x-linux-gnu

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cross_build() { # TARGET [BUILD-TARGET...]
  local target=$1
  shift
  # The toolchain is read once, when the build directory is made.
  local toolchain=-DCMAKE_TOOLCHAIN_FILE="cmake/$target-linux-gnu.cmake"
  [ -f "build-$target/CMakeCache.txt" ] && toolchain=
  cmake -S . -B "build-$target" ${toolchain:+"$toolchain"} \
    -DQUV_BUILD_TESTS=ON -DQUV_BUILD_BENCH=OFF >/dev/null
  # Quiet unless it fails: the static i686 test programs draw glibc's
  # link-time note on GoogleTest's result streaming (getaddrinfo), not ours.
  cmake --build "build-$target" -j "$(jobs)" ${1:+--target "$@"} >"$work/build-$target.log" 2>&1 ||
    { tail -40 "$work/build-$target.log"; echo "$target: build failed"; exit 1; }
}

# Prints the last lines of a log that has failures in it, then fails.
show_failure() { # LABEL LOG
  echo "$1 FAILED:"
  grep -v -E '^ *(Start |[0-9]+/[0-9]+ Test .* Passed|\[ +(RUN|OK) +\])' "$2" | tail -60
  exit 1
}

# A sparse 3 GiB input must open (a 32-bit quv without 64-bit offsets says
# "Cannot open infile."); its output is /dev/full, so the run ends at the
# first write with status 8 instead of converting 3 GiB under emulation.
truncate -s 3G "$work/large.mdt"
ln -s /dev/full "$work/full.mdc"
large_input_opens() { # LABEL COMMAND...
  local label=$1 status=0
  shift
  "$@" -o "$work/large.mdt" "$work/full.mdc" >/dev/null 2>"$work/large.err" || status=$?
  [ "$status" = 8 ] ||
    { cat "$work/large.err"; echo "$label: a 3 GiB input ends with status $status, not 8"; exit 1; }
  echo "$label: a 3 GiB input opens"
}

cmake -S . -B build -DQUV_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$(jobs)" --target quv >/dev/null
make_inputs "$work" build/quv

cross_build aarch64
log=$work/aarch64.log
ctest --test-dir build-aarch64 -j "$(jobs)" --timeout 300 -E '^ReadError\.' >"$log" 2>&1 ||
  show_failure aarch64 "$log"
echo "aarch64 under qemu-aarch64: $(grep 'tests passed' "$log")"
same_bytes "$work" aarch64 qemu-aarch64 build-aarch64/quv
large_input_opens aarch64 qemu-aarch64 build-aarch64/quv

for target in i686:qemu-i386 s390x:qemu-s390x; do
  qemu=${target##*:}
  target=${target%%:*}
  binaries="quv_converter_tests quv_examples_tests quv_fast_path_tests quv_file_time_tests"
  # shellcheck disable=SC2086
  cross_build "$target" quv $binaries
  for binary in $binaries; do
    log=$work/$target-$binary.log
    "$qemu" -L "/usr/$target-linux-gnu" "build-$target/tests/$binary" --gtest_brief=1 >"$log" 2>&1 ||
      show_failure "$target $binary" "$log"
    echo "$target $binary under $qemu: $(sed -n 's/^\[  PASSED  \] \(.*\)\./\1/p' "$log") passed"
  done
  same_bytes "$work" "$target" "$qemu" "build-$target/quv"
  large_input_opens "$target" "$qemu" "build-$target/quv"
done
