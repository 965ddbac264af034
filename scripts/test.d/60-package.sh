#!/usr/bin/env bash
# Checks what a user installs: the install rules, the Debian package (and
# what lintian says of it), the manual page and the bash completion.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages g++ cmake make dpkg groff-base man-db lintian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "60-package: $*" >&2; exit 1; }

cmake -S . -B "$work/build" -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF >/dev/null
cmake --build "$work/build" -j "$(jobs)" >/dev/null
quv="$work/build/quv"

# Install rules: exactly the binary, the page, the completion and the licence,
# and libquv with what building against it needs.
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f | sort)
expected=$(printf '%s\n' ./bin/quv ./include/quv.h ./lib/cmake/quv/quvConfig.cmake \
  ./lib/cmake/quv/quvConfigVersion.cmake ./lib/cmake/quv/quvTargets-release.cmake \
  ./lib/cmake/quv/quvTargets.cmake ./lib/libquv.a ./lib/libquv.so.1.20.0 ./lib/pkgconfig/quv.pc \
  ./share/bash-completion/completions/quv ./share/doc/quv/copyright ./share/man/man1/quv.1.gz)
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$installed"
[ -x "$work/prefix/bin/quv" ] || fail "installed quv is not executable"

# The Debian package. cpack must not warn, nor say the package lacks anything.
(cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
! grep -v '^CPack: ' "$work/cpack.log" || fail "cpack printed more than its progress (above)"
deb=$(ls "$work"/build/quv_*.deb)
listing=$(dpkg-deb -c "$deb")
for path in ./usr/bin/quv ./usr/share/man/man1/quv.1.gz ./usr/share/bash-completion/completions/quv \
            ./usr/share/doc/quv/copyright ./usr/share/doc/quv/changelog.Debian.gz; do
  grep -q " $path\$" <<<"$listing" || fail "$path missing from the package:"$'\n'"$listing"
done
[ "$(dpkg-deb -f "$deb" Package)" = quv ] || fail "package name"
version=$(sed -n 's/^project(quv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb_version=$(dpkg-deb -f "$deb" Version)
[ "${deb_version%-*}" = "$version" ] || fail "package version $deb_version is not $version-REVISION"
[ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "package has no maintainer"
[ "$(dpkg-deb -f "$deb" Section)" = sound ] || fail "package section"
[ "$(dpkg-deb -f "$deb" Priority)" = optional ] || fail "package priority"
[ -z "$(dpkg-deb -f "$deb" Depends Recommends)" ] || fail "the static package depends on something"
grep -qF "./build/$(basename "$deb")" README.md || fail "README.md does not name $(basename "$deb")"
dpkg-deb -x "$deb" "$work/unpacked"
doc="$work/unpacked/usr/share/doc/quv"
changelog_version=$(zcat "$doc/changelog.Debian.gz" | sed -n '1s/^quv (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$deb_version" ] || fail "changelog is at $changelog_version, the package at $deb_version"
zcat "$work/unpacked/usr/share/man/man1/quv.1.gz" | cmp -s - docs/quv.1 || fail "packaged page is not docs/quv.1"

# The copyright file carries LICENSE: its notice as the Copyright field, its
# text as the License paragraph (one blank-led line per line, " ." for blanks).
holder=$(sed -n 's/^Copyright (c) //p' LICENSE)
grep -qxF "Copyright: $holder" "$doc/copyright" || fail "copyright does not name $holder"
license_text=$(sed -n '/^License: /,$p' "$doc/copyright" | tail -n +2 | sed 's/^ //; s/^\.$//')
[ "$license_text" = "$(sed '1,/^Copyright (c)/d' LICENSE | sed '/./,$!d')" ] ||
  fail "the License paragraph of copyright is not LICENSE's text"

# lintian: no error and no warning; informational tags are left to read.
# (It says on stderr that it would rather not run as root; that is no finding.)
lintian --pedantic --display-info --info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian found errors or warnings"; }
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian reported the above"
echo "lintian: $(grep -c '^[IP]: ' "$work/lintian.log" || true) informational tag(s), no error or warning"
set +e; "$work/unpacked/usr/bin/quv" >"$work/usage" 2>&1; status=$?; set -e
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
# Options are read only before the input name, and one output is taken.
check_completion "" quv a.mdt -
check_completion "" quv a.mdt out.mdc ""

echo "package, install rules, manual page and completion: ok"
