#!/usr/bin/env bash
# sonda.exe in a console, as far as wine's console shows one: wine gives a
# program started from a terminal a console of its own on that terminal,
# here a tmux pane of 100 by 30. The run starts and ends in it with "OK"
# and the Linux build's report; a key pauses it and n stops it; Ctrl-C ends
# it with "^C" and 255, the report holding whole lines. What wine's console
# cannot show: Ctrl-Break and the console's closing (a terminal sends
# neither), and the console API without virtual terminal sequences (wine's
# console has them).
#
#   console_tty.sh WINE PREFIX SONDA.EXE LINUX_BUILD
set -uo pipefail
wine_sh=$1 prefix=$2 sonda_exe=$3 linux_build=$4
command -v tmux >/dev/null || { echo "SKIPPED: no tmux on this machine"; exit 77; }
[ -x "$linux_build/sonda-mkbase" ] ||
  { echo "SKIPPED: no Linux build to compare with (configure with -DSONDA_LINUX_BUILD=DIR)"; exit 77; }

work=$(mktemp -d)
session=""
sessions=()
trap 'for s in "${sessions[@]}"; do tmux kill-session -t "$s" 2>/dev/null; done; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

"$linux_build/sonda-mkbase" "$work" SMALL --records 40 --inactive 10 --deleted 10 >/dev/null
"$linux_build/sonda-mkbase" "$work" LARGE --records 400000 --field-bytes 40 >/dev/null
(cd "$work" && "$linux_build/sonda" SMALL small-linux.txt VER=0 >/dev/null &&
  "$linux_build/sonda" LARGE large-linux.txt VER=0 >/dev/null) || fail "the Linux runs"

# start NAME ARG...: sonda.exe in the pane; its exit status lands in NAME.status.
start() {
  local name=$1
  shift
  rm -f "$work/$name.status"
  local command="cd '$work' && bash '$wine_sh' '$prefix' '$sonda_exe'"
  for arg in "$@"; do command+=" '$arg'"; done
  command+="; echo \$? > '$work/$name.status'; sleep 600"
  # A session of its own each: the pane of the last stays for a look.
  session="sonda-windows-$$-$name"
  sessions+=("$session")
  tmux new-session -d -s "$session" -x 100 -y 30 "$command"
}

# wait_for WHAT SECONDS: until the pane shows WHAT (a fixed string).
wait_for() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    tmux capture-pane -p -t "$session" 2>/dev/null | grep -qF -- "$1" && return 0
    sleep 0.2
  done
  return 1
}

# status_of NAME SECONDS: the exit status, once there.
status_of() {
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ] && [ ! -s "$work/$1.status" ]; do sleep 0.2; done
  cat "$work/$1.status" 2>/dev/null || echo none
}

# A report cut by a stop: whole lines, the beginning of the whole report.
whole_prefix() {
  local cut=$1 whole=$2
  [ -s "$cut" ] && [ "$(tail -c 1 "$cut" | od -An -c | tr -d ' ')" = '\n' ] &&
    cmp -s "$cut" <(head -c "$(stat -c %s "$cut")" "$whole")
}

# Starts and ends in the console: "OK" on it, the Linux build's report.
start small SMALL small.txt VER=5
status=$(status_of small 60)
[ "$status" = 0 ] || fail "a run in the console: exit $status"
wait_for OK 5 || fail "no OK in the console: $(tmux capture-pane -p -t "$session" | tr -s '\n' | tail -3)"
cmp -s "$work/small.txt" "$work/small-linux.txt" || fail "the report differs from Linux's"

# A key pauses the run; n stops it, with the lines up to there. The key is
# typed as the run starts: like the PC's keyboard buffer, the console keeps
# it until the run reads it, however fast the run is.
start pause LARGE paused.txt VER=1
tmux send-keys -t "$session" x
if wait_for "Continua... <s,n>" 60; then
  tmux send-keys -t "$session" n
  status=$(status_of pause 30)
  [ "$status" = 0 ] || fail "stopped at the prompt: exit $status"
  whole_prefix "$work/paused.txt" "$work/large-linux.txt" ||
    fail "the paused run's report is not whole lines of Linux's"
else
  fail "no prompt after a key: $(tmux capture-pane -p -t "$session" | tr -s '\n' | tail -3)"
fi

# Ctrl-C, here at the prompt: "^C", exit 255, every line up to the stop and
# none cut.
start break LARGE broken.txt VER=1
tmux send-keys -t "$session" x
if wait_for "Continua... <s,n>" 60; then
  tmux send-keys -t "$session" C-c
  status=$(status_of break 30)
  [ "$status" = 255 ] || fail "Ctrl-C: exit $status, not 255"
  wait_for "^C" 5 || fail "Ctrl-C: no ^C in the console"
  whole_prefix "$work/broken.txt" "$work/large-linux.txt" ||
    fail "Ctrl-C: the report is not whole lines of Linux's"
else
  fail "no prompt after a key: $(tmux capture-pane -p -t "$session" | tr -s '\n' | tail -3)"
fi

[ $failed -eq 0 ] && echo "the console: start and end, the pause, Ctrl-C"
exit $failed
