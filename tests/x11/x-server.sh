# shellcheck shell=bash
# Sourced by the tests that run the program on a real X server.
# start_x_server starts Xvfb on a free display, exports DISPLAY and makes the scratch
# folder $work; at exit the program ($velmora, while set), the server and $work go.

# Skips the test (77) where one of the tools is missing.
need_tools() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
  done
}

stop_x_server() {
  [ -n "${velmora:-}" ] && kill "$velmora" 2>/dev/null
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}

# -noreset: a server that resets when its last client goes refuses the next one meanwhile.
start_x_server() {
  work=$(mktemp -d)
  Xvfb -displayfd 1 -screen 0 1600x1200x24 -nolisten tcp -noreset >"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  trap stop_x_server EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "the X server did not start"; cat "$work/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
  unset QT_QPA_PLATFORM
}

# xdotool that cannot hang the test: --sync waits for an event that may never come.
xdo() {
  timeout 10 xdotool "$@" 2>/dev/null
}

# Whether the program started as $velmora still runs; an ended one not yet reaped counts
# as ended.
program_running() {
  local state=
  [ -n "${velmora:-}" ] && read -r _ _ state _ 2>/dev/null <"/proc/$velmora/stat"
  [ -n "$state" ] && [ "$state" != Z ]
}

# Prints the id of a visible window whose name matches Pattern and that is none of the
# given ids, waiting up to Seconds for it. Gives up early once the program has ended.
wait_for_window() {
  local seconds=$1 pattern=$2 id
  shift 2
  for _ in $(seq $((seconds * 5))); do
    for id in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
      [[ " $* " == *" $id "* ]] || { echo "$id"; return 0; }
    done
    program_running || return 1
    sleep 0.2
  done
  return 1
}

# Prints how the program started as $velmora ended, where it did; nothing while it runs.
report_end() {
  [ -n "${velmora:-}" ] && ! program_running || return 0
  wait "$velmora"
  local status=$?
  velmora=
  if [ "$status" -gt 128 ]; then
    echo "  the program was killed by SIG$(kill -l $((status - 128))) (status $status)"
  else
    echo "  the program ended with status $status"
  fi
}

# Fails the test; how the program ended where it did. A test that says more defines its own.
fail() {
  echo "FAIL: $*"
  report_end
  exit 1
}

# Whether window Id, with a name matching Pattern, is still shown.
shown() {
  xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1"
}

# Answers "No" to the question whether to save the equation; true once it went.
answer_no() {
  local question=$1
  for _ in $(seq 10); do
    xdo mousemove --window "$question" 169 72 click 1
    for _ in $(seq 10); do
      program_running && shown "$question" '^Confirmar$' || return 0
      sleep 0.2
    done
  done
  return 1
}

# Quits the program from its main window Main with the shortcut, answering "No" to the
# question whether to save the equation, which must be unsaved; prints the exit status.
# Where that goes wrong, calls the test's own fail with the reason.
quit_without_saving() {
  local main=$1 question=
  for _ in $(seq 15); do
    xdo windowfocus --sync "$main" key ctrl+q
    question=$(wait_for_window 2 '^Confirmar$') && break
  done
  [ -n "$question" ] || fail "quitting did not ask whether to save the equation"
  answer_no "$question" || fail "the question whether to save did not take the answer no"
  for _ in $(seq 50); do program_running || break; sleep 0.2; done
  program_running && fail "the program did not quit"
  wait "$velmora"
  local status=$?
  velmora=
  echo "exit status $status"
  [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

# Clicks Button at X, Y in Window, raised first: the program's windows overlap.
click() {
  local window=$1 x=$2 y=$3 button=$4
  xdo windowraise "$window"
  xdo mousemove --window "$window" "$x" "$y" click "$button"
}

# Prints what the keys Keys select in the formula box at X, Y in Window after a click there:
# X hands a selection out as the primary selection.
selected_after_click() {
  local window=$1 x=$2 y=$3
  shift 3
  # Whatever an earlier box left there is not taken for this box's text.
  printf 'nothing selected' | xclip -selection primary >/dev/null 2>&1
  click "$window" "$x" "$y" 1
  xdo windowfocus --sync "$window" key "$@"
  sleep 0.3
  timeout 5 xclip -o -selection primary 2>/dev/null
}

# Prints the text of the formula box at X, Y in Window.
formula_text() {
  selected_after_click "$1" "$2" "$3" ctrl+a
}

# Prints the text of the formula box at X, Y in the main window $main from the point X, Y
# to its end, and leaves the cursor at the end.
text_after() {
  selected_after_click "$main" "$1" "$2" ctrl+shift+End
  xdo key ctrl+End
}

# Chooses an item of the main window $main's menus with the keys, as a user may: opens the
# first menu ("Archivo") with a click, moves Menus menus to the right and the item Items
# down from the first, skipping separators, and presses Enter. False where no menu opened.
choose_from_menu() {
  local menus=$1 items=$2 menu next unnamed
  # A menu's own window has no name: the new one is the menu.
  unnamed=$(xdotool search --onlyvisible --name '^$' 2>/dev/null)
  click "$main" 20 10 1
  # shellcheck disable=SC2086 # one id a word
  menu=$(wait_for_window 3 '^$' $unnamed) || return 1
  for _ in $(seq "$menus"); do
    xdo key Right
    # shellcheck disable=SC2086
    next=$(wait_for_window 3 '^$' $unnamed "$menu") || return 1
    menu=$next
  done
  # A menu opened with a key starts at its first item; the clicked one at none.
  [ "$menus" -eq 0 ] && xdo key Down
  for _ in $(seq "$items"); do xdo key Down; done
  xdo key Return
}

# Prints the whole text of the message box Box: a triple click on its first line, held and
# drawn down past its last, selects every line, which X then hands out as the primary
# selection. Tried at a few places near its top until the text is Expected, since where
# the text lies depends on the fonts and the icon.
box_text() {
  local box=$1 expected=$2 spot text=
  # Whatever an earlier box or the file dialog left there is not taken for this box's text.
  printf 'nothing selected' | xclip -selection primary >/dev/null 2>&1
  for spot in 40,20 20,16 80,24 120,20; do
    xdo mousemove --window "$box" "${spot%,*}" "${spot#*,}" click --repeat 2 --delay 60 1 \
      sleep 0.06 mousedown 1 sleep 0.1 mousemove_relative 0 3000 sleep 0.1 mouseup 1
    sleep 0.3
    text=$(timeout 5 xclip -o -selection primary 2>/dev/null)
    [ "$text" = "$expected" ] && break
  done
  echo "$text"
}

# Opens the export window with "Guardar Imágenes..." from the main window $main's
# "Archivo" menu; its id in $export_window. Where it does not open, calls the test's own fail.
open_export_window() {
  export_window=
  for _ in 1 2 3 4 5; do
    # "Guardar Imágenes..." is the 13th item of "Archivo".
    # shellcheck disable=SC2034 # the test's to use
    choose_from_menu 0 12 && export_window=$(wait_for_window 3 '^Guardar Im') && return 0
    xdo key Escape Escape Escape
  done
  fail "the export window did not open from the \"Archivo\" menu"
}

# Reads the whole text of the message box Box, which must be Expected, prints it and
# closes the box with Return. Where that goes wrong, calls the test's own fail.
read_and_close_box() {
  local box=$1 expected=$2 text
  text=$(box_text "$box" "$expected")
  [ "$text" = "$expected" ] || fail "the message box says \"$text\" instead of \"$expected\""
  echo "the message box says \"$text\""
  for _ in $(seq 10); do
    xdo windowfocus --sync "$box" key Return
    for _ in $(seq 10); do shown "$box" '^Velmora$' || return 0; sleep 0.2; done
  done
  fail "the message box did not close"
}

# Starts the program App as $velmora, its main window $main, and accepts the default
# equation with the Enter button under the formulas: quitting then asks whether to save it.
start_with_accepted_equation() {
  "$1" &
  velmora=$!
  main=$(wait_for_window 30 '^Velmora$') || fail "no main window appeared"
  click "$main" 428 715 1
  sleep 0.5
}

# Gives the formula box at X, Y in the main window $main the text Text, through the
# clipboard.
paste_into() {
  printf '%s' "$3" | xclip -selection clipboard >/dev/null 2>&1
  click "$main" "$1" "$2" 1
  xdo windowfocus --sync "$main" key ctrl+a ctrl+v
  sleep 0.3
}

# Fills the formula box at X, Y in the main window $main with the 10000 characters it
# takes, kept in $full.
fill_box() {
  full=$(printf 'u%.0s' $(seq 10000))
  paste_into "$1" "$2" "$full"
  [ "$(formula_text "$main" "$1" "$2")" = "$full" ] ||
    fail "the formula box at $1, $2 does not hold the 10000 characters pasted"
}
