#!/bin/sh
# libquv needs libc alone: the shared library names no other library it
# needs, the archive leaves no C++ run-time symbol for the link to find,
# and a C program links the archive with the C driver alone and runs.
#   no_cxx_runtime.sh READELF NM CC SHARED ARCHIVE C_SOURCE INCLUDE_DIR WORK_DIR [EMULATOR]
# EMULATOR: the words that run a program of a cross build, if any.
set -eu
readelf=$1 nm=$2 cc=$3 shared=$4 archive=$5 source=$6 include=$7 work=$8 emulator=${9:-}
status=0

needed=$("$readelf" -d "$shared" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$needed" != "libc.so.6" ]; then
  echo "$shared needs: $needed"
  status=1
fi

# What the archive's members use and none of them defines.
"$nm" -u "$archive" | awk 'NF == 2 {print $2}' | LC_ALL=C sort -u >"$work/undefined"
"$nm" --defined-only "$archive" | awk 'NF == 3 {print $3}' | LC_ALL=C sort -u >"$work/defined"
runtime=$(LC_ALL=C comm -23 "$work/undefined" "$work/defined" | grep -E '^(_Z|__cxa_|__gxx_|_Unwind_)' || true)
if [ -n "$runtime" ]; then
  echo "$archive leaves C++ run-time symbols undefined:"
  echo "$runtime"
  status=1
fi

"$cc" -std=c11 -I"$include" "$source" "$archive" -o "$work/c_api_check_c_only"
# shellcheck disable=SC2086  # the emulator's words split
$emulator "$work/c_api_check_c_only" || status=1
exit $status
