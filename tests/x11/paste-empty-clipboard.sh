#!/usr/bin/env bash
# Starts the program on a real X server, where nothing owns the clipboard or the primary
# selection yet, and pastes as a user would into every formula box: Ctrl+V and a middle
# click in the two boxes of the main window and the two of the parametric-curve window,
# and "Pegar" from the "Modificar" menu in the main window's boxes. The program must go
# on running and every box must keep its text. Text put on the clipboard is then pasted
# into each box and must show there, and the program must quit with status 0.
# Skipped (77) where there is no X server to start, no way to press keys on it or no
# way to hand out and read a selection.
set -u
app=$1
# shellcheck source=x-server.sh
. "$(dirname "$0")/x-server.sh"
need_tools Xvfb xdotool xclip
start_x_server

# Fails unless the program still runs after What.
still_running() {
  sleep 0.5
  program_running || fail "the program ended after $1"
}

# Opens the parametric-curve window, the second item of "Ver", and prints the window. The
# item needs an accepted equation: the Enter button under the formulas accepts the
# default one.
open_parametric_window() {
  local window
  for _ in 1 2 3 4 5; do
    click "$main" 428 715 1
    sleep 0.5
    choose_from_menu 2 1 && window=$(wait_for_window 3 '^Añadir Curva Paramétrica$') &&
      { echo "$window"; return 0; }
    xdo key Escape Escape Escape
  done
  return 1
}

"$app" &
velmora=$!
main=$(wait_for_window 30 '^Velmora$') || fail "no main window appeared"
param=$(open_parametric_window) || fail "the parametric-curve window did not open from the \"Ver\" menu"

# Each box: its window, a point inside it, its name and its text.
boxes=(
  "$main 320 562 u'=F(u,v) u^2 + sen(v)"
  "$main 320 638 v'=G(u,v) uv sqrt(1+v^2)"
  "$param 256 24 u(t) t cos(t)"
  "$param 256 64 v(t) sin(t)"
)

for box in "${boxes[@]}"; do
  read -r window x y name _ <<<"$box"
  click "$window" "$x" "$y" 1
  xdo windowfocus --sync "$window" key ctrl+v
  still_running "Ctrl+V in the $name box with nothing on the clipboard"
  click "$window" "$x" "$y" 2
  still_running "a middle click in the $name box with nothing selected"
  if [ "$window" = "$main" ]; then
    click "$main" "$x" "$y" 1
    # "Pegar" is the third item of "Modificar".
    choose_from_menu 1 2 || fail "no menu opened for \"Pegar\""
    still_running "\"Pegar\" from the menu in the $name box with nothing on the clipboard"
  fi
done
echo "the program runs after pasting nothing into every box"

for box in "${boxes[@]}"; do
  read -r window x y name text <<<"$box"
  shown=$(formula_text "$window" "$x" "$y")
  [ "$shown" = "$text" ] || fail "the $name box holds \"$shown\" instead of \"$text\""
done
echo "every box keeps its text"

pasted='cos(u) - v/2'
printf '%s' "$pasted" | xclip -selection clipboard >/dev/null 2>&1
for box in "${boxes[@]}"; do
  read -r window x y name _ <<<"$box"
  click "$window" "$x" "$y" 1
  xdo windowfocus --sync "$window" key ctrl+a ctrl+v
  shown=$(formula_text "$window" "$x" "$y")
  [ "$shown" = "$pasted" ] || fail "Ctrl+V of \"$pasted\" left \"$shown\" in the $name box"
done
echo "text on the clipboard is pasted into every box"

quit_without_saving "$main"
