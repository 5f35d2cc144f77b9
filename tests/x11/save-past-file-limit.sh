#!/usr/bin/env bash
# Starts the program on a real X server under a file-size limit too low for an equation,
# and saves one over an earlier file as a user would. The refused write must be reported
# in the program's message box, whose whole text is the one line of the refusal, naming no
# copy of the earlier file; the program must go on running, the earlier file must
# keep every byte under each of its names with nothing left beside it, and the program
# must then quit with status 0. Run for a file with one name (replaced by a new file)
# and for one with two (written in place).
# Skipped (77) where there is no X server to start, no way to press keys on it or no
# way to read the box's text.
# Nothing here ignores SIGXFSZ: the program has to do that itself.
set -u
app=$1
# shellcheck source=x-server.sh
. "$(dirname "$0")/x-server.sh"
need_tools Xvfb xdotool xclip
start_x_server

limit_blocks=1 # bash counts 1024-byte blocks; two traced curves take several
expected_text="Error al escribir en el fichero"
killed_by_limit=$((128 + $(kill -l XFSZ)))

# Starts the program under the limit. The signal is set back to its default, in case
# whatever started this script ignores it. Its output goes through pipes, which the
# limit does not cover, so that a report at exit is not cut short.
start_program() {
  mkdir -p "$work/home" "$work/runtime"
  chmod 700 "$work/runtime"
  (
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
    exec > >(cat) 2> >(cat >&2)
    ulimit -f "$limit_blocks"
    exec env --default-signal=XFSZ "$app"
  ) &
  velmora=$!
}

# Fails the case; how the program ended where it did.
fail() {
  echo "FAIL ($case): $*"
  report_end
  echo "  the folder holds: $(ls -A "$folder" | tr '\n' ' ')"
  local name
  for name in "${names[@]}"; do
    if cmp -s "$work/earlier" "$folder/$name"; then
      echo "  $name is the earlier file"
    else
      echo "  $name changed: $(stat -c %s "$folder/$name" 2>/dev/null || echo no) bytes, not $(stat -c %s "$work/earlier")"
    fi
  done
  exit 1
}

# Accepts the default equation with the Enter button under the formulas, traces two
# curves by clicks in the white panel and opens "Save as"; prints the file dialog.
open_save_dialog() {
  local dialog
  for _ in 1 2 3; do
    xdo mousemove --window "$main" 428 715 click 1
    sleep 0.5
    xdo mousemove --window "$main" 450 150 click 1
    sleep 0.5
    xdo mousemove --window "$main" 100 400 click 1
    sleep 0.5
    # Refused while a curve is still being traced: pressed again.
    for _ in 1 2 3 4 5; do
      xdo windowfocus --sync "$main" key ctrl+shift+s
      dialog=$(wait_for_window 3 '^Save File$') && { echo "$dialog"; return 0; }
    done
  done
  return 1
}

# Types Path into the file dialog and confirms replacing the file there.
choose_file() {
  local dialog=$1 path=$2 question
  xdo windowfocus --sync "$dialog"
  xdo key ctrl+a
  xdo type --delay 20 "$path"
  sleep 0.3
  xdo key Return
  question=$(wait_for_window 10 '^Save File$' "$dialog") ||
    fail "the file dialog did not ask whether to replace $path"
  for _ in $(seq 10); do
    xdo windowfocus --sync "$question" key alt+y
    for _ in $(seq 10); do shown "$question" '^Save File$' || return 0; sleep 0.2; done
  done
  fail "the question whether to replace $path did not take the answer yes"
}

# Case: a folder holding the earlier file under each of Names; "Save as" goes to the
# first name.
run_case() {
  case=$1
  shift
  names=("$@")
  folder="$work/$case"
  velmora=
  trap 'kill "$velmora" 2>/dev/null' EXIT
  mkdir "$folder"
  cp "$work/earlier" "$folder/$1"
  local name
  for name in "${@:2}"; do ln "$folder/$1" "$folder/$name"; done
  local expected_listing
  expected_listing=$(printf '%s\n' "$@" | sort)

  start_program
  main=$(wait_for_window 60 '^Velmora$') || fail "no main window appeared"
  grep -q "^Max file size *$((limit_blocks * 1024)) " "/proc/$velmora/limits" ||
    fail "the program does not run under the file-size limit"
  local dialog box
  dialog=$(open_save_dialog) || fail "no file dialog appeared for \"Save as\" after accepting the equation"
  choose_file "$dialog" "$folder/$1"

  box=$(wait_for_window 30 '^Velmora$' "$main") || fail "no message box appeared after saving"
  echo -n "$case: "
  read_and_close_box "$box" "$expected_text"
  program_running || fail "the program ended after the failed save"

  [ "$(ls -A "$folder")" = "$expected_listing" ] || fail "something is left beside the earlier file"
  for name; do
    cmp -s "$work/earlier" "$folder/$name" || fail "$name is no longer byte for byte the earlier file"
  done
  if [ $# -gt 1 ]; then
    [ "$(stat -c %i "$folder/$1")" = "$(stat -c %i "$folder/$2")" ] ||
      fail "$1 and $2 are no longer one file"
  fi
  echo "$case: the earlier file is untouched and alone in its folder"

  # Quitting asks whether to save the equation, which is still unsaved.
  quit_without_saving "$main"
}

# The earlier file: known bytes, small enough to be written back under the limit.
seq -f 'earlier line %g' 40 >"$work/earlier"

# The test relies on the limit killing a writer that does not ignore the signal.
{
  (
    ulimit -f "$limit_blocks"
    exec env --default-signal=XFSZ head -c 4096 /dev/zero >"$work/probe"
  )
  probe=$?
} 2>/dev/null # without the shell's note on the killed writer
rm -f "$work/probe"
if [ "$probe" -ne "$killed_by_limit" ]; then
  echo "a writer past the file-size limit ended with status $probe, not $killed_by_limit"
  exit 1
fi

failed=0
(run_case one-name curves.qzt) || failed=1
(run_case two-names curves.qzt twin.qzt) || failed=1
exit "$failed"
