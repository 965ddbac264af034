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

# The build for /usr that 60-package made, or made here when run alone.
usr_build
build=$PWD/build-usr
stage=$work/stage
DESTDIR=$stage cmake --install "$build" >/dev/null
# The program links the core as it is, into one static binary.
readelf -d "$stage/usr/bin/quv" | grep -q NEEDED && fail "the installed quv needs shared libraries"
pc=$(find "$stage" -name quv.pc)
[ -n "$pc" ] || fail "no quv.pc installed"
libdir=$(dirname "$(dirname "$pc")")

# pkg-config reads the staged quv.pc as it is installed, its paths under the stage.
export PKG_CONFIG_LIBDIR
PKG_CONFIG_LIBDIR=$(dirname "$pc")
export PKG_CONFIG_SYSROOT_DIR=$stage
[ "$(pkg-config --modversion quv)" = "$(library_version)" ] || fail "pkg-config --modversion quv: $(pkg-config --modversion quv)"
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

quv=$build/quv
for program in shared static consumer/build/with_shared consumer/build/with_static; do
  run() { LD_LIBRARY_PATH=$libdir "$work/$program" "$@"; }
  run || fail "$program: its own checks failed"
  [ "$(QUV_CPU=scalar run level)" = scalar ] || fail "$program: QUV_CPU=scalar is not honoured"
  differs=$(examples_match_quv "$quv" "$work" run) || fail "$program: $differs"
done
echo "libquv: installed header, pkg-config and find_package, shared and static: ok"

# An install under a prefix of one's own: docs/libquv.md's steps, run as
# written there (with the build's library directory for "lib"), build its
# example program, which runs with no LD_LIBRARY_PATH; find_package finds
# the prefix from PATH; and the prefix still serves once moved elsewhere.
prefix_build=$build
user=$work/user
mkdir -p "$user/home"
ln -s "$prefix_build" "$user/build"
ln -s "$PWD/examples" "$user/examples"
awk '/^```c$/ { on = 1; next } on && /^```/ { exit } on' docs/libquv.md >"$user/mdcat.c"
lib=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$prefix_build/CMakeCache.txt")
awk '/^```sh prefix-install$/ { on = 1; next } on && /^```/ { exit } on' docs/libquv.md |
  sed "s|\.local/lib/|.local/$lib/|g" >"$user/steps.sh"
grep -q 'cmake --install build --prefix ~/.local' "$user/steps.sh" || fail "docs/libquv.md has no prefix-install steps"
user_env() {
  (cd "$user" && env -u PKG_CONFIG_LIBDIR -u PKG_CONFIG_SYSROOT_DIR -u PKG_CONFIG_PATH -u LD_LIBRARY_PATH \
    -u CMAKE_PREFIX_PATH HOME="$user/home" PATH="$user/home/.local/bin:$PATH" "$@")
}
user_env bash -e steps.sh >"$user/steps.log" 2>&1 || { cat "$user/steps.log"; fail "docs/libquv.md's prefix-install steps failed"; }
"$prefix_build/quv" -o examples/menuet.mdt "$user/expected.mdc" >/dev/null
cmp -s "$user/menuet.mdc" "$user/expected.mdc" || fail "the prefix-installed mdcat's menuet.mdc differs from quv's"
user_env env LD_TRACE_LOADED_OBJECTS=1 ./mdcat | grep -qF "=> $user/home/.local/$lib/" ||
  fail "mdcat does not load libquv.so.1 from ~/.local/$lib"
user_env cmake -S "$PWD/tests/c_consumer" -B consumer-path -DCMAKE_C_FLAGS="$cflags" >/dev/null
grep -qx "quv_DIR:PATH=$user/home/.local/$lib/cmake/quv" "$user/consumer-path/CMakeCache.txt" ||
  fail "find_package(quv) did not find ~/.local from PATH"
# quv.hpp, installed beside quv.h, in a C++17 program.
# shellcheck disable=SC2016  # expanded by the inner shell
user_env env PKG_CONFIG_PATH="$user/home/.local/$lib/pkgconfig" sh -c \
  'c++ -std=c++17 -Wall -Wextra -Werror $(pkg-config --cflags quv) -o hpp "$1" $(pkg-config --libs quv)' \
  sh "$PWD/tests/hpp_consumer.cpp" || fail "a C++17 program does not build with the installed quv.hpp"
hpp_run() { LD_LIBRARY_PATH=$user/home/.local/$lib "$user/hpp" "$@"; }
differs=$(examples_match_quv "$quv" "$work" hpp_run) || fail "quv.hpp program: $differs"
mv "$user/home/.local" "$user/moved"
# shellcheck disable=SC2016  # expanded by the inner shell
user_env env PKG_CONFIG_PATH="$user/moved/$lib/pkgconfig" sh -c \
  'cc $1 $(pkg-config --cflags quv) -o moved-mdcat mdcat.c $(pkg-config --libs quv)' sh "$cflags" ||
  fail "mdcat does not build against the moved prefix"
user_env cmake -S "$PWD/tests/c_consumer" -B consumer-moved -DCMAKE_PREFIX_PATH="$user/moved" \
  -DCMAKE_C_FLAGS="$cflags" >/dev/null
user_env cmake --build consumer-moved >/dev/null
# mdcat takes the direction from the file's extension; the word before it goes.
moved_mdcat() { shift; LD_LIBRARY_PATH=$user/moved/$lib "$user/moved-mdcat" "$@"; }
moved_consumer() { "$user/consumer-moved/with_shared" "$@"; }
for program in moved_mdcat moved_consumer; do
  differs=$(examples_match_quv "$quv" "$work" "$program") || fail "$program: $differs"
done
"$user/consumer-moved/with_shared" || fail "the C project built against the moved prefix fails its checks"
# /usr/local needs no PKG_CONFIG_PATH, and its loader cache knows the directory.
pkg-config --variable pc_path pkg-config | tr : '\n' | grep -qx /usr/local/lib/pkgconfig ||
  fail "pkg-config does not look in /usr/local/lib/pkgconfig"
cat /etc/ld.so.conf /etc/ld.so.conf.d/*.conf 2>/dev/null | grep -qx /usr/local/lib ||
  fail "the loader's configuration does not name /usr/local/lib"
echo "libquv: a ~/.local install the documented way (C, and C++ with quv.hpp), and moved elsewhere: ok"
