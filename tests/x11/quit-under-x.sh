#!/usr/bin/env bash
# Starts the program on a real X server, quits it with its shortcut as a user would, and
# passes when it ends with status 0: under the sanitizers that also means no leak report.
# Skipped (77) where there is no X server to start or no way to press keys on it.
set -u
app=$1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
work=$(mktemp -d)
Xvfb -displayfd 1 -screen 0 1600x1200x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
cleanup() {
  [ -n "${velmora:-}" ] && kill "$velmora" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "the X server did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM

"$app" &
velmora=$!
window=
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n1)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "no main window appeared"; exit 1; }
# Pressed again until the program goes: a window just mapped may not take the focus yet.
for _ in $(seq 15); do
  xdotool windowfocus --sync "$window" key ctrl+q 2>/dev/null
  for _ in $(seq 10); do kill -0 "$velmora" 2>/dev/null || break 2; sleep 0.2; done
done
if kill -0 "$velmora" 2>/dev/null; then echo "the program did not quit"; exit 1; fi
wait "$velmora"
status=$?
velmora=
echo "exit status $status"
exit "$status"
