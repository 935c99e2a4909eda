#!/usr/bin/env bash
# The Windows zip holds one folder with the programs, README.txt and
# LICENSE, nothing else; both texts have CRLF line ends throughout, and
# README.txt names the version it came with and every program.
#
#   check_zip.sh ZIP FOLDER PROGRAM...
set -uo pipefail
zip=$1 folder=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

[ -f "$zip" ] || { echo "FAILED: no $zip"; exit 1; }
expected=$( (for p in "$@"; do echo "$folder/$p.exe"; done; echo "$folder/README.txt"
  echo "$folder/LICENSE") | LC_ALL=C sort)
listed=$(cd "$work" && cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort)
[ "$listed" = "$expected" ] || fail "the zip holds [$listed], not [$expected]"
(cd "$work" && cmake -E tar xf "$zip") || fail "the zip does not unpack"
for text in README.txt LICENSE; do
  file="$work/$folder/$text"
  [ -s "$file" ] || { fail "$text is missing or empty"; continue; }
  bare=$(tr -d '\r' <"$file" | wc -l)
  ended=$(grep -c $'\r$' "$file" || true)
  [ "$bare" = "$ended" ] || fail "$text: $((bare - ended)) lines without CRLF"
done
grep -q "^sonda [0-9][0-9.]* for Windows" "$work/$folder/README.txt" ||
  fail "README.txt does not name its version"
grep -q "@VERSION@" "$work/$folder/README.txt" && fail "README.txt still has @VERSION@"
grep -q "$folder" "$work/$folder/README.txt" || fail "README.txt does not name its folder $folder"
for program in "$@"; do
  head -c 2 "$work/$folder/$program.exe" | grep -q MZ || fail "$program.exe is no Windows program"
  grep -q "$program.exe" "$work/$folder/README.txt" || fail "README.txt does not name $program.exe"
done
[ $failed -eq 0 ] && echo "the zip: $(echo "$listed" | tr '\n' ' ')"
exit $failed
