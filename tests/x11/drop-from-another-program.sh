#!/usr/bin/env bash
# Starts the program and another program's text editor on a real X server, and drags the
# editor's selected "abcdefghij" with the mouse onto the u'=F box and onto the u Max box, as
# a user would. Where a box has room the text moves there and leaves the editor; where the
# box holds as many characters as it takes, the drag is refused while it hovers, so that the
# box keeps its text and the editor keeps the text it let go of. The program then quits
# with status 0.
# Skipped (77) where there is no X server to start, no way to press keys on it or no way
# to hand out and read a selection.
set -u
app=$1 editor_app=$2
# shellcheck source=x-server.sh
. "$(dirname "$0")/x-server.sh"
need_tools Xvfb xdotool xclip
start_x_server

# A point inside u'=F and one inside u Max in the main window.
f_box="320 562"
u_max_box="103 707"
word=abcdefghij
editor='' editor_window=''

stop_editor() {
  [ -n "$editor" ] && kill "$editor" 2>/dev/null && wait "$editor" 2>/dev/null
  editor=
}

# Starts the editor holding the word, all of it selected, as $editor, its window
# $editor_window.
start_editor() {
  stop_editor
  rm -f "$work/editor-text"
  "$editor_app" "$word" "$work/editor-text" >/dev/null 2>&1 &
  editor=$!
  editor_window=$(wait_for_window 30 '^Editor$') || fail "no editor window appeared"
  for _ in $(seq 50); do [ -f "$work/editor-text" ] && break; sleep 0.1; done
}

# Drags the editor's selection with the mouse, in steps, onto the box at X, Y and lets go
# there.
drag_word() {
  local x
  xdo mousemove --window "$editor_window" 30 12 sleep 0.2 mousedown 1
  for x in 24 14 -20 -100 -300 -600; do
    xdo mousemove --window "$editor_window" "$x" 12 sleep 0.1
  done
  xdo mousemove --window "$main" "$1" "$2" sleep 0.3 mousemove --window "$main" "$(($1 + 2))" "$(($2 + 1))" \
    sleep 0.3 mouseup 1
  sleep 0.5
}

start_with_accepted_equation "$app"

# A box with room takes the word, and the editor lets go of it: the drag works.
# shellcheck disable=SC2086 # two numbers
paste_into $f_box 'uv'
start_editor
# shellcheck disable=SC2086
drag_word $f_box
# shellcheck disable=SC2086
f=$(formula_text "$main" $f_box) left=$(cat "$work/editor-text")
[[ "$f" == *$word* ]] && [ -z "$left" ] ||
  fail "the editor's word dragged onto a box with room left \"$f\" in u'=F and \"$left\" in the editor"
echo "a word dragged from the editor onto a box with room moves there"

# shellcheck disable=SC2086
fill_box $f_box
start_editor
# shellcheck disable=SC2086
drag_word $f_box
program_running || fail "the program ended after a drag onto a full box"
# shellcheck disable=SC2086
f=$(formula_text "$main" $f_box) left=$(cat "$work/editor-text")
[ "$left" = "$word" ] || fail "the editor holds \"$left\" after its word was dragged onto a full box"
[ "$f" = "$full" ] || fail "a full box took a dragged word: it holds ${#f} characters"
echo "a word dragged from the editor onto a full box stays in the editor"

# The same for a number box, which holds 32767 characters.
# shellcheck disable=SC2086
paste_into $u_max_box '2'
start_editor
# shellcheck disable=SC2086
drag_word $u_max_box
# shellcheck disable=SC2086
f=$(formula_text "$main" $u_max_box) left=$(cat "$work/editor-text")
[[ "$f" == *$word* ]] && [ -z "$left" ] ||
  fail "the editor's word dragged onto u Max with room left \"$f\" there and \"$left\" in the editor"
echo "a word dragged from the editor onto a number box with room moves there"

full_number=$(printf '1%.0s' $(seq 32767))
# shellcheck disable=SC2086
paste_into $u_max_box "$full_number"
# shellcheck disable=SC2086
[ "$(formula_text "$main" $u_max_box)" = "$full_number" ] || fail "u Max does not hold the 32767 characters pasted"
start_editor
# shellcheck disable=SC2086
drag_word $u_max_box
program_running || fail "the program ended after a drag onto a full number box"
# shellcheck disable=SC2086
f=$(formula_text "$main" $u_max_box) left=$(cat "$work/editor-text")
[ "$left" = "$word" ] || fail "the editor holds \"$left\" after its word was dragged onto a full number box"
[ "$f" = "$full_number" ] || fail "a full number box took a dragged word: it holds ${#f} characters"
echo "a word dragged from the editor onto a full number box stays in the editor"

stop_editor
quit_without_saving "$main"
