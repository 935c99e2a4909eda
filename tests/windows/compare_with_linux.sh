#!/usr/bin/env bash
# The Windows programs under wine against the Linux build's, case by case:
# each case runs both programs with the same arguments, each in a working
# folder of its own, and every byte must agree: the exit status, standard
# output, and every file the run left in its folder (the report of sonda,
# the copies of a program that writes some). Standard error is not
# compared: it gives the system's own words for a failure.
#
#   compare_with_linux.sh WINE PREFIX WINDOWS_BUILD LINUX_BUILD SHARED_DIR
#
# WINE PREFIX runs a Windows program (tests/windows/wine.sh); the builds
# are the folders of sonda.exe and of the Linux sonda; SHARED_DIR holds the
# sample bases (bases/*), skipped when missing. A program joins the
# comparison with lines of cases below; nothing else names it.
set -uo pipefail
wine_sh=$1 prefix=$2 windows_build=$3 linux_build=$4 shared=$5

if [ ! -x "$linux_build/sonda" ] || [ ! -x "$linux_build/sonda-mkbase" ]; then
  echo "SKIPPED: no Linux build to compare with (configure with -DSONDA_LINUX_BUILD=DIR)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

# The Windows form of an argument: every '/' a backslash, as a cmd user
# types a path (options such as VER=1 have none).
backslashed() { printf '%s' "${1//\//\\}"; }

# run_both NAME FORM PROGRAM ARG...: FORM "same" gives the Windows program
# the arguments as they are, "backslash" with backslash separators; its
# standard output is then compared with backslashes read as '/', since a
# program shows a name as it was given.
run_both() {
  local name=$1 form=$2 program=$3
  shift 3
  local dir="$work/case" windows_args=()
  rm -rf "$dir"
  mkdir -p "$dir/linux" "$dir/windows"
  for arg in "$@"; do
    if [ "$form" = backslash ]; then windows_args+=("$(backslashed "$arg")"); else windows_args+=("$arg"); fi
  done
  (cd "$dir/linux" && "$linux_build/$program" "$@" >../linux.out 2>../linux.err </dev/null)
  local linux_status=$?
  (cd "$dir/windows" &&
    bash "$wine_sh" "$prefix" "$windows_build/$program.exe" "${windows_args[@]}" \
      >../windows.out 2>../windows.err </dev/null)
  local windows_status=$?
  if [ "$form" = backslash ]; then
    for side in linux windows; do
      # A backslash escaped in JSON is two.
      sed 's#\\\\#/#g; s#\\#/#g' "$dir/$side.out" >"$dir/$side.out.slashed"
      mv "$dir/$side.out.slashed" "$dir/$side.out"
    done
  fi
  local why=""
  [ "$linux_status" = "$windows_status" ] || why="exit status $windows_status, on Linux $linux_status"
  if [ -z "$why" ] && ! cmp -s "$dir/linux.out" "$dir/windows.out"; then
    why="standard output differs: $(diff <(head -c 2000 "$dir/linux.out") <(head -c 2000 "$dir/windows.out") | head -6)"
  fi
  if [ -z "$why" ]; then
    local linux_files windows_files
    linux_files=$(cd "$dir/linux" && find . -type f | LC_ALL=C sort)
    windows_files=$(cd "$dir/windows" && find . -type f | LC_ALL=C sort)
    if [ "$linux_files" != "$windows_files" ]; then
      why="files left: [$windows_files], on Linux [$linux_files]"
    else
      while IFS= read -r file; do
        [ -z "$file" ] && continue
        cmp -s "$dir/linux/$file" "$dir/windows/$file" || { why="$file differs"; break; }
      done <<<"$linux_files"
    fi
  fi
  if [ -z "$why" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name ($form): $program $*"
    echo "  $why"
    sed 's/^/  windows stderr: /' "$dir/windows.err" | head -3
  fi
}

# compare NAME PROGRAM ARG...: both forms of the arguments.
compare() {
  local name=$1
  shift
  run_both "$name" same "$@"
  run_both "$name" backslash "$@"
}

# ---- Bases ----
bases="$work/bases"
mkdir -p "$bases"
mkbase() { "$linux_build/sonda-mkbase" "$@" >/dev/null || echo "FAILED: sonda-mkbase $*"; }

# Written by the project's writer, in every layout and byte order, with
# inactive, deleted and unused MFNs, leaders that cross a block end as the
# ISIS C library lets them, and a shift.
writer_bases=()
for layout in P18 A20 F22 F24; do
  for order in little big; do
    mkbase "$bases" "W$layout$order" --records 300 --inactive 10 --deleted 10 --unused 5 \
      --layout "$layout" --byte-order "$order" --seed 7
    writer_bases+=("$bases/W$layout$order")
  done
done
mkbase "$bases" CROSSING --records 400 --cisis-crossing --field-bytes 300 --seed 3
mkbase "$bases" SHIFTED --records 200 --layout F24 --shift 3 --seed 5
mkbase "$bases" EMPTY --records 0
writer_bases+=("$bases/CROSSING" "$bases/SHIFTED" "$bases/EMPTY")

# Damaged copies of one of them: cut inside a block, an odd length, bytes
# overwritten in the middle of the records and of the cross-reference file.
damaged() {
  local name=$1
  mkbase "$bases" "$name" --records 250 --inactive 5 --deleted 5 --seed 11
  writer_bases+=("$bases/$name")
}
damaged CUTMST && truncate -s 20000 "$bases/CUTMST.MST"
damaged ODDMST && truncate -s +7 "$bases/ODDMST.MST"
damaged CUTXRF && truncate -s 700 "$bases/CUTXRF.XRF"
damaged WRECKED && printf '\377\377\377\377\001\200\000\000' |
  dd of="$bases/WRECKED.MST" bs=1 seek=3000 conv=notrunc status=none &&
  printf '\000\000\000\200\377\377\377\177' |
  dd of="$bases/WRECKED.XRF" bs=1 seek=40 conv=notrunc status=none

# Names as Windows users give them: spaces, letters outside ASCII, a
# folder path longer than the 260 characters Windows allows by default.
names="$bases/Acervo Geral/Bibliotéca Ñandú"
mkdir -p "$names"
mkbase "$names" "Base Ação" --records 40 --seed 13
long="$bases/$(printf 'pasta-%02d-com-um-nome-bem-comprido/' 1 2 3 4 5 6 7 8 9)"
mkdir -p "$long"
mkbase "$long" LONGA --records 30 --seed 17

sample_bases=()
if [ -d "$shared/bases" ]; then
  for folder in "$shared"/bases/*/; do
    for master in "$folder"*.MST "$folder"*.mst; do
      [ -f "$master" ] && sample_bases+=("${master%.*}")
    done
  done
else
  echo "SKIPPED: no ../shared beside the clone (sample bases)"
fi

# ---- sonda: the report, its console text and exit status ----
for base in "${sample_bases[@]}" "${writer_bases[@]}"; do
  compare "report of $(basename "$base")" sonda "$base" report.txt
done
for base in "${sample_bases[@]:0:3}" "$bases/WP18little" "$bases/CROSSING"; do
  compare "range and progress of $(basename "$base")" sonda "$base" r.txt INI=5 FIM=60 VER=7
  compare "no progress for $(basename "$base")" sonda "$base" r.txt VER=0
  compare "past the end of $(basename "$base")" sonda "$base" r.txt INI=\$7FFFFFF0 VER=0
done
compare "names with spaces and accents" sonda "$names/Base Ação" "relatório de hoje.txt" VER=0
# Other letter case in a to z: Linux matches those alone, and Windows' file
# systems every letter (BASE AÇÃO opens there, not on Linux).
compare "a base named in other letters" sonda "$names/BASE AçãO" r.txt VER=0
compare "a path past 260 characters" sonda "${long}LONGA" r.txt VER=0
compare "a report past 260 characters" sonda "$bases/WP18little" "$long/r.txt" VER=0
compare "a report of a non-ASCII name" sonda "$bases/WP18little" "Relatório Ñ.txt" VER=0
compare "no such base" sonda "$bases/NOTHERE" r.txt
compare "no such folder" sonda "$bases/nofolder/CDS" r.txt
compare "a report in no such folder" sonda "$bases/WP18little" nofolder/r.txt
mkdir -p "$work/folder.MST"
compare "a folder as the master file" sonda "$work/folder" r.txt
compare "the report over the base's own file" sonda "$bases/EMPTY" "$bases/EMPTY.XRF"
compare "usage" sonda onlyone
compare "an unknown option" sonda "$bases/EMPTY" r.txt XYZ=1

# ---- sonda-scan: the JSON lines and exit status ----
for base in "${sample_bases[@]}" "${writer_bases[@]}"; do
  compare "findings of $(basename "$base")" sonda-scan --json "$base"
done
compare "findings of several bases" sonda-scan --json "${writer_bases[@]:0:4}"
compare "findings under names with spaces" sonda-scan --json "$names/Base Ação"
compare "a folder of bases" sonda-scan --json "$names"
compare "a tree of folders, as text" sonda-scan "$bases/Acervo Geral"
compare "a folder named with a separator at its end" sonda-scan --json "$bases/Acervo Geral/"
compare "a base named by its master file" sonda-scan --json "$bases/WP18little.MST"
compare "a base named by its file in other letters" sonda-scan -q "$bases/wp18little.xrf"
# Against a baseline: a base gone since and one new since.
since="$work/since"
mkdir -p "$since"
mkbase "$since" KEPT --records 20 --seed 19
mkbase "$since" GONE --records 20 --seed 23
"$linux_build/sonda-scan" --json --records "$since" >"$work/since.jsonl"
rm -f "$since/GONE.MST" "$since/GONE.XRF"
mkbase "$since" NEW --records 10 --seed 29
compare "a folder against its baseline" sonda-scan --json --baseline "$work/since.jsonl" "$since"
compare "the classic line" sonda-scan "$bases/WRECKED"
compare "scan usage" sonda-scan --no-such-option

# ---- sonda-salvage: the copy's files, its outcome and exit status ----
# The copy is NEWBASE in the case's own folder: its files are compared
# byte for byte with the Linux build's.
transfer() {
  mkbase "$bases" TRANSFER --records 120 --seed 31
  # Each LF byte made CR LF, as a text-mode transfer leaves the master file.
  perl -0777 -pi -e 's/\n/\r\n/g' "$bases/TRANSFER.MST"
}
transfer
for base in "${sample_bases[@]}" "$bases/WF24big" "$bases/CROSSING" "$bases/SHIFTED" \
  "$bases/EMPTY" "$bases/CUTMST" "$bases/ODDMST" "$bases/CUTXRF" "$bases/WRECKED" \
  "$bases/TRANSFER"; do
  compare "the copy of $(basename "$base")" sonda-salvage --json --records "$base" COPY
done
compare "a copy's outcome as text" sonda-salvage "$bases/WRECKED" COPY
compare "a copy in another layout" sonda-salvage --layout F24 --byte-order big --shift 2 \
  "$bases/WP18little" COPY
compare "a copy back in the standard layout" sonda-salvage --layout P18 --byte-order little \
  --shift 0 "$bases/WF22big" COPY
compare "a copy under names with spaces and accents" sonda-salvage "$names/Base Ação" "Cópia Ñ"
compare "a copy of a base named by its file" sonda-salvage --json "$bases/cutmst.mst" COPY
compare "a dry run" sonda-salvage --dry-run --json "$bases/CUTXRF" COPY
compare "a copy over the source's own files" sonda-salvage "$bases/EMPTY" "$bases/empty"
compare "a copy named with its extension" sonda-salvage "$bases/WP18little" COPY.MST
compare "salvage usage" sonda-salvage onlyone

# ---- sonda-export: the export's bytes, its outcome and exit status ----
# FILE is in the case's own folder (compared byte for byte) or standard
# output.
# The outcome goes to standard error unless --report names a file: as a
# file it is compared too, with the names as given (a name in it keeps its
# separators, so only the arguments as they are).
for base in "${sample_bases[@]}" "${writer_bases[@]}" "$bases/TRANSFER"; do
  compare "the export of $(basename "$base")" sonda-export "$base" out.jsonl
  run_both "the export's outcome of $(basename "$base")" same sonda-export --json --records \
    --report outcome.jsonl "$base" out.jsonl
done
for base in "${sample_bases[@]:0:3}" "$bases/WF24big" "$bases/WRECKED"; do
  compare "ISO 2709 of $(basename "$base")" sonda-export --format iso --inactive "$base" out.iso
  compare "ISO 2709 with '#' and CR LF of $(basename "$base")" sonda-export --format iso --hash \
    --crlf "$base" out.iso
  compare "the converter's objects of $(basename "$base")" sonda-export --format isis2json \
    --from cp850 "$base" -
done
compare "every MFN, to standard output" sonda-export --all "$bases/CUTXRF" -
compare "an export under names with spaces and accents" sonda-export "$names/Base Ação" \
  "Exportação Ñ.jsonl"
compare "an export past 260 characters" sonda-export --from latin1 "$bases/WP18little" \
  "$long/out.jsonl"
run_both "an export with its outcome as text in a file" same sonda-export --report outcome.txt \
  "$bases/WRECKED" out.jsonl
compare "an export over the base's own file" sonda-export "$bases/EMPTY" "$bases/EMPTY.MST"
compare "export usage" sonda-export onlyone

echo "windows comparison: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
