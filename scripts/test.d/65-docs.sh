#!/usr/bin/env bash
# Runs the commands that README.md and the manual page show, as a reader
# would, with quv installed the README's way into a scratch home.
#
# Which blocks run:
#   README.md: a fenced block whose info string has "run" as its second word.
#     ```console run   a transcript: each line that starts with "$ " is a
#                      command, the lines up to the next one are what it must
#                      print (standard output and error together, blanks
#                      at line ends aside), and it must exit 0; the
#                      commands share one shell.
#     ```sh run        a script, run with bash -e; it must exit 0.
#   docs/quv.1: every .EX block of EXAMPLES; a transcript when its first line
#     starts with "$ ", a script otherwise.
# Each block starts in a fresh shell: README's in a folder that stands for
# the root of the tree, the manual's in one that holds menuet.mdt and
# SONG.TXT. Both also hold scores/ (the examples, under names in mixed case)
# and an empty out/, which the folder loops expect; README's holds
# examples/ as well. HOME, TMPDIR and PATH point into the scratch folder,
# with ~/.local/bin on PATH as Debian's ~/.profile puts it.
#
# The README's builds are the suite's own, which are current by the time
# this step runs: its `build` is build/ and its `build-deb` (for /usr, as
# the packages are made) is build-usr/; in the README's root they are links
# to them. A line that configures one (`cmake -S . -B DIR ...`) runs in a
# copy of the tree instead, fresh as a clone, since only there does it show
# that the README's first command works without what earlier builds left
# in the tree; it only configures (half a second), and its settings that
# shape what is installed must be those of the suite's build for DIR. The
# options that only add targets or turn warnings into errors may differ.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages g++ cmake make dpkg dpkg-dev xxd

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "65-docs: $*" >&2; exit 1; }

declare -A suite_build=([build]=build [build-deb]=build-usr)
[ -f build/CMakeCache.txt ] || configure_build
[ -f build-usr/CMakeCache.txt ] || usr_build

fresh="$scratch/fresh" root="$scratch/root"
mkdir -p "$fresh" "$root" "$scratch/home" "$scratch/tmp" "$scratch/man" "$scratch/blocks"
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$fresh"
cp -r "$fresh/examples" "$root/examples"
for name in "${!suite_build[@]}"; do ln -s "$PWD/${suite_build[$name]}" "$root/$name"; done
for place in "$root" "$scratch/man"; do
  mkdir "$place/scores" "$place/out"
  cp examples/menuet.mdt "$place/scores/menuet.mdt"
  cp examples/gavotte.mdt "$place/scores/GAVOTTE.MDT"
  cp examples/etude.mdt "$place/scores/Etude.Mdt"
done
cp examples/menuet.mdt "$scratch/man/menuet.mdt"
cp examples/etude.mdt "$scratch/man/SONG.TXT"

# extract_readme FILE: writes each runnable block as blocks/NN.KIND.
extract_readme() {
  awk -v dir="$scratch/blocks" -v prefix="$2" '
    /^```/ {
      if (out != "") { close(out); out = ""; next }
      split(substr($0, 4), info, " ")
      if (info[2] == "run") out = sprintf("%s/%s%02d.%s", dir, prefix, ++n, info[1])
      next
    }
    out != "" { print > out }' "$1"
}
# extract_manual FILE: the .EX blocks of EXAMPLES, unescaped.
extract_manual() {
  awk -v dir="$scratch/blocks" -v prefix="$2" '
    /^\.SH/ { examples = ($0 ~ /^\.SH EXAMPLES/) }
    examples && /^\.EX/ { out = sprintf("%s/%s%02d.block", dir, prefix, ++n); next }
    examples && /^\.EE/ { close(out); out = ""; next }
    out != "" {
      gsub(/\\-/, "-"); gsub(/\\\(aq/, "\047"); gsub(/\\\(dq/, "\""); gsub(/\\e/, "\\")
      print > out
    }' "$1"
  for block in "$scratch/blocks/$2"*.block; do
    [ -e "$block" ] || continue
    if head -1 "$block" | grep -q '^\$ '; then mv "$block" "${block%.block}.console"
    else mv "$block" "${block%.block}.sh"; fi
  done
}
extract_readme README.md a-readme-
extract_manual docs/quv.1 b-manual-
[ -n "$(ls "$scratch/blocks")" ] || fail "no runnable blocks found"

# settings CACHE: the cache entries that shape what a build installs: the
# project's options and the build type and install places (tools that a
# test-only option looks for aside).
settings() {
  grep -E '^(QUV_[A-Z0-9_]+|CMAKE_BUILD_TYPE|CMAKE_INSTALL_[A-Z_]+):(BOOL|STRING|PATH)=' "$1" |
    grep -vE '^QUV_(BUILD_TESTS|BUILD_BENCH|WERROR):' | sort
}
# configure_lines BLOCK: rewrites BLOCK so that its configure lines run in
# the fresh copy, and lists the build directories they name in BLOCK.dirs.
configure_lines() {
  local dirs="$1.dirs" line dir
  : >"$dirs"
  while IFS= read -r line; do
    if [[ $line =~ ^cmake\ -S\ \.\ -B\ ([^ ]+) ]]; then
      dir=${BASH_REMATCH[1]}
      [ -n "${suite_build[$dir]:-}" ] || fail "$(basename "$1"): the suite has no build for '$dir' (see suite_build)"
      echo "$dir" >>"$dirs"
      printf '(cd "%s" && %s)\n' "$fresh" "$line"
    else
      printf '%s\n' "$line"
    fi
  done <"$1" >"$1.run"
}
# same_settings BLOCK: each build BLOCK configured freshly is set up as the
# suite's build that stands for it.
same_settings() {
  local dir
  while IFS= read -r dir; do
    diff <(settings "$fresh/$dir/CMakeCache.txt") <(settings "${suite_build[$dir]}/CMakeCache.txt") >"$scratch/settings.diff" ||
      fail "$(basename "$1"): '$dir' configured as the README says differs from ${suite_build[$dir]}/, which stands for it:"$'\n'"$(cat "$scratch/settings.diff")"
  done <"$1.dirs"
}

export HOME="$scratch/home" TMPDIR="$scratch/tmp" PATH="$scratch/home/.local/bin:$PATH"

# run_console BLOCK: runs a transcript's commands in one shell and compares
# what each prints with the lines under it.
run_console() {
  local parts="$1.parts"
  mkdir "$parts"
  awk -v dir="$parts" '
    /^\$ / { n++; print substr($0, 3) > (dir "/" n ".cmd"); printf "" > (dir "/" n ".want"); next }
    n { print > (dir "/" n ".want") }' "$1"
  local count
  count=$(find "$parts" -name '*.cmd' | wc -l)
  for ((i = 1; i <= count; i++)); do
    printf '. "%s/%d.cmd" >"%s/%d.got" 2>&1 </dev/null; echo $? >"%s/%d.status"\n' \
      "$parts" "$i" "$parts" "$i" "$parts" "$i"
  done >"$parts/driver"
  bash "$parts/driver"
  for ((i = 1; i <= count; i++)); do
    status=$(cat "$parts/$i.status")
    [ "$status" = 0 ] || fail "$(basename "$1"): '$(cat "$parts/$i.cmd")' exited $status:"$'\n'"$(cat "$parts/$i.got")"
    # Blanks at a line's end do not count: editors strip them from the docs.
    diff -Z -q "$parts/$i.want" "$parts/$i.got" >/dev/null ||
      fail "$(basename "$1"): '$(cat "$parts/$i.cmd")' printed other than shown:"$'\n'"$(diff -Z "$parts/$i.want" "$parts/$i.got")"
  done
}

ran=0
for block in "$scratch"/blocks/*; do
  case $block in *.parts | *.run | *.dirs | *.log) continue ;; esac
  case $(basename "$block") in a-*) where="$root" ;; *) where="$scratch/man" ;; esac
  case $block in
    *.console) (cd "$where" && run_console "$block") ;;
    *.sh)
      configure_lines "$block"
      (cd "$where" && bash -e "$block.run" >"$block.log" 2>&1 </dev/null) ||
        fail "$(basename "$block") failed:"$'\n'"$(cat "$block")"$'\n'"--- it printed:"$'\n'"$(cat "$block.log")"
      same_settings "$block" ;;
    *) fail "$(basename "$block"): no way to run a block of this kind" ;;
  esac
  ran=$((ran + 1))
done
# Nothing is compiled in the fresh copy, so what a build there showed is
# shown here, once the blocks have built: the compilers read no file of the
# tree that a clone lacks (an ignored one, say). Their dependency files in
# the suite's builds name every file they read.
missing=$(for dir in "${suite_build[@]}"; do find "$dir" -name '*.o.d' -exec cat {} +; done |
  tr -s ' \\' '\n' | grep "^$PWD/" | grep -v "^$PWD/build" | sort -u |
  while IFS= read -r file; do [ -e "$fresh/${file#"$PWD/"}" ] || echo "${file#"$PWD/"}"; done)
[ -z "$missing" ] || fail "the build reads files that a fresh clone lacks:"$'\n'"$missing"
echo "README and manual: $ran blocks ran as shown"
