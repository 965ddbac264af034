#!/usr/bin/env bash
# Builds quv.exe and runs the command-line tests against it under Wine:
# drive letters, backslash paths, CR LF on the console, the Windows layer's
# file handling. Skipped, loudly, only when Wine itself cannot run here.
set -eu
cd "$(dirname "$0")/../.."
. scripts/lib.sh
. scripts/wine.sh

skip() {
  echo "################################################################"
  echo "## SKIPPED: the Windows build is NOT tested: $1"
  echo "################################################################"
  exit 0
}

ensure_packages g++ cmake make libgtest-dev
ensure_packages wine64 || skip "Debian's wine64 package cannot be installed"
bash scripts/build-windows.sh -DQUV_WERROR=ON >/dev/null
start_wine || skip "$wine_problem"

export QUV_TEST_COMMAND="$wine $PWD/build-windows/quv.exe" QUV_TEST_WINDOWS_BUILD=1
configure_build
cmake --build build -j "$(jobs)" --target quv quv_wine_tests >/dev/null
timeout 300 build/tests/quv_wine_tests --gtest_brief=1

# The same table of command-line cases as the Linux build's (tests/cli_cases.h),
# against quv.exe; console CR LF is turned back into LF before comparing.
cmake --build build -j "$(jobs)" --target quv_cli_tests >/dev/null
timeout 300 build/tests/quv_cli_tests --gtest_brief=1

# Many inputs in one run of quv.exe (tests/batch_test.cpp; its other tests
# need POSIX and skip; the batch table runs with quv_cli_tests above).
cmake --build build -j "$(jobs)" --target quv_batch_tests >/dev/null
timeout 300 build/tests/quv_batch_tests --gtest_brief=1
ls -l build-windows/quv.exe | awk '{ print "quv.exe: " $5 " bytes" }'
