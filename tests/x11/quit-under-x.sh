#!/usr/bin/env bash
# Starts the program on a real X server, quits it with its shortcut as a user would, and
# passes when it ends with status 0: under the sanitizers that also means no leak report.
# Skipped (77) where there is no X server to start or no way to press keys on it.
set -u
app=$1
# shellcheck source=x-server.sh
. "$(dirname "$0")/x-server.sh"
need_tools Xvfb xdotool
start_x_server

"$app" &
velmora=$!
window=$(wait_for_window 30 '^Velmora$') || { echo "no main window appeared"; exit 1; }
# Pressed again until the program goes: a window just mapped may not take the focus yet.
for _ in $(seq 15); do
  xdo windowfocus --sync "$window" key ctrl+q
  for _ in $(seq 10); do program_running || break 2; sleep 0.2; done
done
if program_running; then echo "the program did not quit"; exit 1; fi
wait "$velmora"
status=$?
velmora=
echo "exit status $status"
exit "$status"
