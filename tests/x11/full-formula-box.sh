#!/usr/bin/env bash
# Starts the program on a real X server and drags a word with the mouse from the u'=F box
# into the v'=G box, as a user would. Where v'=G has room the word moves there; where it
# holds as many characters as a formula box takes, the drop is refused, the word stays in
# u'=F and v'=G keeps its text. Within a full u'=F a word moves. v'=G's text dragged onto
# the third line of a u'=F that wraps moves to the drop point. A dead acute and e, composed by the input method, and an
# emoji are then typed into u'=F one character short of full and full: what fits goes in,
# nothing more, and keys with Ctrl or Alt held that bring text add nothing to the full box.
# The program then quits with status 0.
# Skipped (77) where there is no X server to start, no way to press keys on it or no
# way to hand out and read a selection.
set -u
app=$1
# shellcheck source=x-server.sh
. "$(dirname "$0")/x-server.sh"
need_tools Xvfb xdotool xclip
start_x_server

# The two boxes: a point inside each, in the main window.
f_box="320 562" g_box="320 638"

# Selects "sen" in u'=F's "u^2 + sen(v)" with the keys and drags it with the mouse into
# v'=G.
drag_sen() {
  # shellcheck disable=SC2086 # two numbers
  paste_into $f_box 'u^2 + sen(v)'
  xdo key ctrl+Home Right Right Right Right Right Right shift+Right shift+Right shift+Right
  sleep 0.3
  # The middle of "sen" on the box's first line; then on, in steps, to v'=G.
  xdo mousemove --window "$main" 196 540 sleep 0.2 mousedown 1
  for x in 200 206 214 230 260 300 340; do
    xdo mousemove --window "$main" "$x" $((540 + (x - 196) / 2)) sleep 0.1
  done
  xdo mousemove --window "$main" 340 615 sleep 0.3 mousemove --window "$main" 342 616 sleep 0.3 mouseup 1
  sleep 0.5
}

start_with_accepted_equation "$app"

# A box with room takes the word, and a move takes it from where it was: the drag works.
# shellcheck disable=SC2086
paste_into $g_box 'uv'
drag_sen
# shellcheck disable=SC2086
f=$(formula_text "$main" $f_box) g=$(formula_text "$main" $g_box)
[ "$f" = 'u^2 + (v)' ] && [[ "$g" == *sen* ]] ||
  fail "a word dragged into a box with room left \"$f\" in u'=F and \"$g\" in v'=G"
echo "a word dragged into a box with room moves there"

# shellcheck disable=SC2086
fill_box $g_box
drag_sen
program_running || fail "the program ended after a drop into a full box"
# shellcheck disable=SC2086
f=$(formula_text "$main" $f_box) g=$(formula_text "$main" $g_box)
[ "$f" = 'u^2 + sen(v)' ] || fail "a word dragged into a full box left \"$f\" in u'=F"
[ "$g" = "$full" ] || fail "a full box took a dropped word: it holds ${#g} characters"
echo "a word dragged into a full box stays where it was"

# Within a full box a word moves: the move takes out what it puts in. "sen" goes from
# u'=F's first line to its start; the rest of the box is one word of u's, on lines of its own.
rest=$(printf 'u%.0s' $(seq 9987))
# shellcheck disable=SC2086
paste_into $f_box "u^2 + sen(v) $rest"
xdo key ctrl+Home Right Right Right Right Right Right shift+Right shift+Right shift+Right
sleep 0.3
xdo mousemove --window "$main" 196 540 sleep 0.2 mousedown 1
for x in 192 186 176 164 152; do
  xdo mousemove --window "$main" "$x" 540 sleep 0.1
done
xdo mousemove --window "$main" 146 540 sleep 0.3 mousemove --window "$main" 145 540 sleep 0.3 mouseup 1
sleep 0.5
# shellcheck disable=SC2086
f=$(formula_text "$main" $f_box)
[ "$f" = "senu^2 + (v) $rest" ] ||
  fail "a word dragged within a full box left ${#f} characters beginning \"${f:0:16}\""
echo "a word dragged within a full box moves there"

# v'=G's text dragged onto the third line in view of a u'=F that 300 characters wrap over
# several lines, a paste having left it scrolled to its end: the text leaves v'=G and goes
# in whole at the drop point. Qt asked there for a line of the text before it was laid out
# anew, and the program ended.
wrapped=$(printf 'u%.0s' $(seq 300)) moved=$(printf 'a%.0s' $(seq 60))
# shellcheck disable=SC2086
paste_into $g_box "$moved"
# shellcheck disable=SC2086
paste_into $f_box "$wrapped"
after=$(text_after 322 565)
[[ "$after" =~ ^u+$ ]] && [ ${#after} -lt 300 ] || fail "the third line of a wrapped u'=F is not at 322, 565"
# shellcheck disable=SC2086
click "$main" $g_box 1
xdo windowfocus --sync "$main" key ctrl+a
sleep 0.3
# From v'=G's first line up, in steps, onto u'=F's third line in view.
xdo mousemove --window "$main" 400 614 sleep 0.2 mousedown 1
for y in 610 604 596 586 576; do
  xdo mousemove --window "$main" $((400 - (614 - y) * 2)) "$y" sleep 0.1
done
xdo mousemove --window "$main" 320 564 sleep 0.3 mousemove --window "$main" 322 565 sleep 0.3 mouseup 1
sleep 0.5
program_running || fail "the program ended after a drop onto the third line of a wrapped u'=F"
# shellcheck disable=SC2086
f=$(formula_text "$main" $f_box) g=$(formula_text "$main" $g_box)
# An empty v'=G selects nothing, and what formula_text put in the selection stays there.
[ "$f" = "${wrapped:0:300-${#after}}$moved$after" ] && [ "$g" = 'nothing selected' ] ||
  fail "v'=G's text dragged onto a wrapped u'=F left ${#f} characters there, beginning \"${f:0:16}\", and \"$g\" in v'=G"
echo "v'=G's text dragged onto the third line of a wrapped u'=F moves to the drop point"

# The input method composes the dead acute and e into one character.
almost=$(printf 'u%.0s' $(seq 9999))
# shellcheck disable=SC2086
paste_into $f_box "$almost"
xdo key dead_acute e dead_acute e
xdo type '😀'
sleep 0.3
# shellcheck disable=SC2086
f=$(formula_text "$main" $f_box)
[ "$f" = "${almost}é" ] || fail "typed into a box one character short of full, u'=F holds ${#f} characters ending in \"${f: -3}\""
echo "a typed character goes into a box with room for it, and no further one"

# u'=F is full now. Keys whose text the text control takes with Ctrl or Alt held: the
# keypad's operators and, with NumLock on, its digits and decimal point, and a tab with
# Alt, which moves no focus.
full_f="$f"
# Reading the box selected all of it: the keys go after its end instead.
xdo key ctrl+End
xdo key ctrl+KP_Add ctrl+shift+KP_Add ctrl+KP_Subtract ctrl+KP_Multiply ctrl+KP_Divide alt+Tab ctrl+alt+Tab
xdo key Num_Lock
xdo key ctrl+KP_1 ctrl+KP_Decimal
xdo key Num_Lock
sleep 0.3
# shellcheck disable=SC2086
f=$(formula_text "$main" $f_box)
[ "$f" = "$full_f" ] || fail "keys with Ctrl or Alt typed into a full box left ${#f} characters ending in \"${f: -3}\""
echo "keys with Ctrl or Alt type nothing into a full box"

quit_without_saving "$main"
