#!/usr/bin/env bash
# Cross builds, each run under qemu-user: aarch64 (the NEON kernels against
# the reference loops at every level), i686 (32-bit, with 64-bit file offsets
# and times: the 2100 time stamp, a 3 GiB input) and s390x (big-endian). Each
# builds everything free of warnings and passes the whole suite, the fuzz
# seed corpus replay too (i686 and s390x leave out the race and signal tests,
# below); then its quv must give the native build's bytes on generated
# scores. No binfmt_misc needed: the emulator is named throughout.
# About 4.5 minutes on 2 cores from clean build directories.
#
# Skipped under qemu-user, by the tests themselves, with the reason:
# - those that preload a shim with LD_PRELOAD (ReadError.*, CloseError.*):
#   qemu, a program of the host, would get the preload, not the emulated quv;
# - SwapRace's case of quv as nobody writing in place: it can convert only
#   while the output is the one plain file of the swaps, and an emulated run
#   lasts many turns of them, so no run would.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
. scripts/same-bytes.sh
ensure_packages g++ cmake make libgtest-dev googletest qemu-user \
  g++-aarch64-linux-gnu g++-i686-linux-gnu g++-s390x-linux-gnu
# A program that faults under qemu would leave a core file in the working directory.
ulimit -c 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Everything is built, benchmark helpers too, so that each target's build is
# checked free of warnings.
cross_build() { # TARGET
  local target=$1
  # The toolchain is read once, when the build directory is made.
  local toolchain=-DCMAKE_TOOLCHAIN_FILE="cmake/$target-linux-gnu.cmake"
  [ -f "build-$target/CMakeCache.txt" ] && toolchain=
  cmake -S . -B "build-$target" ${toolchain:+"$toolchain"} \
    -DQUV_BUILD_TESTS=ON -DQUV_BUILD_BENCH=ON -DQUV_WERROR=ON >/dev/null
  # Quiet unless it fails: the static i686 test programs draw glibc's
  # link-time note on GoogleTest's result streaming (getaddrinfo), not ours.
  cmake --build "build-$target" -j "$(jobs)" >"$work/build-$target.log" 2>&1 ||
    { grep -A4 -E 'error:|Error [0-9]' "$work/build-$target.log" | head -60
      echo "$target: build failed"; exit 1; }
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

configure_build
cmake --build build -j "$(jobs)" --target quv >/dev/null
make_inputs "$work" build/quv

# Builds for TARGET, runs the suite under QEMU (with CTEST-ARGS), then
# compares its quv with the native build.
check_target() { # TARGET QEMU [CTEST-ARGS...]
  local target=$1 qemu=$2 log=$work/$1.log
  shift 2
  cross_build "$target"
  ctest --test-dir "build-$target" -j "$(jobs)" --timeout 300 "$@" >"$log" 2>&1 ||
    show_failure "$target" "$log"
  echo "$target under $qemu: $(grep 'tests passed' "$log"), $(grep -c '\*\*\*Skipped' "$log") skipped"
  same_bytes "$work" "$target" "$qemu" "build-$target/quv"
  large_input_opens "$target" "$qemu" "build-$target/quv"
}

check_target aarch64 qemu-aarch64
# Races and signals against the output's replacement run on aarch64 only:
# the same POSIX code on every target, and under qemu they take a minute.
check_target i686 qemu-i386 -E '^(SwapRace|Signals)\.'
check_target s390x qemu-s390x -E '^(SwapRace|Signals)\.'
