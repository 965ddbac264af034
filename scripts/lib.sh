# shellcheck shell=bash
# Shared by the project's scripts: install missing Debian packages quietly.

# ensure_packages PKG...: installs those of PKG that are not installed yet.
# Says in one line what it installs before apt-get starts; apt-get's own
# output (and debconf's notes on stderr) is shown only when it fails.
# Only root can install: anyone else is shown the command to run as root,
# and the script stops there.
ensure_packages() {
  missing=""
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $pkg"
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    {
      echo "$(basename "$0"): these Debian packages are missing:$missing"
      echo "Install them as root, then run this again:"
      echo "  apt-get update && apt-get install -y --no-install-recommends$missing"
    } >&2
    exit 1
  fi
  echo "installing Debian packages with apt-get (and what they depend on):$missing"
  apt_log=$(mktemp)
  # shellcheck disable=SC2086  # one word per package
  if env DEBIAN_FRONTEND=noninteractive apt-get update -q -o DPkg::Lock::Timeout=300 >"$apt_log" 2>&1 &&
     env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 \
       --no-install-recommends $missing >>"$apt_log" 2>&1; then
    rm -f "$apt_log"
    return 0
  fi
  echo "apt-get failed:" >&2
  cat "$apt_log" >&2
  rm -f "$apt_log"
  return 1
}

# project_version: the version of project(VERSION) in CMakeLists.txt, the
# one place it is written (1.20).
project_version() { sed -n 's/^project(quv VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt; }
# library_version: the same with three numbers, as libquv has it (1.20.0).
library_version() {
  local version
  version=$(project_version)
  [[ $version == *.*.* ]] || version=$version.0
  echo "$version"
}

# jobs: how many compile jobs this machine takes.
jobs() { nproc 2>/dev/null || echo 2; }

# examples_match_quv QUV WORK COMMAND...: COMMAND mdt FILE and COMMAND mdc
# FILE write to standard output what QUV writes for each example score, both
# ways; WORK holds QUV's outputs. Says which differs, and fails, otherwise.
examples_match_quv() {
  local quv=$1 work=$2 name
  shift 2
  for name in menuet gavotte etude; do
    "$quv" -o "examples/$name.mdt" "$work/$name.mdc" >/dev/null
    "$@" mdt "examples/$name.mdt" | cmp -s - "$work/$name.mdc" || { echo "$name.mdt differs from quv's"; return 1; }
    "$quv" -o "$work/$name.mdc" "$work/$name.mdt" >/dev/null
    "$@" mdc "$work/$name.mdc" | cmp -s - "$work/$name.mdt" || { echo "$name.mdc differs from quv's"; return 1; }
  done
}

# configure_build: configures build/, the suite's main build: the tests, the
# benchmark helpers (80-web uses the score generator), warnings as errors.
configure_build() {
  cmake -S . -B build -DQUV_BUILD_TESTS=ON -DQUV_BUILD_BENCH=ON -DQUV_WERROR=ON >/dev/null
}

# usr_build: configures and builds build-usr/, the build for prefix /usr
# (as the Debian packages are made) that the package and library steps
# share, so that the second finds it current. Prints nothing.
usr_build() {
  cmake -S . -B build-usr -DQUV_BUILD_TESTS=OFF -DQUV_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DQUV_WERROR=ON >/dev/null
  cmake --build build-usr -j "$(jobs)" >/dev/null
}
