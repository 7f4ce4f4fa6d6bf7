#!/usr/bin/env bash
# Installs what is missing, checks that every source is formatted, builds, and runs
# the whole test suite (no display needed), then the fuzz targets over their seeds
# plus a few seconds of fuzzing each.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/format.sh --check
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure --timeout 300)
scripts/fuzz.sh
