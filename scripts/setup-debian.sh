#!/usr/bin/env bash
# Installs the Debian packages that building and testing sonda needs, when
# they are missing. Run as root (apt-get); does nothing when all are present.
set -euo pipefail
packages=(cmake g++ make libgtest-dev nlohmann-json3-dev tmux)
for extra in "$@"; do packages+=("$extra"); done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
fi
