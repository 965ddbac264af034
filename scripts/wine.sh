# shellcheck shell=bash
# Shared by the steps that run quv.exe: a Wine of our own, set up once.
# Source it, then call start_wine; it sets $wine (the loader to run programs
# with) and keeps one wineserver for the rest of the calling script.

# shellcheck disable=SC2034  # wine_problem is for the caller
# start_wine: 0 when Wine runs programs here; otherwise 1, with the reason
# in $wine_problem.
start_wine() {
  wine_problem=""
  wine=$(first_of wine64 /usr/lib/wine/wine64 wine) || { wine_problem="no Wine loader found"; return 1; }
  wineserver=$(first_of wineserver /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver) ||
    { wine_problem="no wineserver found"; return 1; }

  # A prefix of our own, kept between runs; no Mono or Gecko installer, no window.
  export WINEPREFIX="$PWD/build-windows/wine-prefix" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  # Host names in UTF-8, and so the ANSI code page 1252 inside.
  export LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p build-windows
  wine_log="$PWD/build-windows/wine-init.log"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating the Wine prefix (once)"
    "$wine" wineboot --init </dev/null >"$wine_log" 2>&1 || true
    "$wineserver" --wait || true
  fi
  # One server for the whole run: each start costs seconds, and one started
  # under a test's file-size limit could not save the prefix.
  "$wineserver" --persistent
  trap '"$wineserver" --kill || true' EXIT
  # The first program of a server session starts Wine's services, which keep
  # its standard streams open: that must not be a test's pipe.
  "$wine" cmd.exe /c echo wine-runs </dev/null >"$wine_log.out" 2>>"$wine_log" || true
  if [ "$(tr -d '\r' <"$wine_log.out")" != "wine-runs" ]; then
    cat "$wine_log"
    wine_problem="Wine cannot start a program (log above)"
    return 1
  fi
}

first_of() { for f in "$@"; do command -v "$f" 2>/dev/null && return 0; done; return 1; }
