# shellcheck shell=bash
# Shared by the project's scripts: install missing Debian packages quietly.

# ensure_packages PKG...: installs those of PKG that are not installed yet.
# Says in one line what it installs before apt-get starts; apt-get's own
# output (and debconf's notes on stderr) is shown only when it fails.
ensure_packages() {
  missing=""
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing="$missing $pkg"
  done
  [ -z "$missing" ] && return 0
  echo "installing Debian packages with apt-get (and what they depend on):$missing"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  apt_log=$(mktemp)
  # shellcheck disable=SC2086  # one word per package
  if $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get update -q -o DPkg::Lock::Timeout=300 >"$apt_log" 2>&1 &&
     $sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 \
       --no-install-recommends $missing >>"$apt_log" 2>&1; then
    rm -f "$apt_log"
    return 0
  fi
  echo "apt-get failed:" >&2
  cat "$apt_log" >&2
  rm -f "$apt_log"
  return 1
}

# jobs: how many compile jobs this machine takes.
jobs() { nproc 2>/dev/null || echo 2; }
