#!/usr/bin/env bash
# Checks the Windows release archive that scripts/build-windows.sh makes:
# exactly the four files, text in CR LF, and the quv.exe taken out of the
# zip converting an example under Wine.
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
bash scripts/build-windows.sh -DQUV_WERROR=ON >/dev/null
version=$(project_version)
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
echo "windows archive: $(basename "$zip"), $(stat -c %s "$zip") bytes; its quv.exe converts under Wine"
