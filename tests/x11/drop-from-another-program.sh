#!/usr/bin/env bash
# Starts the program and another program's text editor on a real X server, and drags the
# editor's selected "abcdefghij" with the mouse onto the u'=F box and onto the u Max box, as
# a user would. Where a box has room the text moves there and leaves the editor; where the
# box holds as many characters as it takes, the drag is refused while it hovers, so that the
# box keeps its text and the editor keeps the text it let go of. Onto the third line of a
# formula that wraps, the editor's text goes in at the drop point. The program then quits
# with status 0.
# Skipped (77) where there is no X server to start, no way to press keys on it or no way
# to hand out and read a selection.
set -u
app=$1 editor_app=$2
# shellcheck source=x-server.sh
. "$(dirname "$0")/x-server.sh"
need_tools Xvfb xdotool xclip
start_x_server

word=abcdefghij
editor='' editor_window=''

stop_editor() {
  [ -n "$editor" ] && kill "$editor" 2>/dev/null && wait "$editor" 2>/dev/null
  editor=
}

# Starts the editor holding Text, the word where none is given, all of it selected, as
# $editor, its window $editor_window.
start_editor() {
  stop_editor
  rm -f "$work/editor-text"
  "$editor_app" "${1:-$word}" "$work/editor-text" >/dev/null 2>&1 &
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

# Drags the editor's word onto the box Name at X, Y. Holding Start, the box takes the word
# and the editor lets go of it: the drag works. Holding Full, as many characters as the box
# takes, it refuses the word while it hovers: the box keeps Full and the editor its word.
drag_onto() {
  local name=$1 x=$2 y=$3 start=$4 full=$5 f left
  paste_into "$x" "$y" "$start"
  start_editor
  drag_word "$x" "$y"
  f=$(formula_text "$main" "$x" "$y") left=$(cat "$work/editor-text")
  [[ "$f" == *$word* ]] && [ -z "$left" ] ||
    fail "the editor's word dragged onto $name with room left \"$f\" there and \"$left\" in the editor"
  echo "a word dragged from the editor onto $name with room moves there"

  paste_into "$x" "$y" "$full"
  [ "$(formula_text "$main" "$x" "$y")" = "$full" ] || fail "$name does not hold the ${#full} characters pasted"
  start_editor
  drag_word "$x" "$y"
  program_running || fail "the program ended after a drag onto a full $name"
  f=$(formula_text "$main" "$x" "$y") left=$(cat "$work/editor-text")
  [ "$left" = "$word" ] || fail "the editor holds \"$left\" after its word was dragged onto a full $name"
  [ "$f" = "$full" ] || fail "a full $name took a dragged word: it holds ${#f} characters"
  echo "a word dragged from the editor onto a full $name stays in the editor"
}

# A formula box holds 10000 characters, a number box 32767.
drag_onto "u'=F" 320 562 uv "$(printf 'u%.0s' $(seq 10000))"
drag_onto "u Max" 103 707 2 "$(printf '1%.0s' $(seq 32767))"

# Onto the third line in view of a u'=F that 300 characters wrap over several lines and a
# paste left scrolled to its end, the editor's 300 characters go in whole at the drop point
# and leave the editor. Qt asked there for a line of the text before it was laid out anew,
# and the program ended.
wrapped=$(printf 'u%.0s' $(seq 300)) long=$(printf 'a%.0s' $(seq 300))
paste_into 320 562 "$wrapped"
after=$(text_after 322 565)
[[ "$after" =~ ^u+$ ]] && [ ${#after} -lt 300 ] || fail "the third line of a wrapped u'=F is not at 322, 565"
start_editor "$long"
drag_word 320 564
program_running || fail "the program ended after a drop onto the third line of a wrapped u'=F"
f=$(formula_text "$main" 320 562) left=$(cat "$work/editor-text")
[ "$f" = "${wrapped:0:300-${#after}}$long$after" ] && [ -z "$left" ] ||
  fail "the editor's text dropped onto a wrapped u'=F left ${#f} characters there, beginning \"${f:0:16}\", and ${#left} in the editor"
echo "the editor's text dropped onto the third line of a wrapped u'=F goes in at the drop point"

stop_editor
quit_without_saving "$main"
