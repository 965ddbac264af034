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
  cmake --build "build-$target" -j "$(jobs)" ${1:+--target "$@"} >/dev/null
}

# Prints the last lines of a log that has failures in it, then fails.
show_failure() { # LABEL LOG
  echo "$1 FAILED:"
  grep -v -E '^ *(Start |[0-9]+/[0-9]+ Test .* Passed|\[ +(RUN|OK) +\])' "$2" | tail -60
  exit 1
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
    echo "$target $binary under $qemu: $(sed -n 's/^\[  PASSED  \] //p' "$log") passed"
  done
  same_bytes "$work" "$target" "$qemu" "build-$target/quv"
done
