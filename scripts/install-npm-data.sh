#!/usr/bin/env bash
# Installs the npm data packages the build turns into tables (GitHub's emoji
# shortcodes) and the tests read (CommonMark's examples) into the gitignored
# folder third_party/npm; skips what is there.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(gemoji@8.1.0 commonmark-spec@0.30.0)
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
  # npm removes what it was not asked for, so the whole list goes in at once.
  npm install --prefix "$prefix" --no-save --no-audit --no-fund --loglevel=error "${packages[@]}" >/dev/null
fi
