#!/usr/bin/env bash
# Runs the Linux program: `tools/run-linux.sh build/linux/quillmere`.
#
# With a display ($DISPLAY set) the program simply starts there. Without one, it runs on a virtual
# screen (Xvfb, 1024x768) under openbox, a screenshot of its main window is saved to
# artifacts/main-window.png, and the program keeps running until Ctrl+C. With
# QUILLMERE_SCREENSHOT_ONLY=1 it ends right after the screenshot.
set -euo pipefail

program=$(realpath "${1:?usage: tools/run-linux.sh PATH/TO/quillmere}")
root=$(cd "$(dirname "$0")/.." && pwd)
shot="$root/artifacts/main-window.png"

if [ -n "${DISPLAY:-}" ]; then
  exec "$program"
fi

for tool in Xvfb xdotool xwininfo import; do
  command -v "$tool" >/dev/null || { echo "run-linux.sh: $tool is missing (make deps installs it)" >&2; exit 1; }
done

# Qt wants a UTF-8 locale; C.UTF-8 exists on every Debian.
if [ -z "${LC_ALL:-}" ] && [ -z "${LANG:-}" ]; then export LANG=C.UTF-8; fi

pids=()
log=""
cleanup() {
  # Newest first: the program, the window manager, then the X server.
  for (( i=${#pids[@]}-1; i>=0; i-- )); do kill "${pids[$i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ -n "$log" ] && rm -f "$log"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# Xvfb picks a free display itself and names it once it is ready: no race with other servers.
numberfile=$(mktemp)
Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp >"$numberfile" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$numberfile" ] && break; sleep 0.1; done
number=$(tr -dc '0-9' <"$numberfile")
rm -f "$numberfile"
[ -n "$number" ] || { echo "run-linux.sh: Xvfb did not start" >&2; exit 1; }
display=":$number"
export DISPLAY="$display"

# A window manager gives the window its title bar and frame, as on a desktop.
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  pids+=($!)
  # It sets its theme on the root window late in its start-up; a window mapped before it manages
  # windows would stay undecorated (or unmapped).
  for _ in $(seq 100); do xprop -root _OB_THEME 2>/dev/null | grep -q '=' && break; sleep 0.1; done
  sleep 0.5
fi

log=$(mktemp)
QT_QPA_PLATFORM=xcb "$program" >"$log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

# The first start may build the font cache: allow a minute.
window=""
for _ in $(seq 600); do
  window=$(xdotool search --onlyvisible --name '^Quillmere\[' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 "$program_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "run-linux.sh: the main window did not appear; the program said:" >&2
  cat "$log" >&2
  exit 1
fi
sleep 1  # let the window manager settle the frame and the program paint

# The frame's rectangle on the screen: the top-level ancestor of the client window (the client itself
# when there is no window manager).
top="$window"
while :; do
  tree=$(xwininfo -tree -id "$top")
  parent=$(awk '/Parent window id:/ {print $4}' <<<"$tree")
  root_id=$(awk '/Root window id:/ {print $4}' <<<"$tree")
  [ "$parent" = "$root_id" ] && break
  top="$parent"
done
read -r x y w h < <(xwininfo -id "$top" | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
mkdir -p "$(dirname "$shot")"
import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shot"
echo "Screenshot of the main window: $shot"

if [ "${QUILLMERE_SCREENSHOT_ONLY:-}" = "1" ]; then
  exit 0
fi
echo "Quillmere runs on the virtual display $display; press Ctrl+C to end it."
wait "$program_pid" || true
cat "$log"
