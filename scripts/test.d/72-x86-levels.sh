#!/usr/bin/env bash
# The native x86-64 build on emulated CPUs without AVX-512: qemu-x86_64
# -cpu Nehalem (SSE4.2, no AVX) and -cpu Haswell (AVX2, no AVX-512). On each,
# the CPU check must find exactly the levels that CPU has, the fast-path
# tests must pass at each of them, and quv must give the bytes of the native
# run on generated scores, both ways and packed, whatever QUV_CPU caps it at
# (a level above the CPU's must fall back, not fault).
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
. scripts/same-bytes.sh

if [ "$(uname -m)" != x86_64 ]; then
  echo "################################################################"
  echo "## SKIPPED: x86 dispatch under emulation needs an x86-64 build host"
  echo "################################################################"
  exit 0
fi
ensure_packages g++ cmake make libgtest-dev qemu-user
# A program that faults under qemu would leave a core file in the working directory.
ulimit -c 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "72-x86-levels: $*" >&2; exit 1; }

configure_build
cmake --build build -j "$(jobs)" --target quv quv_fast_path_tests >/dev/null
make_inputs "$work" build/quv

# The levels the CPU check reports, as the fast-path tests are named per level.
levels_of() { # COMMAND...
  "$@" build/tests/quv_fast_path_tests --gtest_list_tests |
    sed -n 's/^ *[A-Za-z]*\/\([a-z0-9]*\)  #.*/\1/p' | sort -u | paste -sd' '
}

# Caps: every level name, and one that means nothing (ignored).
caps="scalar sse4 avx2 avx512 neon fast"
echo "native: levels $(levels_of env)"
for cap in $caps; do
  same_bytes "$work" "native-QUV_CPU=$cap" env QUV_CPU="$cap" build/quv >/dev/null
done
echo "native: same bytes with QUV_CPU set to each of: $caps"

# Haswell's TSX and system features are ones qemu's TCG lacks: turned off by
# name, so that qemu does not warn; quv's check reads none of them.
for entry in "Nehalem:scalar sse4" "Haswell,-pcid,-x2apic,-tsc-deadline,-hle,-invpcid,-rtm:avx2 scalar sse4"; do
  cpu=${entry%%:*}
  want=${entry#*:}
  name=${cpu%%,*}
  emulator=(qemu-x86_64 -cpu "$cpu")
  got=$(levels_of "${emulator[@]}")
  [ "$got" = "$want" ] || fail "$name: the CPU check finds levels '$got', not '$want'"
  echo "$name: levels $got"
  log=$work/$name.log
  "${emulator[@]}" build/tests/quv_fast_path_tests --gtest_brief=1 >"$log" 2>&1 ||
    { tail -40 "$log"; fail "$name: fast-path tests failed"; }
  echo "$name: fast-path tests: $(sed -n 's/^\[  PASSED  \] \(.*\)\./\1/p' "$log") passed"
  same_bytes "$work" "$name" "${emulator[@]}" build/quv
  for cap in $caps; do
    same_bytes "$work" "$name-QUV_CPU=$cap" env QUV_CPU="$cap" "${emulator[@]}" build/quv >/dev/null
  done
  echo "$name: same bytes with QUV_CPU set to each of: $caps"
done
