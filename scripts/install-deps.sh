#!/usr/bin/env bash
# Installs the Debian 12 packages and the pinned npm packages Quorlin needs to build,
# test and run; skips what is there.
set -euo pipefail
packages=(
  cmake g++ make
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools libgl-dev qt6-declarative-dev
  libmd4c-dev libmd4c-html0-dev nlohmann-json3-dev libgumbo-dev libgraphviz-dev pkg-config
  qt6-svg-dev qt6-image-formats-plugins libqt6svg6 fonts-dejavu-core fonts-dejavu-extra fonts-noto-color-emoji fonts-nanum
  xvfb xauth
  clang-14 libclang-rt-14-dev clang-format
  desktop-file-utils appstream dpkg-dev lintian
  poppler-utils
)
# npm comes from Debian unless a Node installation already provides it.
command -v npm >/dev/null 2>&1 || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# highlight.js, pinned by deps/highlight/package-lock.json; the build compiles its
# bundles in as resources.
(
  cd "$(dirname "$0")/../deps/highlight"
  if ! cmp -s package-lock.json node_modules/.installed-lock.json; then
    npm ci --silent --no-audit --no-fund >/dev/null
    cp package-lock.json node_modules/.installed-lock.json
  fi
)
"$(dirname "$0")/install-npm-data.sh"
