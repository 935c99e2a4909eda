#!/usr/bin/env bash
# Checks what a user gets from a built tree: `cmake --install` into a
# temporary prefix, the installed sonda auditing a small hand-written base
# byte for byte, sonda-scan finding it clean, sonda-salvage copying it
# into a copy sonda-scan finds clean and sonda-export writing its record,
# every installed manual page
# rendering without warnings, and the Debian package from `cpack -G DEB`
# holding every installed program and page, the copyright file and the
# changelog, with no error or warning from lintian.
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
[ -x "$build/sonda-salvage" ] || fail "$build/sonda-salvage is not built"
[ -x "$build/sonda-export" ] || fail "$build/sonda-export is not built"

# dpkg-shlibdeps (dpkg-dev) for the package's Depends line and file for
# cpack's look at the binaries, groff and man for the pages, lintian for the
# package; installed only when missing.
bash "$root/scripts/setup-debian.sh" dpkg-dev file groff-base man-db lintian >/dev/null

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sonda-check-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# --- install into a temporary prefix ----------------------------------------
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log" >&2; fail "cmake --install"; }
[ -x "$prefix/bin/sonda" ] || fail "no $prefix/bin/sonda"
[ -f "$prefix/share/man/man1/sonda.1" ] || fail "no $prefix/share/man/man1/sonda.1"
# Whatever the install rules list: the programs, and the pages as in man/.
programs=()
for program in "$prefix"/bin/*; do programs+=("$(basename "$program")"); done
pages=()
for page in "$prefix"/share/man/man*/*; do
  pages+=("${page#"$prefix"/share/man/}")
  cmp -s "$page" "$root/man/$(basename "$page")" ||
    fail "installed page $page differs from man/$(basename "$page")"
done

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
# The installed sonda-salvage copies it, every MFN kept (exit status 0),
# into a copy that sonda-scan finds clean.
status=0
setsid -w "$prefix/bin/sonda-salvage" "$base/T" "$tmp/COPY" </dev/null >"$tmp/salvage.txt" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || { cat "$tmp/salvage.txt" >&2; fail "installed sonda-salvage exited with $status"; }
status=0
setsid -w "$prefix/bin/sonda-scan" "$tmp/COPY" </dev/null >"$tmp/scan-copy.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat "$tmp/scan-copy.txt" >&2; fail "the copy sonda-salvage wrote is not clean"; }
# The installed sonda-export on the same base: its one record as a JSON line.
status=0
setsid -w "$prefix/bin/sonda-export" "$base/T" - </dev/null >"$tmp/export.txt" \
  2>"$tmp/export-err.txt" || status=$?
[ "$status" -eq 0 ] || { cat "$tmp/export-err.txt" >&2; fail "installed sonda-export exited with $status"; }
[ "$(cat "$tmp/export.txt")" = '{"mfn":1,"status":"active","fields":[[24,"SONDA"]]}' ] ||
  { cat "$tmp/export.txt" >&2; fail "sonda-export: not the base's record"; }
cmp -s "$tmp/T.MST.before" "$base/T.MST" || fail "the master file was changed"
cmp -s "$tmp/T.XRF.before" "$base/T.XRF" || fail "the cross-reference file was changed"

# --- the manual pages -------------------------------------------------------
# Any output on standard error is a warning.
expect_quiet() {
  local what=$1; shift
  "$@" >/dev/null 2>"$tmp/warnings.txt" || { cat "$tmp/warnings.txt" >&2; fail "$what"; }
  [ ! -s "$tmp/warnings.txt" ] || { cat "$tmp/warnings.txt" >&2; fail "$what warns"; }
}
for page in "${pages[@]}"; do
  page=$prefix/share/man/$page
  expect_quiet "groff on $page" groff -ww -z -man "$page"
  expect_quiet "man on $page" env MANWIDTH=80 man --warnings -l "$page"
  if command -v mandoc >/dev/null; then
    expect_quiet "mandoc lint on $page" mandoc -T lint -W warning "$page"
  fi
done

# --- the Debian package -----------------------------------------------------
(cd "$build" && cpack -G DEB) >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$tmp/cpack.log" | tail -n 1)
[ -n "$deb" ] && [ -f "$deb" ] || { cat "$tmp/cpack.log" >&2; fail "no .deb reported by cpack"; }

dpkg-deb -c "$deb" >"$tmp/contents.txt"
in_package() {  # PATH (a regex, after ./)
  grep -Eq " \./$1\$" "$tmp/contents.txt" || { cat "$tmp/contents.txt" >&2; fail "./$1 not in $deb"; }
}
for program in "${programs[@]}"; do in_package "usr/bin/$program"; done
for page in "${pages[@]}"; do in_package "usr/share/man/${page//./\\.}\\.gz"; done
in_package 'usr/share/doc/sonda/copyright'
in_package 'usr/share/doc/sonda/changelog\.gz'

dpkg-deb -I "$deb" >"$tmp/info.txt"
for field in 'Package: sonda' 'Section: utils' 'Priority: optional'; do
  grep -q "^ $field\$" "$tmp/info.txt" || { cat "$tmp/info.txt" >&2; fail "no '$field' in $deb"; }
done
grep -q '^ Depends: .*libc6' "$tmp/info.txt" ||
  { cat "$tmp/info.txt" >&2; fail "no Depends from dpkg-shlibdeps in $deb"; }

# The pages' versions and the changelog's are written by hand; they must
# follow the project's.
version=$(dpkg-deb -f "$deb" Version)
for page in "${pages[@]}"; do
  th_version=$(sed -n 's/^\.TH [^ ]* [^ ]* [^ ]* "sonda \([^"]*\)".*/\1/p' "$root/man/$(basename "$page")")
  [ "$th_version" = "$version" ] ||
    fail "man/$(basename "$page") says version '$th_version', the package '$version'"
done
changelog_version=$(sed -n '1s/^sonda (\([^)]*\)).*/\1/p' "$root/packaging/debian/changelog")
[ "$changelog_version" = "$version" ] ||
  fail "packaging/debian/changelog starts with version '$changelog_version', the package '$version'"

# The pages as the package ships them render as cleanly as the source.
dpkg-deb -x "$deb" "$tmp/deb"
for page in "${pages[@]}"; do
  shipped=$tmp/deb/usr/share/man/$page.gz
  gzip -dc "$shipped" >"$tmp/shipped"
  cmp -s "$tmp/shipped" "$root/man/$(basename "$page")" ||
    fail "the page $page in $deb differs from man/$(basename "$page")"
  expect_quiet "man on the packaged $page" env MANWIDTH=80 man --warnings -l "$shipped"
done
cmp -s "$tmp/deb/usr/share/doc/sonda/copyright" "$root/packaging/debian/copyright" ||
  fail "the copyright file in $deb differs from packaging/debian/copyright"

# Debian's own checks of a package: not one error or warning. (lintian says
# on standard error that it runs as root; that is no finding.)
status=0
lintian --fail-on error,warning "$deb" >"$tmp/lintian.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ] || grep -q '^[EW]: ' "$tmp/lintian.txt"; then
  cat "$tmp/lintian.txt" >&2
  fail "lintian on $deb (exit $status)"
fi

echo "check-install: OK ($(basename "$deb"))"
