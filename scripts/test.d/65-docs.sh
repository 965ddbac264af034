#!/usr/bin/env bash
# Runs the commands that README.md and the manual page show, as a reader
# would: on a copy of the tree in a scratch folder, with quv installed the
# README's way into a scratch home.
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
# Each block starts in a fresh shell: README's at the root of the copy, the
# manual's in a folder that holds menuet.mdt and SONG.TXT. Both places also
# hold scores/ (the examples, under names in mixed case) and an empty out/,
# which the folder loops expect. HOME, TMPDIR and PATH point into the scratch
# folder, with ~/.local/bin on PATH as Debian's ~/.profile puts it.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
ensure_packages g++ cmake make dpkg dpkg-dev xxd

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "65-docs: $*" >&2; exit 1; }

copy="$scratch/tree"
mkdir -p "$copy" "$scratch/home" "$scratch/tmp" "$scratch/man" "$scratch/blocks"
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -xf - -C "$copy"
for place in "$copy" "$scratch/man"; do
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
  case $block in *.parts) continue ;; esac
  case $(basename "$block") in a-*) where="$copy" ;; *) where="$scratch/man" ;; esac
  case $block in
    *.console) (cd "$where" && run_console "$block") ;;
    *.sh)
      (cd "$where" && bash -e "$block" >"$block.log" 2>&1 </dev/null) ||
        fail "$(basename "$block") failed:"$'\n'"$(cat "$block")"$'\n'"--- it printed:"$'\n'"$(cat "$block.log")" ;;
    *) fail "$(basename "$block"): no way to run a block of this kind" ;;
  esac
  ran=$((ran + 1))
done
echo "README and manual: $ran blocks ran as shown"
