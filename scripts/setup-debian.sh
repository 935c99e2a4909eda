#!/usr/bin/env bash
# Installs the Debian packages that building, testing and packaging sonda
# need, when they are missing, and any named as arguments. Run as root
# (apt-get); does nothing when all are present. When another apt or dpkg
# holds the package locks (an unattended upgrade, say), waits for them up to
# APT_LOCK_SECONDS (default 900) each.
#
#   cmake g++ make       the build
#   libgtest-dev         the tests (configured by default)
#   nlohmann-json3-dev   the tests' independent reader of sonda-scan's JSON Lines
#   pkgconf libncurses-dev  the terminal description (terminfo) sonda reads
#   tmux                 the terminal tests and `sonda-bench --tty`
#   file dpkg-dev        `cpack -G DEB` (its look at the binaries, dpkg-shlibdeps)
#   man-db               `man sonda`
#
# and, asked for by the scripts that need them:
#
#   g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
#                        the Windows programs (scripts/build-windows.sh)
#   wine wine64 googletest  their tests under wine, and GoogleTest's sources
#                        built for Windows (scripts/test.sh)
set -euo pipefail
packages=(cmake g++ make libgtest-dev nlohmann-json3-dev pkgconf libncurses-dev tmux file dpkg-dev man-db)
for extra in "$@"; do packages+=("$extra"); done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
lock_seconds=${APT_LOCK_SECONDS:-900}
wait_for_lock=(-o "DPkg::Lock::Timeout=$lock_seconds")

# apt-get waits for the dpkg lock, but `update` does not wait for the lock of
# the package lists (apt 2.6): while another holds that one, try again.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
deadline=$((SECONDS + lock_seconds))
until apt-get "${wait_for_lock[@]}" update -qq 2>"$errors"; do
  if ! grep -q 'Could not get lock' "$errors" || [ "$SECONDS" -ge "$deadline" ]; then
    cat "$errors" >&2
    exit 1
  fi
  [ -n "${waiting:-}" ] || echo "Waiting for another apt to release the package lists..." >&2
  waiting=yes
  sleep 5
done
cat "$errors" >&2
apt-get "${wait_for_lock[@]}" install -y -qq "${missing[@]}"
