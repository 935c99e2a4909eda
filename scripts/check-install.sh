#!/usr/bin/env bash
# Checks what a user gets from a built tree: `cmake --install` into a
# temporary prefix, the installed sonda auditing a small hand-written base
# byte for byte and sonda-scan finding it clean, the manual pages rendering
# without warnings, and the Debian package from `cpack -G DEB` holding the
# binaries and the pages.
#
# Usage: scripts/check-install.sh BUILD_DIR   (configured and built)
# Needs no terminal and no standard input; prints "check-install: OK" at the
# end and exits non-zero on the first failure.
set -euo pipefail

fail() { echo "check-install: FAILED: $*" >&2; exit 1; }

[ $# -eq 1 ] || fail "usage: $0 BUILD_DIR"
build=$(cd "$1" && pwd) || fail "no build directory $1"
root=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$build/CMakeCache.txt" ] || fail "$build is not a configured build directory"
[ -x "$build/sonda" ] || fail "$build/sonda is not built"
[ -x "$build/sonda-scan" ] || fail "$build/sonda-scan is not built"

# dpkg-shlibdeps (dpkg-dev) for the package's Depends line, groff and man for
# the page; installed only when missing.
bash "$root/scripts/setup-debian.sh" dpkg-dev groff-base man-db >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sonda-check-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# --- install into a temporary prefix ----------------------------------------
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "cmake --install"; }
[ -x "$prefix/bin/sonda" ] || fail "no $prefix/bin/sonda"
page=$prefix/share/man/man1/sonda.1
[ -f "$page" ] || fail "no $page"
cmp -s "$page" "$root/man/sonda.1" || fail "installed page differs from man/sonda.1"
[ -x "$prefix/bin/sonda-scan" ] || fail "no $prefix/bin/sonda-scan"
scan_page=$prefix/share/man/man1/sonda-scan.1
cmp -s "$scan_page" "$root/man/sonda-scan.1" || fail "installed page differs from man/sonda-scan.1"

# --- the installed binary on a small base -----------------------------------
# Little-endian integers: leN prints printf escapes, bytes prints the bytes.
le16() { local v=$(($1 & 0xFFFF)); printf '\\x%02x\\x%02x' $((v & 255)) $((v >> 8)); }
le32() {
  local v=$(($1 & 0xFFFFFFFF))
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $(((v >> 8) & 255)) \
    $(((v >> 16) & 255)) $((v >> 24))
}
bytes() { local f; f=$(le$1 "$2"); printf "$f"; }

# Master file, one block: the control record (next MFN 3, next block 1, next
# offset 94), then at byte 64 MFN 1: one field, tag 24, "SONDA", 29 bytes.
# Cross-reference file, one block: MFN 1 at block 1 offset 64, MFN 2 deleted.
base=$tmp/base
mkdir "$base"
{
  bytes 32 0; bytes 32 3; bytes 32 1; bytes 16 94; bytes 16 0
  head -c 48 /dev/zero
  bytes 32 1; bytes 16 29; bytes 32 0; bytes 16 0; bytes 16 24; bytes 16 1; bytes 16 0
  bytes 16 24; bytes 16 0; bytes 16 5
  printf 'SONDA'
} >"$base/T.MST"
{
  bytes 32 1
  bytes 32 $((1 * 2048 + 64))
  bytes 32 -2048
} >"$base/T.XRF"
truncate -s 512 "$base/T.MST" "$base/T.XRF"
[ "$(stat -c %s "$base/T.MST")" -eq 512 ] || fail "test master file is not one block"
cp "$base/T.MST" "$tmp/T.MST.before"
cp "$base/T.XRF" "$tmp/T.XRF.before"

# The location column: slot-block,offset, the offset counted from 1.
printf '%s\r\n' \
  'Prox. Bloco/off :1/94' \
  'Prox. MFN       :3' \
  '' \
  '    MFN        Campos/Tamanho         Situacao           mat-XBloc,Xoff' \
  ' ' \
  '       1         1/29                   ATIVO      1-1,65.' \
  '       2         0/0                    DELET      2--1,1.' >"$tmp/expected.txt"

# In a new session (no controlling terminal) with standard input closed off.
status=0
(cd "$tmp" && setsid -w "$prefix/bin/sonda" base/T report.txt \
  </dev/null >"$tmp/stdout.txt" 2>"$tmp/stderr.txt") || status=$?
if [ "$status" -ne 0 ]; then
  cat "$tmp/stdout.txt" "$tmp/stderr.txt" >&2
  fail "installed sonda exited with $status"
fi
if ! cmp -s "$tmp/expected.txt" "$tmp/report.txt"; then
  diff -u <(cat -A "$tmp/expected.txt") <(cat -A "$tmp/report.txt") >&2 || true
  fail "report of the installed sonda differs from the expected bytes"
fi
# The installed sonda-scan on the same base: clean, exit status 0.
status=0
setsid -w "$prefix/bin/sonda-scan" --json "$base/T" </dev/null >"$tmp/scan.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$tmp/scan.txt" >&2; fail "installed sonda-scan exited with $status"; }
grep -q '"verdict":"clean"' "$tmp/scan.txt" || { cat "$tmp/scan.txt" >&2; fail "sonda-scan: not clean"; }
cmp -s "$tmp/T.MST.before" "$base/T.MST" || fail "the master file was changed"
cmp -s "$tmp/T.XRF.before" "$base/T.XRF" || fail "the cross-reference file was changed"

# --- the manual page --------------------------------------------------------
# Any output on standard error is a warning.
expect_quiet() {
  local what=$1; shift
  "$@" >/dev/null 2>"$tmp/warnings.txt" || { cat "$tmp/warnings.txt" >&2; fail "$what"; }
  [ ! -s "$tmp/warnings.txt" ] || { cat "$tmp/warnings.txt" >&2; fail "$what warns"; }
}
expect_quiet "groff" groff -ww -z -man "$page"
expect_quiet "man" env MANWIDTH=80 man --warnings -l "$page"
if command -v mandoc >/dev/null; then
  expect_quiet "mandoc lint" mandoc -T lint -W warning "$page"
fi
expect_quiet "groff on sonda-scan.1" groff -ww -z -man "$scan_page"
expect_quiet "man on sonda-scan.1" env MANWIDTH=80 man --warnings -l "$scan_page"

# --- the Debian package -----------------------------------------------------
(cd "$build" && cpack -G DEB) >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$tmp/cpack.log" | tail -n 1)
[ -n "$deb" ] && [ -f "$deb" ] || { cat "$tmp/cpack.log" >&2; fail "no .deb reported by cpack"; }

dpkg-deb -c "$deb" >"$tmp/contents.txt"
grep -q ' \./usr/bin/sonda$' "$tmp/contents.txt" ||
  { cat "$tmp/contents.txt" >&2; fail "./usr/bin/sonda not in $deb"; }
grep -Eq ' \./usr/share/man/man1/sonda\.1(\.gz)?$' "$tmp/contents.txt" ||
  { cat "$tmp/contents.txt" >&2; fail "the manual page is not in $deb"; }
grep -q ' \./usr/bin/sonda-scan$' "$tmp/contents.txt" ||
  { cat "$tmp/contents.txt" >&2; fail "./usr/bin/sonda-scan not in $deb"; }
grep -Eq ' \./usr/share/man/man1/sonda-scan\.1(\.gz)?$' "$tmp/contents.txt" ||
  { cat "$tmp/contents.txt" >&2; fail "sonda-scan's manual page is not in $deb"; }

dpkg-deb -I "$deb" >"$tmp/info.txt"
for field in 'Package: sonda' 'Section: utils' 'Priority: optional'; do
  grep -q "^ $field\$" "$tmp/info.txt" || { cat "$tmp/info.txt" >&2; fail "no '$field' in $deb"; }
done
grep -q '^ Depends: .*libc6' "$tmp/info.txt" ||
  { cat "$tmp/info.txt" >&2; fail "no Depends from dpkg-shlibdeps in $deb"; }

# The page's version is written by hand; it must follow the project's.
version=$(dpkg-deb -f "$deb" Version)
th_version=$(sed -n 's/^\.TH SONDA 1 [^ ]* "sonda \([^"]*\)".*/\1/p' "$root/man/sonda.1")
[ "$th_version" = "$version" ] ||
  fail "man/sonda.1 says version '$th_version', the package '$version'"
scan_th_version=$(sed -n 's/^\.TH SONDA-SCAN 1 [^ ]* "sonda \([^"]*\)".*/\1/p' "$root/man/sonda-scan.1")
[ "$scan_th_version" = "$version" ] ||
  fail "man/sonda-scan.1 says version '$scan_th_version', the package '$version'"

# The page as the package ships it renders as cleanly as the source.
dpkg-deb -x "$deb" "$tmp/deb"
shipped=$(find "$tmp/deb/usr/share/man/man1" -name 'sonda.1*' | head -n 1)
case $shipped in
  *.gz) gzip -dc "$shipped" >"$tmp/shipped.1" ;;
  *) cp "$shipped" "$tmp/shipped.1" ;;
esac
cmp -s "$tmp/shipped.1" "$root/man/sonda.1" || fail "the page in $deb differs from man/sonda.1"
expect_quiet "man on the packaged page" env MANWIDTH=80 man --warnings -l "$shipped"

echo "check-install: OK ($(basename "$deb"))"
