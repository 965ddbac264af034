#!/usr/bin/env bash
# Checks the Windows release archive that scripts/build-windows.sh makes:
# exactly the four files, text in CR LF, and the quv.exe taken out of the
# zip converting an example under Wine. Then libquv-1.dll of the same build:
# it needs only what Windows has, and the C example of docs/libquv.md, built
# against its import library, converts the examples under Wine.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
. scripts/wine.sh

skip() {
  echo "################################################################"
  echo "## SKIPPED: the Windows archive's quv.exe is NOT run: $1"
  echo "################################################################"
  exit 0
}
fail() { echo "55-windows-zip: $*" >&2; exit 1; }

ensure_packages unzip
bash scripts/build-windows.sh >/dev/null
version=$(sed -n 's/^project(quv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=build-windows/quv-$version-win64.zip
folder=quv-$version-win64

grep -qF "$zip" README.md || fail "README.md does not name $zip"
contents=$(unzip -Z1 "$zip" | sort)
expected=$(printf "$folder/%s\n" LICENSE.txt MANUAL.txt README.txt quv.exe)
[ "$contents" = "$expected" ] || fail "the archive holds:"$'\n'"$contents"$'\n'"not:"$'\n'"$expected"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
for text in LICENSE.txt MANUAL.txt README.txt; do
  # Every line, the last one included, ends in CR LF.
  [ -s "$work/$folder/$text" ] || fail "$text is empty"
  ! grep -q $'[^\r]$' "$work/$folder/$text" || fail "$text has a line without CR LF"
  ! grep -q '^$' "$work/$folder/$text" || fail "$text has a line end without CR"
done
cmp -s <(tr -d '\r' <"$work/$folder/LICENSE.txt") LICENSE || fail "LICENSE.txt is not LICENSE"
grep -q "^quv $version for Windows" "$work/$folder/README.txt" || fail "README.txt does not name version $version"
for heading in SYNOPSIS OPTIONS "EXIT STATUS"; do
  grep -q "^$heading"$'\r$' "$work/$folder/MANUAL.txt" || fail "MANUAL.txt has no $heading"
done
! grep -q $'\x08\|\x1b' "$work/$folder/MANUAL.txt" || fail "MANUAL.txt holds terminal formatting"

# The library as a DLL: the docs' example links it through libquv.dll.a.
dll=build-windows/libquv-1.dll
[ -f "$dll" ] && [ -f build-windows/libquv.dll.a ] || fail "the build made no libquv-1.dll with libquv.dll.a"
dll_needs=$(x86_64-w64-mingw32-objdump -p "$dll" | sed -n 's/^\tDLL Name: //p' | sort | paste -sd ' ')
[ "$dll_needs" = "KERNEL32.dll msvcrt.dll" ] || fail "libquv-1.dll needs: $dll_needs"
mkdir "$work/example"
awk 'f && /^```$/ {exit} f {print} /^```c$/ {f = 1}' docs/libquv.md >"$work/example/mdcat.c"
x86_64-w64-mingw32-gcc-posix -std=c11 -Wall -Wextra -Werror -Iinclude "$work/example/mdcat.c" \
  -Lbuild-windows -lquv -o "$work/example/mdcat.exe"
x86_64-w64-mingw32-gcc-posix -std=c11 -Wall -Wextra -Werror -Iinclude tests/c_api_check.c \
  -Lbuild-windows -lquv -o "$work/example/c_api_check.exe"
for program in mdcat c_api_check; do
  x86_64-w64-mingw32-objdump -p "$work/example/$program.exe" | grep -q 'DLL Name: libquv-1.dll' ||
    fail "$program.exe does not load libquv-1.dll"
done
cp "$dll" "$work/example/"

ensure_packages wine64 || skip "Debian's wine64 package cannot be installed"
# start_wine replaces the trap; the scratch folder goes with the server.
start_wine || skip "$wine_problem"
trap '"$wineserver" --kill || true; rm -rf "$work"' EXIT

mkdir "$work/run"
cp examples/menuet.mdt "$work/run/"
(cd "$work/run" && "$wine" "$work/$folder/quv.exe" menuet.mdt) >"$work/out" 2>"$work/err" </dev/null ||
  fail "quv.exe from the archive failed: $(cat "$work/err")"
[ "$(cat "$work/out")" = $'menuet.mdt(MDT) -> menuet.mdc(MDC)\r' ] || fail "progress line: $(od -c "$work/out")"
cmp "$work/run/menuet.mdc" examples/expected/menuet.mdc || fail "quv.exe's menuet.mdc differs from examples/expected/"

(cd "$work/example" && "$wine" c_api_check.exe) </dev/null || fail "c_api_check.exe's own checks failed under Wine"
for name in etude gavotte menuet; do
  cp "examples/$name.mdt" examples/expected/"$name".mdc "$work/example/"
  (cd "$work/example" && "$wine" mdcat.exe "$name.mdt") >"$work/example/out.mdc" </dev/null ||
    fail "mdcat.exe $name.mdt failed under Wine"
  cmp "$work/example/out.mdc" "examples/expected/$name.mdc" || fail "mdcat.exe's $name.mdc differs"
  (cd "$work/example" && "$wine" mdcat.exe "$name.mdc") >"$work/example/out.mdt" </dev/null ||
    fail "mdcat.exe $name.mdc failed under Wine"
  cmp "$work/example/out.mdt" "examples/expected/$name.back.mdt" || fail "mdcat.exe's $name.back.mdt differs"
done
echo "windows archive: $(basename "$zip"), $(stat -c %s "$zip") bytes; its quv.exe converts under Wine"
echo "libquv-1.dll: needs $dll_needs; the C example built against it converts the examples under Wine,"
echo "and the C API checks pass against it"
