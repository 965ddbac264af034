#!/usr/bin/env bash
# Checks what a user installs: the install rules, the Debian packages quv,
# libquv1 and libquv-dev (their contents and fields, what lintian says of
# them, the library's symbols file, and a C program built against them as
# unpacked), the manual page and the bash completion.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages g++ gcc cmake make dpkg dpkg-dev binutils pkgconf groff-base man-db lintian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "60-package: $*" >&2; exit 1; }

# Built for /usr, as the packages are made (shared with 62-library).
usr_build
build=$PWD/build-usr
quv="$build/quv"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$libdir" ] || fail "no CMAKE_INSTALL_LIBDIR in the cache"

# Install rules: exactly the binary, the page, the completion and the licence,
# and libquv with what building against it needs.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f | sort)
expected=$(printf '%s\n' ./bin/quv ./include/quv.h ./include/quv.hpp ./"$libdir"/cmake/quv/quvConfig.cmake \
  ./"$libdir"/cmake/quv/quvConfigVersion.cmake ./"$libdir"/cmake/quv/quvTargets-release.cmake \
  ./"$libdir"/cmake/quv/quvTargets.cmake ./"$libdir"/libquv.a ./"$libdir"/libquv.so."$(library_version)" \
  ./"$libdir"/pkgconfig/quv.pc \
  ./share/bash-completion/completions/quv ./share/doc/quv/copyright ./share/man/man1/quv.1.gz | sort)
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$installed"
[ -x "$work/prefix/bin/quv" ] || fail "installed quv is not executable"

# The Debian packages. cpack must not warn, nor say a package lacks anything.
# Packages of an earlier run (of another version, say) are not this one's.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
! grep -v '^CPack: ' "$work/cpack.log" || fail "cpack printed more than its progress (above)"
version=$(project_version)
deb_version=$(sed -n '1s/^quv (\([^)]*\)).*/\1/p' packaging/deb/changelog)
[ "${deb_version%-*}" = "$version" ] || fail "packaging/deb/changelog is at $deb_version, not $version-REVISION"
arch=$(dpkg --print-architecture)
debs=$(cd "$build" && ls ./*.deb | sort)
[ "$debs" = "$(printf './%s\n' "libquv-dev_${deb_version}_$arch.deb" "libquv1_${deb_version}_$arch.deb" \
  "quv_${deb_version}_$arch.deb")" ] || fail "cpack made other packages than the three:"$'\n'"$debs"
for package in quv libquv1 libquv-dev; do
  grep -qF "./build-deb/${package}_${deb_version}_$arch.deb" README.md ||
    fail "README.md does not name ./build-deb/${package}_${deb_version}_$arch.deb"
done
deb() { echo "$build/${1}_${deb_version}_$arch.deb"; }
# A build for /usr/local would make packages whose quv.pc names /usr/local;
# cpack refuses it before it builds or installs anything.
cmake -S . -B "$work/build-local" -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF >/dev/null
if (cd "$work/build-local" && cpack -G DEB >"$work/cpack-local.log" 2>&1); then
  fail "cpack made packages from a build for /usr/local"
fi
grep -q 'configure one with -DCMAKE_INSTALL_PREFIX=/usr' "$work/cpack-local.log" ||
  { cat "$work/cpack-local.log"; fail "cpack did not say why it refused a build for /usr/local"; }
! ls "$work/build-local"/*.deb 2>/dev/null || fail "a package was left from the build for /usr/local"

# What each package holds (files and links, "link -> target"): the program,
# the shared library, and what building against it needs, each with its own
# changelog and copyright; nothing twice.
contents() {
  dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' | sort
}
expect_contents() {
  package=$1; shift
  want=$(printf '%s\n' "$@" ./usr/share/doc/"$package"/changelog.Debian.gz ./usr/share/doc/"$package"/copyright | sort)
  got=$(contents "$package")
  [ "$got" = "$want" ] || fail "$package holds:"$'\n'"$got"$'\n'"and should hold:"$'\n'"$want"
}
expect_contents quv ./usr/bin/quv ./usr/share/man/man1/quv.1.gz ./usr/share/bash-completion/completions/quv \
  ./usr/share/lintian/overrides/quv
expect_contents libquv1 "./usr/$libdir/libquv.so.1 -> libquv.so.$(library_version)" \
  "./usr/$libdir/libquv.so.$(library_version)"
expect_contents libquv-dev ./usr/include/quv.h ./usr/include/quv.hpp "./usr/$libdir/libquv.so -> libquv.so.1" "./usr/$libdir/libquv.a" \
  "./usr/$libdir/pkgconfig/quv.pc" ./usr/"$libdir"/cmake/quv/quvConfig.cmake \
  ./usr/"$libdir"/cmake/quv/quvConfigVersion.cmake ./usr/"$libdir"/cmake/quv/quvTargets-release.cmake \
  ./usr/"$libdir"/cmake/quv/quvTargets.cmake

# Their fields.
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
expect_field() {
  [ "$(field "$1" "$2")" = "$3" ] || fail "$1's $2 is '$(field "$1" "$2")', not '$3'"
}
for package in quv libquv1 libquv-dev; do
  expect_field "$package" Package "$package"
  expect_field "$package" Version "$deb_version"
  expect_field "$package" Priority optional
  expect_field "$package" Architecture "$arch"
  [ -n "$(field "$package" Maintainer)" ] || fail "$package has no maintainer"
  [ -z "$(field "$package" Recommends Suggests Pre-Depends)" ] || fail "$package recommends something"
done
expect_field quv Section sound
expect_field quv Multi-Arch foreign
[ -z "$(field quv Depends)" ] || fail "the static quv depends on something: $(field quv Depends)"
expect_field libquv1 Section libs
expect_field libquv1 Multi-Arch same
expect_field libquv1 Source quv
# What dpkg-shlibdeps finds the library needs: at least the C library.
field libquv1 Depends | grep -Eq '(^|, )libc6 \(>= [0-9.]+\)(,|$)' ||
  fail "libquv1 does not depend on libc6: $(field libquv1 Depends)"
expect_field libquv-dev Section libdevel
expect_field libquv-dev Multi-Arch same
expect_field libquv-dev Source quv
expect_field libquv-dev Depends "libquv1 (= $deb_version)"
# The description's first line is each package's own.
synopses=$(for package in quv libquv1 libquv-dev; do field "$package" Description | head -1; done)
[ "$(sort -u <<<"$synopses" | wc -l)" = 3 ] || fail "packages share a synopsis:"$'\n'"$synopses"

# The shared library's control files: symbols and shlibs for what links to
# it, the ldconfig trigger, and no maintainer script (one calling ldconfig
# is what the trigger replaces).
dpkg-deb -e "$(deb libquv1)" "$work/control"
members=$(cd "$work/control" && ls | sort | paste -sd' ')
[ "$members" = "control md5sums shlibs symbols triggers" ] || fail "libquv1's control files: $members"
[ "$(cat "$work/control/triggers")" = "activate-noawait ldconfig" ] || fail "libquv1's triggers"
[ "$(cat "$work/control/shlibs")" = "libquv 1 libquv1 (>= $version)" ] ||
  fail "libquv1's shlibs: $(cat "$work/control/shlibs")"
cmp -s "$work/control/symbols" packaging/deb/libquv1.symbols || fail "libquv1's symbols is not packaging/deb/libquv1.symbols"
for package in quv libquv-dev; do
  dpkg-deb -e "$(deb "$package")" "$work/control-$package"
  members=$(cd "$work/control-$package" && ls | sort | paste -sd' ')
  [ "$members" = "control md5sums" ] || fail "$package's control files: $members"
done

# Unpacked together into one root, as dpkg would install them.
root=$work/root
for package in quv libquv1 libquv-dev; do
  dpkg-deb -x "$(deb "$package")" "$root"
done
library=$root/usr/$libdir/libquv.so.1
[ -f "$(readlink -f "$root/usr/$libdir/libquv.so")" ] || fail "libquv.so does not lead to the library"
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[ "$soname" = libquv.so.1 ] || fail "the library's SONAME is '$soname'"

# The symbols file lists exactly what the library exports (nm's name@@node
# is the symbols file's name@node, the node itself node@node), under its
# SONAME and package; dpkg-gensymbols, which a build of another package
# against libquv would run, finds nothing new and nothing gone.
exported=$(nm -D --defined-only "$library" | awk '{ print $3 }' |
  sed -E 's/@@?/@/; /@/!s/.*/&@&/' | sort)
listed=$(sed -n 's/^ \([^ ]*\) .*/\1/p' "$work/control/symbols" | sort)
[ "$exported" = "$listed" ] || fail "the symbols file lists:"$'\n'"$listed"$'\n'"the library exports:"$'\n'"$exported"
[ "$(head -1 "$work/control/symbols")" = "libquv.so.1 libquv1 #MINVER#" ] ||
  fail "the symbols file's first line: $(head -1 "$work/control/symbols")"
mkdir -p "$work/gensymbols/debian"
touch "$work/gensymbols/debian/control"
(cd "$work/gensymbols" && dpkg-gensymbols -v"$deb_version" -plibquv1 -P"$root" -I"$work/control/symbols" \
  -O"$work/gensymbols/symbols" -c4 >"$work/gensymbols/log" 2>&1) ||
  { cat "$work/gensymbols/log"; fail "dpkg-gensymbols: the symbols file is not the library's"; }

# Each package carries the changelog and the licence.
holder=$(sed -n 's/^Copyright (c) //p' LICENSE)
for package in quv libquv1 libquv-dev; do
  doc=$root/usr/share/doc/$package
  zcat "$doc/changelog.Debian.gz" | cmp -s - packaging/deb/changelog ||
    fail "$package's changelog.Debian.gz is not packaging/deb/changelog"
  # The copyright file carries LICENSE: its notice as the Copyright field,
  # its text as the License paragraph (one blank-led line per line, " ."
  # for blanks).
  grep -qxF "Copyright: $holder" "$doc/copyright" || fail "$package's copyright does not name $holder"
  license_text=$(sed -n '/^License: /,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')
  [ "$license_text" = "$(sed '1,/^Copyright (c)/d' LICENSE | sed '/./,$!d')" ] ||
    fail "the License paragraph of $package's copyright is not LICENSE's text"
done
zcat "$root/usr/share/man/man1/quv.1.gz" | cmp -s - docs/quv.1 || fail "packaged page is not docs/quv.1"

# lintian: no error and no warning; informational tags are left to read.
# (It says on stderr that it would rather not run as root; that is no finding.)
lintian --pedantic --display-info --info --fail-on error,warning \
  "$(deb quv)" "$(deb libquv1)" "$(deb libquv-dev)" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reported the above"
for package in quv libquv1 libquv-dev; do
  echo "lintian $package: $(grep -c "^[IP]: $package: " "$work/lintian.log" || true) informational tag(s), no error or warning"
done

# A C program built against the unpacked packages alone, by pkg-config's
# flags (its paths under the root), shared and static: the header and the
# library it uses are the packages'.
export PKG_CONFIG_LIBDIR=$root/usr/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root
[ "$(pkg-config --modversion quv)" = "$(library_version)" ] || fail "pkg-config --modversion quv: $(pkg-config --modversion quv)"
cflags="-std=c11 -Wall -Wextra -Werror"
# shellcheck disable=SC2046,SC2086  # pkg-config's words and the flags split
header=$(cc $cflags $(pkg-config --cflags quv) -MM tests/c_api_check.c | tr -s ' \\' '\n' | grep '/quv\.h$')
# (quv.pc names it from its own place, as .../pkgconfig/../../../include.)
[ "$(realpath "$header")" = "$(realpath "$root/usr/include/quv.h")" ] ||
  fail "the C program includes ${header:-no quv.h}, not the packaged one"
# shellcheck disable=SC2046,SC2086
cc $cflags $(pkg-config --cflags quv) -o "$work/with_shared" tests/c_api_check.c $(pkg-config --libs quv)
# shellcheck disable=SC2046,SC2086
cc $cflags -static $(pkg-config --cflags quv) -o "$work/with_static" tests/c_api_check.c \
  $(pkg-config --static --libs quv)
unset PKG_CONFIG_LIBDIR PKG_CONFIG_SYSROOT_DIR
readelf -d "$work/with_shared" | grep -q 'NEEDED.*\[libquv\.so\.1\]' || fail "the shared build does not load libquv.so.1"
readelf -d "$work/with_static" | grep -q NEEDED && fail "the static build needs shared libraries"
LD_LIBRARY_PATH=$root/usr/$libdir LD_TRACE_LOADED_OBJECTS=1 "$work/with_shared" |
  grep -qF "libquv.so.1 => $library " || fail "the shared build does not load the packaged libquv.so.1"
# What a Debian package of that program would depend on: dpkg-shlibdeps
# takes it from libquv1's symbols file.
dpkg-deb -R "$(deb libquv1)" "$work/gensymbols/debian/libquv1"
# (Its -v notes and its result both go to standard output.)
(cd "$work/gensymbols" && dpkg-shlibdeps -v -O -l"debian/libquv1/usr/$libdir" "$work/with_shared" \
  >"$work/shlibdeps.log" 2>&1) || { cat "$work/shlibdeps.log"; fail "dpkg-shlibdeps failed"; }
grep -qF "Using symbols file debian/libquv1/DEBIAN/symbols for libquv.so.1" "$work/shlibdeps.log" ||
  { cat "$work/shlibdeps.log"; fail "dpkg-shlibdeps did not use libquv1's symbols file"; }
grep -Eq '^shlibs:Depends=(.*, )?libquv1 \(>= '"$version"'\)(,|$)' "$work/shlibdeps.log" ||
  { cat "$work/shlibdeps.log"; fail "a program linked to libquv would not depend on libquv1 (>= $version)"; }
# And find_package(quv) from a C project, with the unpacked /usr as its prefix.
cmake -S tests/c_consumer -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$root/usr" \
  -DCMAKE_C_FLAGS="$cflags" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
packaged_quv=$root/usr/bin/quv
for program in with_shared with_static consumer/build/with_shared consumer/build/with_static; do
  run() { LD_LIBRARY_PATH=$root/usr/$libdir "$work/$program" "$@"; }
  run || fail "$program: its own checks failed"
  differs=$(examples_match_quv "$packaged_quv" "$work" run) || fail "$program: $differs"
done
echo "packages: a C program built against libquv1 and libquv-dev, shared, static and by find_package: ok"

set +e; "$packaged_quv" >"$work/usage" 2>&1; status=$?; set -e
[ "$status" = 1 ] && grep -q '^usage: quv ' "$work/usage" || fail "packaged quv does not run"
"$quv" --help >"$work/help" || fail "--help does not exit 0"
cmp -s "$work/help" "$work/usage" || fail "--help does not print the usage text"
[ "$("$quv" --version)" = "$(head -1 "$work/usage")" ] ||
  fail "--version does not print the usage text's first line"

# The manual page: no formatter warnings, and it agrees with the program.
warnings=$(groff -man -ww -z docs/quv.1 2>&1) || fail "groff failed"
[ -z "$warnings" ] || fail "groff warnings:"$'\n'"$warnings"
warnings=$(MANWIDTH=80 man --warnings -l docs/quv.1 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warnings:"$'\n'"$warnings"
page=$(groff -man -Tutf8 -rLL=2000n -rHY=0 docs/quv.1 2>/dev/null | sed 's/.\x08//g')
synopsis=$(grep -A1 '^SYNOPSIS' <<<"$page" | tail -1 | sed 's/^ *//')
usage_line=$(sed -n 's/^usage: //p' "$work/usage")
[ "$synopsis" = "$usage_line" ] || fail "SYNOPSIS '$synopsis' is not the usage line '$usage_line'"
for long_option in --help --version; do
  sed -n '/^OPTIONS/,/^OUTPUT NAMES/p' <<<"$page" | grep -q -- "^       $long_option" ||
    fail "OPTIONS does not describe $long_option"
done

# Every message the program prints is explained in the page.
cd "$work"
cp "$OLDPWD/examples/menuet.mdt" song.mdt
ln -s /dev/full full.mdc
messages=$(
  "$quv" missing.mdt 2>&1
  "$quv" song.txt 2>&1
  "$quv" song.mdt no/such/dir/ 2>&1
  "$quv" song.mdt song.MDT 2>&1
  "$quv" -o song.mdt full.mdc 2>&1 >/dev/null
  "$quv" song.mdt full.mdc 2>&1 >/dev/null </dev/null
) || true
cd "$OLDPWD"
[ "$(grep -c '^quv: ' <<<"$messages")" = 6 ] || fail "expected six messages, got:"$'\n'"$messages"
while read -r line; do
  text=${line#quv: }
  grep -qF "$text" <<<"$page" || fail "the page does not mention: $text"
done <<<"$messages"
for status in 0 1 2 3 4 5 6 7 8; do
  sed -n '/^EXIT STATUS/,/^FILES/p' <<<"$page" | grep -q "^       $status  " ||
    fail "EXIT STATUS has no entry for $status"
done

# Bash completion, run the way bash calls it.
mkdir "$work/scores" "$work/scores/sub"
touch "$work/scores/a.mdt" "$work/scores/b.MDC" "$work/scores/c.txt"
complete_words() {
  (cd "$work/scores" && bash -c '. "$1"; shift
    complete -p quv >/dev/null || exit 1
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _quv
    printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd" "' _ "$OLDPWD/completion/quv.bash" "$@")
}
check_completion() {
  want=$1; shift
  got=$(complete_words "$@")
  [ "$got" = "$want" ] || fail "completing '$*': got '$got', want '$want'"
}
check_completion "-c -k -o -p -t" quv -
check_completion "--help --version" quv --
check_completion "--version" quv --v
check_completion "" quv -o --
check_completion "" quv --help ""
check_completion "-k" quv -o -k
check_completion "a.mdt b.MDC sub" quv ""
check_completion "a.mdt b.MDC sub" quv -p ""
check_completion "a.mdt" quv a
# With -t the input's extension does not matter; the output may be any name.
check_completion "a.mdt b.MDC c.txt sub" quv -t ""
check_completion "a.mdt b.MDC c.txt sub" quv a.mdt ""
# Options are read only before the input name.
check_completion "" quv a.mdt -
# From the third operand on: more inputs, or the output directory.
check_completion "a.mdt b.MDC sub" quv a.mdt b.MDC ""
check_completion "a.mdt b.MDC sub" quv -o a.mdt b.MDC a.mdt ""
check_completion "a.mdt b.MDC c.txt sub" quv -t a.mdt b.MDC ""

echo "package, install rules, manual page and completion: ok"
