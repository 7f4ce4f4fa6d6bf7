#!/usr/bin/env bash
# Kills a saving Quorlin with SIGKILL at random moments and counts the stored
# states that did not survive. Not part of the test command: it takes a while.
#   scripts/soak.sh [ROUNDS]   (default 1000; the Release build in build/)
# Each round stores a state of 1 KB to 50 MB (spread evenly on a log scale),
# starts Quorlin on it with a few local files to open (each opened tab and each
# finished load saves the state again), kills it at a random moment within the
# time those saves take, and checks that the preference file still holds a
# complete, readable state.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-1000}
cmake --build build --target quorlin state_probe >/dev/null
app=build/quorlin
probe=build/bench/state_probe

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/config/Quorlin" "$work/runtime" "$work/home"
chmod 700 "$work/runtime"
prefs="$work/config/Quorlin/Quorlin.conf"
files=()
for i in 1 2 3 4 5; do
  printf '# Page %s\n\nSome text.\n' "$i" >"$work/page$i.md"
  files+=("$work/page$i.md")
done

lost=0
resaved=0
for ((round = 1; round <= rounds; round++)); do
  # 1 KB .. 50 MB, log-uniform.
  bytes=$(awk -v r="$RANDOM$RANDOM" 'BEGIN { srand(r); printf "%d", exp(log(1024) + rand() * (log(50*1024*1024) - log(1024))) }')
  rm -f "$prefs"
  "$probe" write "$prefs" "$bytes"
  # Starting takes up to a second here, and reading or writing the state about 60 ms per MB.
  window=$((1000 + bytes / 1024 / 1024 * 120))
  delay=$((RANDOM * 32768 + RANDOM))
  delay=$((delay % window))
  HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    "$app" "${files[@]}" >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v ms="$delay" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if reason=$("$probe" check "$prefs"); then
    # More tabs than were written: Quorlin had saved at least once.
    if ((reason > 3)); then resaved=$((resaved + 1)); fi
  else
    lost=$((lost + 1))
    echo "round $round: $bytes bytes, killed after $delay ms: lost ($reason)"
    cp "$prefs" "${TMPDIR:-/tmp}/quorlin-soak-lost-$round.conf" 2>/dev/null || true
  fi
  if ((round % 50 == 0)); then
    echo "$round rounds, $lost lost, $resaved saved by Quorlin before the kill"
  fi
done
echo "soak: $lost of $rounds stored states lost ($resaved rounds had saved before the kill)"
[[ $lost -eq 0 ]]
