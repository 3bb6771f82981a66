# shellcheck shell=bash
# Sourced by the scripts that run Windows programs under Wine end to end, after tools/netns/lib.sh
# and cmake/wine-env.sh: one fresh wineserver and an Xvfb display, both inside the program's
# network namespace (the wineserver owns the programs' sockets), ended with the namespaces.

# Starts the session: the namespaces, then Xvfb there; exports DISPLAY.
wine_session_start() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  qm_netns_setup
  qm_on_cleanup "wineserver -k 2>/dev/null; wineserver -w 2>/dev/null"
  # Xvfb picks a free display itself, so parallel runs of other tests cannot take the same one.
  qm_in_prog_bg Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$QM_WORKDIR/display"
  for _ in $(seq 100); do [ -s "$QM_WORKDIR/display" ] && break; sleep 0.05; done
  [ -s "$QM_WORKDIR/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
  DISPLAY=":$(head -1 "$QM_WORKDIR/display")"
  export DISPLAY
}

# A Linux path as Wine's Z: drive names it.
winpath() { printf 'Z:%s' "${1//\//\\}"; }
