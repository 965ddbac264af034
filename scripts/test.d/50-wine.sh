#!/usr/bin/env bash
# Builds quv.exe and runs the command-line tests against it under Wine:
# drive letters, backslash paths, CR LF on the console, the Windows layer's
# file handling. Skipped, loudly, only when Wine itself cannot run here.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh

skip() {
  echo "################################################################"
  echo "## SKIPPED: the Windows build is NOT tested: $1"
  echo "################################################################"
  exit 0
}

ensure_packages g++ cmake make libgtest-dev
ensure_packages wine64 || skip "Debian's wine64 package cannot be installed"
bash scripts/build-windows.sh >/dev/null

first_of() { for f in "$@"; do command -v "$f" 2>/dev/null && return 0; done; return 1; }
wine=$(first_of wine64 /usr/lib/wine/wine64 wine) || skip "no Wine loader found"
wineserver=$(first_of wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver) ||
  skip "no wineserver found"

# A prefix of our own, kept between runs; no Mono or Gecko installer, no window.
export WINEPREFIX="$PWD/build-windows/wine-prefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Host names in UTF-8, and so the ANSI code page 1252 inside.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
log="$PWD/build-windows/wine-init.log"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix (once)"
  "$wine" wineboot --init </dev/null >"$log" 2>&1 || true
  "$wineserver" --wait || true
fi
# One server for the whole run: each start costs seconds, and one started
# under a test's file-size limit could not save the prefix.
"$wineserver" --persistent
trap '"$wineserver" --kill || true' EXIT
# The first program of a server session starts Wine's services, which keep
# its standard streams open: that must not be a test's pipe.
"$wine" cmd.exe /c echo wine-runs </dev/null >"$log.out" 2>>"$log" || true
[ "$(tr -d '\r' <"$log.out")" = "wine-runs" ] ||
  { cat "$log"; skip "Wine cannot start a program (log above)"; }

export QUV_TEST_COMMAND="$wine $PWD/build-windows/quv.exe" QUV_TEST_WINDOWS_BUILD=1
cmake -S . -B build -DQUV_BUILD_TESTS=ON >/dev/null
cmake --build build -j "$(jobs)" --target quv quv_wine_tests >/dev/null
timeout 300 build/tests/quv_wine_tests --gtest_brief=1

# The same table of command-line cases as the Linux build's (tests/cli_cases.h),
# against quv.exe; console CR LF is turned back into LF before comparing.
cmake --build build -j "$(jobs)" --target quv_cli_tests >/dev/null
timeout 300 build/tests/quv_cli_tests --gtest_brief=1
ls -l build-windows/quv.exe | awk '{ print "quv.exe: " $5 " bytes" }'
