#!/usr/bin/env bash
# Compares two sonda-scan binaries byte for byte: their standard output,
# standard error and exit status, as text and JSON Lines, with and without
# --records, with a baseline, and their --html pages (the time of day in
# the page's head set aside), over the sample bases beside the project, the
# fuzz corpus's bases and bases written by sonda-mkbase in several layouts,
# each damaged in one way. For a refactoring that must change no output.
#
#   scripts/compare-scan.sh OLD NEW [MKBASE]
#
# MKBASE defaults to the sonda-mkbase beside NEW. Prints one line per
# difference and a count at the end; exit status 0 when nothing differs.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OLD NEW [MKBASE]" >&2; exit 4; }
old=$(realpath "$1")
new=$(realpath "$2")
mkbase=$(realpath "${3:-$(dirname "$new")/sonda-mkbase}")
here=$(cd "$(dirname "$0")/.." && pwd)
shared=${SONDA_SHARED_DIR:-$here/../shared}
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-scan.XXXXXX")
[ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
bases=$work/bases
mkdir -p "$bases"

# patch FILE OFFSET PERL-PACK-TEMPLATE VALUE...: writes the packed values
# at OFFSET of a scratch copy (never a file the caller did not write).
patch() {
  local file=$1 offset=$2
  shift 2
  perl -e 'my ($f, $o, $t, @v) = @ARGV; open(my $h, "+<:raw", $f) or die "$f: $!";
           seek($h, $o, 0); print $h pack($t, @v); close($h) or die;' "$file" "$offset" "$@"
}
# copy_bytes FILE FROM TO COUNT: copies COUNT bytes of FILE from FROM to TO.
copy_bytes() {
  perl -e 'my ($f, $from, $to, $n) = @ARGV; open(my $h, "+<:raw", $f) or die;
           seek($h, $from, 0); read($h, my $b, $n); seek($h, $to, 0); print $h $b;
           close($h) or die;' "$@"
}
# scramble FILE SEED COUNT: COUNT bytes of FILE past its control record set
# to values from SEED.
scramble() {
  perl -e 'my ($f, $seed, $n) = @ARGV; srand($seed); my $size = -s $f;
           open(my $h, "+<:raw", $f) or die; for (1 .. $n) {
             seek($h, 64 + int(rand($size - 64)), 0); print $h chr(int(rand(256))); }
           close($h) or die;' "$@"
}
# The offset in the cross-reference file of MFN's entry.
entry_at() { echo $(( ($1 - 1) / 127 * 512 + 4 * (($1 - 1) % 127 + 1) )); }

# make NAME OPTIONS...: a base from sonda-mkbase.
make_base() {
  local name=$1
  shift
  "$mkbase" "$bases" "$name" "$@" >/dev/null
}

# damaged LABEL ORDER SHIFT OPTIONS...: the base written in a layout, and
# one copy of it for each kind of damage. ORDER is the pack letter of a
# 32-bit word, SHIFT the layout's shift.
damaged() {
  local label=$1 w=$2 d=$((2048 >> $3))
  shift 3
  local options=(--records 400 --field-bytes 120 --inactive 8 --deleted 5 --unused 4 --seed 11 "$@")
  make_base "$label" "${options[@]}"
  local m=$bases/$label.MST x=$bases/$label.XRF
  local kinds=(entry-zero entry-block-zero entry-past-end entry-shared entry-negated
               entry-into-control entry-unshifted-deleted xref-block-number
               master-cut xref-cut next-mfn next-place scrambled-1 scrambled-2 scrambled-3
               xref-scrambled copy-appended)
  for kind in "${kinds[@]}"; do
    make_base "$label-$kind" "${options[@]}"
    local dm=$bases/$label-$kind.MST dx=$bases/$label-$kind.XRF
    case $kind in
      entry-zero) patch "$dx" "$(entry_at 7)" "$w" 0 ;;
      entry-block-zero) patch "$dx" "$(entry_at 9)" "$w" 100 ;;
      entry-past-end) patch "$dx" "$(entry_at 11)" "$w" $((1 << 30)) ;;
      entry-shared) copy_bytes "$dx" "$(entry_at 12)" "$(entry_at 13)" 4 ;;
      entry-negated) copy_bytes "$dx" "$(entry_at 200)" "$(entry_at 201)" 4 ;;
      entry-into-control) patch "$dx" "$(entry_at 15)" "$w" "$d" ;;
      entry-unshifted-deleted) patch "$dx" "$(entry_at 17)" "$w" -2048 ;;
      xref-block-number) patch "$dx" 512 "$w" 7 ;;
      master-cut) truncate -s $(( $(stat -c %s "$dm") - 700 )) "$dm" ;;
      xref-cut) truncate -s 512 "$dx" ;;
      next-mfn) patch "$dm" 4 "$w" 50 ;;
      next-place) patch "$dm" 8 "$w" 3 ;;
      scrambled-1) scramble "$dm" 1 40 ;;
      scrambled-2) scramble "$dm" 2 400 ;;
      scrambled-3) scramble "$dm" 3 4000 ;;
      xref-scrambled) scramble "$dx" 4 30 ;;
      # the whole master file again after itself: every record has a copy
      copy-appended) cat "$m" >> "$dm" ;;
    esac
  done
}

damaged p18 V 0
damaged p18-cross V 0 --cross-leaders
damaged a20-be N 0 --layout A20 --byte-order big
damaged f22-s3 V 3 --layout F22 --shift 3
damaged f24-be-s6 N 6 --layout F24 --byte-order big --shift 6
damaged a20-s2 V 2 --layout A20 --shift 2
damaged p18-be-s1 N 1 --byte-order big --shift 1
make_base empty --records 0
make_base one --records 1

# The fuzz corpus's bases: the first 4 bytes (little-endian) give the
# master file's length, modulo what is left; the rest is the cross-reference.
for f in "$here"/fuzz/corpus/base_reader/*; do
  name=fuzz-$(basename "$f")
  perl -e 'my ($f, $stem) = @ARGV; open(my $h, "<:raw", $f) or die; local $/; my $d = <$h>;
           exit 0 if length($d) < 4; my $n = unpack("V", substr($d, 0, 4));
           my $rest = substr($d, 4); $n = length($rest) ? $n % (length($rest) + 1) : 0;
           open(my $m, ">:raw", "$stem.MST") or die; print $m substr($rest, 0, $n);
           open(my $x, ">:raw", "$stem.XRF") or die; print $x substr($rest, $n);' "$f" "$bases/$name"
done

samples=()
if [ -d "$shared/bases" ]; then
  for d in "$shared"/bases/*/; do
    for mst in "$d"*.[mM][sS][tT]; do samples+=("${mst%.*}"); done
  done
else
  echo "no sample bases in $shared/bases: compared without them" >&2
fi

differences=0
runs=0
# run_both LABEL ARGS...: both binaries on the same arguments.
run_both() {
  local label=$1
  shift
  runs=$((runs + 1))
  local o=$work/old.out n=$work/new.out oe=$work/old.err ne=$work/new.err os=0 ns=0
  "$old" "$@" >"$o" 2>"$oe" || os=$?
  "$new" "$@" >"$n" 2>"$ne" || ns=$?
  if ! cmp -s "$o" "$n"; then
    echo "differs: standard output of $label: $*"
    differences=$((differences + 1))
  elif ! cmp -s "$oe" "$ne"; then
    echo "differs: standard error of $label: $*"
    differences=$((differences + 1))
  elif [ "$os" != "$ns" ]; then
    echo "differs: exit status $os / $ns of $label: $*"
    differences=$((differences + 1))
  fi
}

# The page's head carries the time it was written: that line is set aside.
compare_pages() {
  local label=$1
  shift
  runs=$((runs + 1))
  "$old" --html "$work/old.html" "$@" >/dev/null 2>&1 || true
  "$new" --html "$work/new.html" "$@" >/dev/null 2>&1 || true
  local made='^<p class="run">Made by'
  if ! cmp -s <(grep -v "$made" "$work/old.html") <(grep -v "$made" "$work/new.html"); then
    echo "differs: page of $label: $*"
    differences=$((differences + 1))
  fi
}

all_bases=("${samples[@]}")
for mst in "$bases"/*.MST; do all_bases+=("${mst%.MST}"); done
for base in "${all_bases[@]}"; do
  for options in "" "--records" "--json" "--json --records"; do
    # shellcheck disable=SC2086
    run_both "$(basename "$base")" -j 1 $options "$base"
  done
  compare_pages "$(basename "$base")" -j 1 "$base"
done

# A baseline of each layout's sound base, against its damaged copies.
for label in p18 a20-be f22-s3 f24-be-s6; do
  "$old" --json --records "$bases/$label" >"$work/$label.jsonl" || true
  for mst in "$bases/$label"-*.MST; do
    run_both "$(basename "${mst%.MST}") against its baseline" -j 1 --json \
      --baseline "$work/$label.jsonl" "${mst%.MST}"
    run_both "$(basename "${mst%.MST}") against its baseline" -j 1 \
      --baseline "$work/$label.jsonl" "${mst%.MST}"
  done
done

# Every base at once, on several threads, in both forms.
run_both "every base" -j 4 --json --records "$bases"
run_both "every base" -j 4 "$bases"
compare_pages "every base" -j 4 "$bases"

echo "$runs runs over ${#all_bases[@]} bases: $differences differ"
[ "$differences" -eq 0 ]
