#!/usr/bin/env bash
# The console on a real terminal: console_probe runs in a detached tmux pane
# of 120 by 50; keys are sent with send-keys and the pane is read back with
# capture-pane. Checks raw keys, the cursor row, Ctrl-C, a terminating
# signal, a fatal error, the saved and restored screen of a run with "OK" at
# its start row, the pause prompt, drawing, a background job, monochrome, and
# that the terminal mode is put back after every one of them.
#
# Usage: console_tty.sh PATH-TO-console_probe
# Exits 77 (skipped) when tmux is not installed. Every wait is bounded.
set -u

probe=${1:?usage: console_tty.sh PATH-TO-console_probe}
if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIPPED: tmux is not installed"
  exit 77
fi

socket="sonda-console-test-$$"
work=$(mktemp -d)
failures=0

t() { tmux -L "$socket" "$@"; }
cleanup() {
  t kill-server >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

screen() { t capture-pane -p; }

fail() {
  echo "FAIL: $1"
  echo "---- pane ----"
  screen | sed -e '/^$/d'
  echo "--------------"
  failures=$((failures + 1))
}

# wait_for TEXT [tenths of a second]: true once the pane shows TEXT.
wait_for() {
  local text=$1 tries=${2:-100}
  for ((i = 0; i < tries; i++)); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  return 1
}

# wait_exit [tenths of a second]: true once a line "EXIT=n" stands on the
# pane (the command line that prints it holds "EXIT=" too, so TEXT alone would
# match before the program has ended).
wait_exit() {
  local tries=${1:-100}
  for ((i = 0; i < tries; i++)); do
    screen | grep -qE -- '^EXIT=[0-9]' && return 0
    sleep 0.1
  done
  return 1
}

# type_line COMMAND: types a command line into the shell and presses Enter.
type_line() {
  t send-keys -l -- "$1"
  t send-keys Enter
}

# fresh: an empty screen and history, the prompt on row 1.
fresh() {
  type_line "clear"
  sleep 0.2
  t clear-history
}

# row_of TEXT: the row (from 1) of the first screen line that is exactly TEXT.
row_of() { screen | grep -n -x -F -- "$1" | head -1 | cut -d: -f1; }

# The pane's shell: `sane` shows whether the modes a shell needs are back.
t -f /dev/null new-session -d -x 120 -y 50 \
  "env PS1='$ ' bash --norc --noprofile" || { echo "FAIL: tmux did not start"; exit 1; }
t set-option -g history-limit 5000 >/dev/null
sleep 0.3
type_line "sane() { echo SANE=\$(stty -a | tr ' ;' '\\n\\n' | grep -c -x -e icanon -e echo -e opost -e icrnl); }"
wait_for '$ ' || fail "the shell did not start"

check_sane() {
  type_line "sane"
  wait_for "SANE=" 50 || { fail "$1: no answer from stty"; return; }
  screen | grep -qx "SANE=4" || fail "$1: terminal mode not put back"
}

# --- Raw keys, and the cursor row on a 50-row pane -------------------------
fresh
type_line "printf '\\033[40;1H'; $probe keys 20; echo EXIT=\$?"
if wait_for "ready"; then
  screen | grep -qx "row=40" || fail "WhereY on row 40 of a 50-row pane"
  screen | grep -qx "mono=3" || fail "a colour terminal in colour mode"
  t send-keys Up Down Left Right Home End PageUp PageDown IC DC F1 F10 F11 F12
  sleep 0.2
  t send-keys Escape
  sleep 0.2
  t send-keys Enter BSpace a q
  wait_exit || fail "keys: the probe did not end"
  expected="key 0 72|key 0 80|key 0 75|key 0 77|key 0 71|key 0 79|key 0 73|key 0 81|key 0 82|key 0 83|key 0 59|key 0 68|key 0 133|key 0 134|key 27|key 13|key 8|key 97|key 113"
  got=$(screen | grep -E '^key ' | paste -sd '|')
  [ "$got" = "$expected" ] || fail "keys: got '$got', expected '$expected'"
  screen | grep -qx "EXIT=0" || fail "keys: exit status"
else
  fail "keys: the probe did not start"
fi
check_sane "keys"

# --- Ctrl-C is Ctrl-Break: "^C" and exit status 255 ------------------------
fresh
type_line "$probe keys; echo EXIT=\$?"
if wait_for "ready"; then
  t send-keys C-c
  wait_exit || fail "Ctrl-C: the probe did not end"
  screen | grep -qx "\\^C" || fail "Ctrl-C: no ^C on the screen"
  screen | grep -qx "EXIT=255" || fail "Ctrl-C: exit status"
else
  fail "Ctrl-C: the probe did not start"
fi
check_sane "Ctrl-C"

# --- A run: progress on the alternate screen, the screen given back, "OK" at
# the start row, no progress in the scrollback ------------------------------
fresh
type_line "clear; for i in \$(seq 20); do echo marker\$i; done; $probe run 3000; echo; echo EXIT=\$?"
if wait_exit; then
  [ "$(row_of marker1)" = 1 ] && [ "$(row_of marker20)" = 20 ] || fail "run: the screen was not given back"
  [ "$(row_of OK)" = 21 ] || fail "run: OK not at column 1 of the start row"
  screen | grep -qx "EXIT=0" || fail "run: exit status"
  t capture-pane -p -S - | grep -q "MFN:" && fail "run: progress lines left in the scrollback"
else
  fail "run: the probe did not end"
fi
check_sane "run"

# --- The pause prompt: any key pauses, n stops ------------------------------
fresh
type_line "clear; echo marker; $probe run 999999999; echo; echo EXIT=\$?"
if wait_for "MFN: "; then
  t send-keys x
  wait_for "Continua... <s,n>" || fail "pause: no prompt"
  t send-keys n
  wait_exit || fail "pause: n did not stop the run"
  [ "$(row_of OK)" = 2 ] || fail "pause: OK not at the start row"
else
  fail "pause: no progress shown"
fi
check_sane "pause"

# --- A terminating signal during a run: terminal and screen put back --------
fresh
type_line "clear; echo marker; $probe run 999999999; echo EXIT=\$?"
if wait_for "MFN: "; then
  shell_pid=$(t display-message -p '#{pane_pid}')
  probe_pid=$(pgrep -P "$shell_pid" | head -1)
  if [ -n "$probe_pid" ]; then
    kill -TERM "$probe_pid"
    wait_exit || fail "SIGTERM: the probe did not end"
    screen | grep -qx "EXIT=143" || fail "SIGTERM: not ended by the signal"
    [ "$(row_of marker)" = 1 ] || fail "SIGTERM: the normal screen did not come back"
  else
    fail "SIGTERM: probe process not found"
  fi
else
  fail "SIGTERM: no progress shown"
fi
check_sane "SIGTERM"

# --- A runtime error during a run: its line on the normal screen ------------
fresh
type_line "clear; echo marker; $probe fail 500; echo EXIT=\$?"
if wait_exit; then
  screen | grep -qx "Runtime error 162 at 0002:0099." || fail "fatal: no runtime error line"
  screen | grep -qx "EXIT=162" || fail "fatal: exit status"
  screen | grep -q "MFN:" && fail "fatal: the alternate screen was not left"
else
  fail "fatal: the probe did not end"
fi
check_sane "fatal"

# --- The display: box drawing in the top-left corner -----------------------
fresh
type_line "clear; $probe draw; echo EXIT=\$?"
if wait_exit; then
  [ "$(screen | sed -n 2p)" = "  ╔════╗" ] || fail "draw: top of the box"
  [ "$(screen | sed -n 3p)" = "  ║☺OK☻║" ] || fail "draw: middle of the box"
  t capture-pane -p -e | sed -n 2p | grep -qF $'\e[93m\e[44m' || fail "draw: yellow on blue"
  [ "$(row_of drawn)" = 6 ] || fail "draw: GotoXY(1, 6)"
else
  fail "draw: the probe did not end"
fi

# --- A run over a drawn screen: the run stays on the normal screen, and what
# was drawn is drawn again over the progress lines when it ends -------------
fresh
type_line "clear; $probe redraw 80; echo; echo EXIT=\$?"
if wait_exit; then
  screen | sed -n 1p | grep -q '^OK' || fail "redraw: OK at the start row"
  screen | sed -n 2p | grep -q '^..╔════╗' || fail "redraw: the box was not drawn again"
  screen | sed -n 4p | grep -q '^..╚════╝' || fail "redraw: the box was not drawn again"
else
  fail "redraw: the probe did not end"
fi

# --- A job started in the background runs as without a terminal -----------
fresh
type_line "$probe keys 2 > $work/bg.out & wait \$!; echo EXIT=\$?; tr '\\n' , < $work/bg.out; echo"
if wait_exit; then
  screen | grep -qx "EXIT=0" || fail "background: exit status (stopped by the terminal?)"
  screen | grep -q "^row=1,mono=3,pid=[0-9]*,ready,key 13,key 13,bye,$" || fail "background: not plain output"
else
  fail "background: the probe did not end"
fi
check_sane "background"

# --- Monochrome when the terminal cannot show colour -----------------------
fresh
type_line "NO_COLOR=1 $probe keys 1; TERM=dumb $probe keys 1"
wait_for "ready" && t send-keys q
sleep 0.3
wait_for "ready" && t send-keys q
sleep 0.3
[ "$(screen | grep -cx 'mono=7')" = 2 ] || fail "monochrome: NO_COLOR and TERM=dumb"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "console_tty: all checks passed"
