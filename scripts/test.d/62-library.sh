#!/usr/bin/env bash
# libquv as a user builds against it: a staged install (DESTDIR, prefix /usr
# as a distribution installs it), then C programs (C11, -Wall -Wextra
# -Werror) compiled with the installed header and pkg-config's flags, linked
# shared and (--static) static, and a C project that uses find_package(quv).
# Each must run and give quv's bytes for the examples. The installed quv
# itself stays one static binary.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages gcc g++ cmake make pkgconf

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "62-library: $*" >&2; exit 1; }

cmake -S . -B "$work/build" -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$work/build" -j "$(jobs)" >/dev/null
stage=$work/stage
DESTDIR=$stage cmake --install "$work/build" >/dev/null
# The program links the core as it is, into one static binary.
readelf -d "$stage/usr/bin/quv" | grep -q NEEDED && fail "the installed quv needs shared libraries"
pc=$(find "$stage" -name quv.pc)
[ -n "$pc" ] || fail "no quv.pc installed"
libdir=$(dirname "$(dirname "$pc")")
# An install under another prefix than the build's names that prefix.
cmake --install "$work/build" --prefix "$work/home" --component dev >/dev/null
grep -qx "prefix=$work/home" "$(find "$work/home" -name quv.pc)" ||
  fail "quv.pc of an install with --prefix does not name that prefix"

# pkg-config reads the staged quv.pc as it is installed, its paths under the stage.
export PKG_CONFIG_LIBDIR
PKG_CONFIG_LIBDIR=$(dirname "$pc")
export PKG_CONFIG_SYSROOT_DIR=$stage
[ "$(pkg-config --modversion quv)" = 1.20.0 ] || fail "pkg-config --modversion quv: $(pkg-config --modversion quv)"
# The library needs libc alone: a static link names no C++ run-time.
if pkg-config --static --libs quv | grep -qw -- -lstdc++; then fail "pkg-config --static --libs quv names -lstdc++"; fi

cflags="-std=c11 -Wall -Wextra -Werror"
# Only the installed header: the source tree's include/ is nowhere in the flags.
# shellcheck disable=SC2046,SC2086  # pkg-config's words and the flags split
cc $cflags $(pkg-config --cflags quv) -o "$work/shared" tests/c_api_check.c $(pkg-config --libs quv)
# shellcheck disable=SC2046,SC2086
cc $cflags -static $(pkg-config --cflags quv) -o "$work/static" tests/c_api_check.c \
  $(pkg-config --static --libs quv)
readelf -d "$work/shared" | grep -q 'NEEDED.*libquv\.so\.1' || fail "the shared build does not load libquv.so.1"
readelf -d "$work/static" | grep -q NEEDED && fail "the static build needs shared libraries"

# The find_package route, from a project that knows C alone.
cmake -S tests/c_consumer -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$stage/usr" \
  -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build "$work/consumer/build" >/dev/null

quv=$work/build/quv
for program in shared static consumer/build/with_shared consumer/build/with_static; do
  run() { LD_LIBRARY_PATH=$libdir "$work/$program" "$@"; }
  run || fail "$program: its own checks failed"
  [ "$(QUV_CPU=scalar run level)" = scalar ] || fail "$program: QUV_CPU=scalar is not honoured"
  differs=$(examples_match_quv "$quv" "$work" run) || fail "$program: $differs"
done
echo "libquv: installed header, pkg-config and find_package, shared and static: ok"
