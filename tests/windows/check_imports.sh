#!/usr/bin/env bash
# The Windows programs are static: they import from the system's own DLLs
# and from nothing else (no libstdc++, libgcc or winpthread DLL), and they
# are 64-bit.
#
#   check_imports.sh OBJDUMP PROGRAM.exe...
set -uo pipefail
objdump=$1
shift
# What every Windows since 7 has in its system folder.
allowed='^(KERNEL32|ADVAPI32|SHELL32|USER32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+|WS2_32|bcrypt)\.dll$'
failed=0
for program in "$@"; do
  headers=$("$objdump" -p "$program") || { echo "FAILED: $program: not read"; failed=1; continue; }
  if ! grep -q '^Magic.*020b' <<<"$headers"; then
    echo "FAILED: $program: not a 64-bit program (PE32+)"
    failed=1
  fi
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  [ -n "$dlls" ] || { echo "FAILED: $program: no imports read"; failed=1; }
  while IFS= read -r dll; do
    [ -z "$dll" ] && continue
    if ! grep -qiE "$allowed" <<<"$dll"; then
      echo "FAILED: $program imports $dll, which is not the system's"
      failed=1
    fi
  done <<<"$dlls"
  echo "$(basename "$program"): $(tr '\n' ' ' <<<"$dlls")"
done
exit $failed
