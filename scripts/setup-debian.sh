#!/usr/bin/env bash
# Installs the Debian packages that building, testing and packaging sonda
# need, when they are missing, and any named as arguments. Run as root
# (apt-get); does nothing when all are present. When another apt or dpkg
# holds the package lock (an unattended upgrade, say), waits for it up to
# APT_LOCK_SECONDS (default 900).
#
#   cmake g++ make       the build
#   libgtest-dev         the tests (configured by default)
#   pkgconf libncurses-dev  the terminal description (terminfo) sonda reads
#   tmux                 the terminal tests and `sonda-bench --tty`
#   file dpkg-dev        `cpack -G DEB` (its look at the binaries, dpkg-shlibdeps)
#   man-db               `man sonda`
set -euo pipefail
packages=(cmake g++ make libgtest-dev pkgconf libncurses-dev tmux file dpkg-dev man-db)
for extra in "$@"; do packages+=("$extra"); done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  wait_for_lock=(-o "DPkg::Lock::Timeout=${APT_LOCK_SECONDS:-900}")
  apt-get "${wait_for_lock[@]}" update -qq
  apt-get "${wait_for_lock[@]}" install -y -qq "${missing[@]}"
fi
