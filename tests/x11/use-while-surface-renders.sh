#!/usr/bin/env bash
# Starts the program on a real X server with a formula of the arc-length first-order kind
# whose surface takes seconds to render, and uses it while the surface renders, as a user
# would. "Parar" pressed then stops the computation: the program is busy no longer than the
# computation alone. OK and then "Cancelar" in the export window then leave no save dialog.
# The program then quits with status 0.
# Skipped (77) where there is no X server to start, no way to press keys on it or no way to
# hand out and read a selection.
set -u
app=$1
# shellcheck source=x-server.sh
. "$(dirname "$0")/x-server.sh"
need_tools Xvfb xdotool xclip
start_x_server

f_box="320 562" enter="428 715"
# 16 terms sin(ku/7+w)exp(-v^2/k): about a second for the discriminant, and as long for
# the surface.
formula=
for k in $(seq 16); do formula+="sin(${k}u/7+w)exp(-v^2/$k)+"; done
formula=${formula%+}

# The processor time the program has used, in clock ticks.
cpu_ticks() {
  local fields
  read -r fields <"/proc/$velmora/stat" || return 1
  # shellcheck disable=SC2086 # the fields after the name, from the state on
  set -- ${fields##*) }
  echo $((${12} + ${13}))
}

# Waits for the computation that started after Since (ticks) to end, and prints the ticks
# the program used from Since to then; false where it did not end within 60 s. Idle, the
# program uses no time in half a second.
busy_from() {
  local since=$1 before now
  now=$(cpu_ticks) || return 1
  for _ in $(seq 120); do
    before=$now
    sleep 0.5
    now=$(cpu_ticks) || return 1
    [ $((now - before)) -le 2 ] && [ $((now - since)) -gt 10 ] && { echo $((now - since)); return 0; }
  done
  return 1
}

# Waits until the program has used Ticks since Since.
wait_for_ticks() {
  local since=$1 ticks=$2 now
  for _ in $(seq 1200); do
    now=$(cpu_ticks) || fail "the program ended while it computed"
    [ $((now - since)) -ge "$ticks" ] && return 0
    sleep 0.05
  done
  fail "the program did not compute"
}

"$app" &
velmora=$!
main=$(wait_for_window 30 '^Velmora$') || fail "no main window appeared"
# "Parametrizadas por Arco 1º Orden" is the 8th item of "Archivo".
choose_from_menu 0 7 || fail "the \"Archivo\" menu did not open"
sleep 0.5
# shellcheck disable=SC2086 # two numbers
paste_into $f_box "$formula"
# shellcheck disable=SC2086
[ "$(formula_text "$main" $f_box)" = "$formula" ] || fail "the formula box does not hold the formula"

# A first computation warms the program up (its first allocations, fonts and caches), so
# that the one measured next takes as long as those that follow.
since=$(cpu_ticks)
# shellcheck disable=SC2086
click "$main" $enter 1
busy_from "$since" >/dev/null || fail "the first computation did not end"

# The computation alone.
since=$(cpu_ticks)
# shellcheck disable=SC2086
click "$main" $enter 1
alone=$(busy_from "$since") || fail "the computation did not end"
echo "the computation alone: $alone ticks"

# "Parar" pressed four fifths in, in the surface's rendering, the second half of it.
since=$(cpu_ticks)
# shellcheck disable=SC2086
click "$main" $enter 1
wait_for_ticks "$since" $((alone * 4 / 5))
# shellcheck disable=SC2086
click "$main" $enter 1
stopped=$(busy_from "$since") || fail "the computation did not end after \"Parar\""
echo "with \"Parar\" pressed: $stopped ticks"
[ "$stopped" -le $((alone * 11 / 10 + 20)) ] ||
  fail "with \"Parar\" pressed the program was busy $stopped ticks, the computation alone $alone"

open_export_window

# OK, then "Cancelar", in the export window while the surface renders, three quarters in.
# Each click is a round trip to the X server: where the computation had ended before the
# program went on computing after both, the round tells nothing (the export was asked once
# nothing ran) and is made again, its dialog cancelled.
for round in 1 2 3; do
  since=$(cpu_ticks)
  # shellcheck disable=SC2086
  click "$main" $enter 1
  wait_for_ticks "$since" $((alone * 3 / 4))
  click "$export_window" 171 267 1
  click "$export_window" 377 268 1
  clicked=$(($(cpu_ticks) - since))
  busy=$(busy_from "$since") || fail "the computation did not end"
  [ "$busy" -gt $((clicked + 2)) ] && break
  echo "the clicks came as the computation ended ($clicked of $busy ticks): once more"
  dialog=$(wait_for_window 3 '^Save As$') && xdo windowfocus --sync "$dialog" key Escape
  [ "$round" -lt 3 ] || fail "the clicks never came while the surface rendered"
  sleep 1
  shown "$export_window" '^Guardar Im' || open_export_window
done
wait_for_window 3 '^Save As$' >/dev/null && fail "a save dialog followed the cancelled export"
shown "$export_window" '^Guardar Im' && fail "the export window is still shown after \"Cancelar\""
echo "no save dialog followed the cancelled export"

quit_without_saving "$main"
