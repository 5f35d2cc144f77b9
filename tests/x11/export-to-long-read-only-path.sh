#!/usr/bin/env bash
# Starts the program on a real X server in a folder of a long name on a read-only disk,
# and exports the curves there as a user would: "Guardar Imágenes..." from the "Archivo"
# menu, the export window's button and the name of the page in the file dialog. The
# refused write must be reported in a message box that lies inside the screen, shows each
# of its lines whole and whose whole text, the one line of the refusal with the page's
# full name, can be selected; the program must go on running and then quit with status 0.
# Skipped (77) where there is no X server to start, no way to press keys on it, no way to
# read the box's text or no way to mount a small disk.
set -u
app=$(readlink -f "$1") # the program starts in another folder
# shellcheck source=x-server.sh
. "$(dirname "$0")/x-server.sh"
need_tools Xvfb xdotool xclip
start_x_server
screen_width=1600 screen_height=1200 # as start_x_server makes it

# The disk goes before the scratch folder does; the program may still have its folder
# there, so it is let go of lazily.
disk="$work/disk"
mkdir "$disk"
mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null || { echo "cannot mount a tmpfs here"; exit 77; }
trap 'umount -l "$disk"; stop_x_server' EXIT

# A folder name much wider than the screen in the box's font: about 450 characters.
folder=$disk
while [ ${#folder} -lt 450 ]; do folder=$folder/curvas-planas.v2; done
mkdir -p "$folder"
mount -o remount,ro "$disk" || fail "the disk could not be made read-only"
expected_text="Cannot write $folder/pagina.png: Read-only file system"

(cd "$folder" && exec "$app") &
velmora=$!
main=$(wait_for_window 30 '^Velmora$') || fail "no main window appeared"

# Accepts the default equation with the Enter button under the formulas and traces a curve
# by a click in the white panel, so that the export has curves and quitting asks.
click "$main" 428 715 1
sleep 0.5
click "$main" 100 400 1
sleep 0.5

open_export_window

dialog=
for _ in 1 2 3 4 5; do
  # The window's first button: "Confirmar".
  click "$export_window" 171 267 1
  dialog=$(wait_for_window 3 '^Save As$') && break
done
[ -n "$dialog" ] || fail "no file dialog appeared for the export"
# The dialog opens in the program's folder: the page's name is enough.
xdo windowfocus --sync "$dialog"
xdo key ctrl+a
xdo type --delay 20 pagina.png
sleep 0.3
xdo key Return

# What lies right of X, Y on that line of the box Box's text: clicked there, selected to
# the line's end and copied. A click beside the text leaves the cursor where it was, and
# where nothing is selected, nothing is copied.
text_right_of() {
  printf 'nothing copied' | xclip -selection clipboard >/dev/null 2>&1
  xdo mousemove --window "$1" "$2" "$3" click 1 sleep 0.2 key shift+End ctrl+c
  sleep 0.3
  timeout 5 xclip -o -selection clipboard 2>/dev/null
}

box=$(wait_for_window 30 '^Velmora$' "$main") || fail "no message box appeared after the export"
# X, Y, WIDTH and HEIGHT of the box.
eval "$(xdotool getwindowgeometry --shell "$box")"
# shellcheck disable=SC2153 # set by the eval
echo "the box is $WIDTH x $HEIGHT at $X, $Y"
if [ "$X" -lt 0 ] || [ "$Y" -lt 0 ] || [ $((X + WIDTH)) -gt "$screen_width" ] ||
  [ $((Y + HEIGHT)) -gt "$screen_height" ]; then
  fail "the box reaches past the $screen_width x $screen_height screen"
fi
# A text view narrower than its longest line scrolls sideways, and the same place of the
# box then shows another part of its first line: what lies right of it differs.
x=$((WIDTH / 2)) y=20
unscrolled=$(text_right_of "$box" "$x" "$y")
[ "$unscrolled" != 'nothing copied' ] || fail "no text could be selected in the middle of the box"
xdo key ctrl+Home
xdo mousemove --window "$box" "$x" "$y" click --repeat 20 --delay 20 7
sleep 0.3
scrolled=$(text_right_of "$box" "$x" "$y")
[ "$unscrolled" = "$scrolled" ] ||
  fail "the box's text view scrolls sideways: right of one place it showed \"$unscrolled\", then \"$scrolled\""
# Nor does the box cut the view off: at the box's right edge, its first line has ended.
xdo key End
cut=$(text_right_of "$box" $((WIDTH - 2)) "$y")
[ "$cut" = 'nothing copied' ] || fail "the box cuts its first line off before \"$cut\""
echo "the box shows its lines whole"
read_and_close_box "$box" "$expected_text"
program_running || fail "the program ended after the failed export"
quit_without_saving "$main"
