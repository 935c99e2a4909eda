#!/usr/bin/env bash
# sonda in a real terminal, as a person uses it: tmux runs a shell in a pane,
# keys are typed with send-keys and the screen is read with capture-pane.
#   sonda_tty.sh SONDA MKBASE
# After the program the shell's prompt starts a line of its own, as the
# original platform's command interpreter gave it. Exit 77 (skipped) when tmux
# is missing.
set -u
# The checks count characters (a frame corner is one) whatever the caller's
# locale, and tmux takes UTF-8 only under a UTF-8 locale.
export LC_ALL=C.UTF-8
sonda=$(realpath "$1")
mkbase=$(realpath "$2")
command -v tmux >/dev/null || { echo "SKIPPED: tmux not installed"; exit 77; }

work=$(mktemp -d)
sock="sonda-tty-$$"
T() { tmux -L "$sock" "$@" 2>/dev/null; }
cleanup() { T kill-server; sleep 0.3; rm -rf "$work"; }
trap cleanup EXIT
failures=0
section_failures=0
fail() {
  echo "FAIL: $*"; echo "--- pane:"; T capture-pane -p -t s | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; echo "---"
  failures=$((failures + 1)); section_failures=$((section_failures + 1))
}
pass() { [ "$section_failures" -eq 0 ] && echo "ok: $*"; section_failures=0; }

# Waits until the pane shows a line matching the regex, at most $2 seconds.
wait_for() {
  local pattern=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 20; i++)); do
    T capture-pane -p -t s | grep -q -E "$pattern" && return 0
    sleep 0.05
  done
  return 1
}
pane() { T capture-pane -p -t s; }
row_of() { pane | grep -n -E "$1" | head -n 1 | cut -d: -f1; }
cursor() { T display -p -t s '#{cursor_x},#{cursor_y}'; }

start_pane() {  # columns rows
  T kill-server
  sleep 0.3
  T new-session -d -x "$1" -y "$2" -s s "env -i TERM=xterm-256color PATH=/usr/bin:/bin HOME=$work bash --norc --noprofile"
  T set -g status off
  T send-keys -t s "PS1='$ '; cd $work; stty sane" Enter
  wait_for '^\$$' 5 || fail "shell did not start"
  T send-keys -t s clear Enter
  sleep 0.2
}

ln -s "$sonda" "$work/sonda"
"$mkbase" "$work" SMALL --records 3000 --seed 5 >/dev/null || { echo "FAIL: mkbase"; exit 1; }
"$mkbase" "$work" BIG --records 200000 --seed 5 >/dev/null || { echo "FAIL: mkbase"; exit 1; }

# 1. A run with progress on a 120x50 terminal, started at row 42: afterwards
#    the screen before the run is back, lines scrolled away included, "OK"
#    stands at column 1 of the start row and no progress text is left.
start_pane 120 50
T send-keys -t s 'for i in $(seq 1 40); do echo "before $i"; done' Enter
wait_for '^before 40$' 5
T send-keys -t s "./sonda SMALL r.txt VER=50; echo EXIT=\$?" Enter
if wait_for '^EXIT=' 20; then
  start_row=43   # 1 clear-line + 40 lines + the command line, then the cursor
  screen=$(pane)
  [ "$(row_of '^EXIT=0$')" = "$((start_row + 1))" ] || fail "exit code or row of EXIT"
  [ "$(sed -n "${start_row}p" <<<"$screen")" = "OK" ] || fail "OK not at column 1 of row $start_row"
  grep -q 'MFN:' <<<"$screen" && fail "progress text left on the screen"
  for i in 1 20 40; do grep -q "^before $i\$" <<<"$screen" || fail "line 'before $i' lost"; done
  [ "$(wc -l <"$work/r.txt")" -eq 3005 ] || fail "report lines"
  pass "run with progress restores the screen and leaves OK at the start row"
else
  fail "run did not end"
fi

# 2. A key pauses the run; "n" stops it with exit code 0 and OK at the start.
#    Keys are typed ahead with the command, so the run cannot end before them.
start_pane 120 50
T send-keys -t s "./sonda BIG r.txt VER=0; echo EXIT=\$?" Enter x
if wait_for 'MFN: [0-9]+   Continua\.\.\. <s,n> ?$' 10; then
  pass "a key brings up the pause prompt"
  T send-keys -t s s N   # "s" goes on; "N" pauses again and is not the answer
  for ((i = 0; i < 200; i++)); do
    [ "$(pane | grep -c 'Continua')" -ge 2 ] && break
    sleep 0.05
  done
  [ "$(pane | grep -c 'Continua')" -ge 2 ] || fail "second pause"
  T send-keys -t s N   # the answer: stop
  if wait_for '^EXIT=' 10; then
    [ "$(pane | sed -n 2p)" = "OK" ] || fail "OK after a stopped run"
    pane | grep -q '^EXIT=0$' || fail "stopped run exit code"
    pane | grep -q 'Continua' && fail "prompt left on the screen"
    pass "n stops the run; the key that paused was not the answer"
  else
    fail "run did not stop on N"
  fi
else
  fail "no pause prompt"
  T send-keys -t s n
fi

# 3. Ctrl-C at the prompt: "^C", exit code 255, the terminal in its normal mode.
start_pane 100 30
T send-keys -t s "./sonda BIG r.txt VER=0; echo EXIT=\$?" Enter a
if wait_for 'Continua' 10; then
  T send-keys -t s C-c
  if wait_for '^EXIT=' 10; then
    pane | grep -q '\^C' || fail "^C not shown"
    pane | grep -q '^EXIT=255$' || fail "Ctrl-C exit code"
    T send-keys -t s 'stty -a | tr " " "\n" | grep -x -E -- "-?(icanon|echo|isig)" | tr "\n" " "; echo' Enter
    wait_for '^icanon isig echo $|^isig icanon echo $|icanon.*echo' 5 || fail "terminal not back in normal mode"
    pane | grep -q -- '-icanon\|-echo ' && fail "terminal left raw"
    T send-keys -t s 'printf "\033[6n"; sleep 0.2; echo' Enter
    pass "Ctrl-C at the prompt ends with ^C and 255, terminal restored"
  else
    fail "Ctrl-C did not end the run"
  fi
else
  fail "no prompt for Ctrl-C test"
fi

# 3b. SIGTERM and SIGHUP while the run is paused at MFN n: the terminal is
#    put back, the report holds every MFN before n, whole, and the program
#    ends by the signal (the shell shows 128 + n).
#    The first pause comes at once (the key is typed ahead); the run goes on
#    and is paused again far into the base, many report buffers later.
"$mkbase" "$work" LONG --records 2000000 --field-bytes 8 --seed 5 >/dev/null || fail "mkbase LONG"
for sig in TERM:143 HUP:129; do
  name=${sig%%:*} code=${sig##*:}
  start_pane 100 30
  rm -f "$work/r.txt"
  T send-keys -t s "./sonda LONG r.txt VER=0; echo EXIT=\$?" Enter x
  wait_for 'Continua' 10 && T send-keys -t s s && sleep 0.02 && T send-keys -t s x
  for ((i = 0; i < 200; i++)); do
    [ "$(pane | grep -c 'Continua')" -ge 2 ] && break
    sleep 0.05
  done
  if [ "$(pane | grep -c 'Continua')" -ge 2 ]; then
    next=$(pane | grep -o -E 'MFN: [0-9]+   Continua' | tail -n 1 | grep -o -E '[0-9]+')
    shell_pid=$(T display -p -t s '#{pane_pid}')
    sonda_pid=$(pgrep -P "$shell_pid" | head -n 1)
    kill -"$name" "$sonda_pid"
    if wait_for '^EXIT=' 10; then
      pane | grep -q "^EXIT=$code\$" || fail "SIG$name: exit status"
      pane | grep -q 'Continua' && fail "SIG$name: the run's screen was left"
      [ "$(wc -l <"$work/r.txt")" -eq $((5 + next - 1)) ] || fail "SIG$name: report lines $(wc -l <"$work/r.txt") for MFN $next"
      [ "$(tail -c 2 "$work/r.txt" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "SIG$name: report not ended on a line end"
      T send-keys -t s 'stty -a | grep -o -w -E -- "-?icanon" | head -n 1' Enter
      wait_for '^-?icanon$' 5 && { pane | grep -q '^-icanon$' && fail "SIG$name: terminal left raw"; }
      pass "SIG$name while paused keeps every MFN before the one shown and puts the terminal back"
    else
      fail "SIG$name did not end the run"
    fi
  else
    fail "no second prompt for the SIG$name test"
  fi
done
rm -f "$work"/LONG.*

# 4. A fatal error in a terminal: the runtime error line is visible and the
#    shell usable; the usage text shows even with standard output redirected.
start_pane 100 30
T send-keys -t s "./sonda NOBASE r.txt; echo EXIT=\$?; ./sonda >log; echo EXIT=\$?" Enter
if wait_for '^EXIT=1$' 10; then
  pane | grep -q '^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.$' || \
    pane | grep -q -E '^Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.$' || fail "runtime error line"
  pane | grep -q '^EXIT=2$' || fail "fatal exit code"
  pane | grep -q '^Sintaxe: SONDA caminho\\nome-base Arq-saida \[INI=mfn-inicial$' || fail "usage not on screen"
  [ -s "$work/log" ] && fail "usage text caught by redirection"
  pass "runtime error and usage in a terminal"
else
  fail "fatal/usage runs did not end"
fi

# 5. A terminal smaller than 80x25 still works.
start_pane 60 15
T send-keys -t s "./sonda SMALL r.txt VER=100; echo EXIT=\$?" Enter
if wait_for '^EXIT=0$' 20; then
  [ "$(pane | sed -n 2p)" = "OK" ] || fail "OK on a small terminal"
  pass "small terminal"
else
  fail "run on a small terminal"
fi

# 6. The about code: the framed window plays and stays after the program; the
#    cursor ends at row 24, column 1. In another letter case it is a command
#    line like any other.
for size in "80 25" "120 50"; do
  start_pane $size
  T send-keys -t s "./sonda Zq8 x y; echo EXIT=\$?" Enter
  if wait_for '^EXIT=' 60; then
    screen=$(pane)
    [ "$(sed -n 24p <<<"$screen")" = "EXIT=0" ] || fail "about screen: cursor row or exit code ($size)"
    line3=$(sed -n 3p <<<"$screen")
    [ "${line3:1:1}" = "┌" ] && [ "${line3:60:1}" = "┐" ] || fail "about window frame ($size)"
    line19=$(sed -n 19p <<<"$screen")
    [ "${line19:1:1}" = "└" ] && [ "${line19:60:1}" = "┘" ] || fail "about window bottom ($size)"
    sed -n 20p <<<"$screen" | grep -q 'Servicos de Documentacao' || fail "row-20 line ($size)"
    [ -e "$work/x" ] || [ -e "$work/y" ] && fail "about screen created a file"
    pass "about screen plays and stays ($size)"
  else
    fail "about screen did not end ($size)"
  fi
done
start_pane 80 25
T send-keys -t s "./sonda zq8; echo EXIT=\$?" Enter
wait_for '^EXIT=1$' 10 && pane | grep -q '^Sintaxe: SONDA' || fail "about code in other case"
pass "about code in another letter case is a command line"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all terminal checks passed"
