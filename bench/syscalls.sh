#!/usr/bin/env bash
# Counts the system calls of one small run, as `strace -c -f` does: a 1 KiB
# score converted over an existing output (-o), with standard output a pipe
# and a file; and a new output. Prints one count per case.
#
#   bench/syscalls.sh [QUV]     QUV: the binary (default: build/quv)
set -eu
cd "$(dirname "$0")/.."
. scripts/lib.sh
ensure_packages strace
quv=$(realpath "${1:-build/quv}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 1024 /dev/zero | tr '\0' 'C' | fold -w 64 >song.mdt
"$quv" -o song.mdt >/dev/null

traced() { strace -c -f -o counts "$quv" "$@"; }
# The calls column of strace's total line.
total() { awk '/ total$/ {print $4}' counts; }
echo "$quv: system calls of one 1 KiB run"
traced -o song.mdt | cat >/dev/null
printf '%-40s %s\n' "replacing, standard output a pipe" "$(total)"
traced -o song.mdt >out.txt
printf '%-40s %s\n' "replacing, standard output a file" "$(total)"
rm -f song.mdc
traced song.mdt >out.txt
printf '%-40s %s\n' "a new output, standard output a file" "$(total)"
