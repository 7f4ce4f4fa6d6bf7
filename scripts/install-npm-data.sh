#!/usr/bin/env bash
# Installs the npm data packages the build turns into tables (GitHub's emoji
# shortcodes) into the gitignored folder third_party/npm; skips what is there.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(gemoji@8.1.0)
prefix=third_party/npm
missing=()
for p in "${packages[@]}"; do
  name=${p%@*}
  version=${p##*@}
  manifest="$prefix/node_modules/$name/package.json"
  if [ ! -f "$manifest" ] || ! grep -q "\"version\": \"$version\"" "$manifest"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  mkdir -p "$prefix"
  npm install --prefix "$prefix" --no-save --no-audit --no-fund --loglevel=error "${missing[@]}" >/dev/null
fi
