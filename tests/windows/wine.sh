#!/usr/bin/env bash
# Runs a Windows program under wine as the Windows tests need it:
#
#   wine.sh PREFIX PROGRAM.exe [ARG...]   runs it, with its exit status
#   wine.sh PREFIX --make-prefix          makes the prefix (once, before the tests)
#
# Headless and quiet, in a UTF-8 locale: a prefix of the build tree's own
# (PREFIX), no X display (wine then has no window to open), wine's own
# messages off, and no Mono or Gecko installer (wine asks for them when a
# prefix is made).
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# Wine turns the Unix side's names and arguments into UTF-16 by the locale's
# character set: without a UTF-8 locale (a minimal machine, a CI runner with
# no LANG) a name with accents arrives as other characters.
export LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
if ! command -v wine >/dev/null; then
  echo "SKIPPED: no wine on this machine (scripts/setup-debian.sh installs it)"
  exit 77
fi
if [ "${1:-}" = --make-prefix ]; then
  # wine64 alone (Debian's wine without wine32): wine says so on every
  # start of a prefix, which says nothing about a 64-bit program.
  wineboot --init 2>&1 | grep -v -e 'wine32 is missing' -e 'multiarch needs' \
    -e 'dpkg --add-architecture' -e 'apt-get install wine32' >&2 || true
  wineserver --wait
  [ -f "$prefix/system.reg" ] || { echo "no wine prefix made in $prefix" >&2; exit 1; }
  exit 0
fi
exec wine "$@"
