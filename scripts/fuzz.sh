#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then:
#   scripts/fuzz.sh                   runs every target over its seeds plus a few seconds of fuzzing (CTest)
#   scripts/fuzz.sh TARGET [SECONDS]  fuzzes one target for SECONDS (default 1200) or 10 million
#                                     executions, whichever comes first, growing its corpus
#   scripts/fuzz.sh all [SECONDS]     the same for every target, one after another
# Findings (crash-*, timeout-*, oom-*, leak-*) are written to build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=$(command -v clang++-14 || command -v clang++)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-fuzz -DQUORLIN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" \
  "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1
if [ $# -eq 0 ]; then
  cd build-fuzz
  exec ctest --output-on-failure --timeout 300
fi

targets=("$1")
if [ "$1" = all ]; then
  targets=(document_fuzzer math_fuzzer state_fuzzer preferences_fuzzer address_fuzzer media_type_fuzzer diagram_fuzzer)
fi
seconds=${2:-1200}
mkdir -p build-fuzz/findings
for target in "${targets[@]}"; do
  corpus=build-fuzz/fuzz/corpus/$target
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  build-fuzz/fuzz/$target -dict=fuzz/dicts/$target.dict -max_total_time="$seconds" -runs=10000000 -timeout=20 \
    -rss_limit_mb=3072 -max_len=65536 -print_final_stats=1 -artifact_prefix=build-fuzz/findings/$target- \
    "$corpus" fuzz/seeds/$target build-fuzz/fuzz/generated/$target
done
