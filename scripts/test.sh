#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test. Tests that need a display, a browser or OBS Studio start them themselves.
# Without arguments it first runs the README's other command once, `bash scripts/run.sh --ocr` on a
# test picture (with the build made here), and checks the words it prints, so a fresh checkout
# proves both commands work.
# Arguments go to ctest (for example -R config) and skip that run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
started=$(date +%s)
cmake --preset sanitize >/dev/null
# The build's own ccache counts, apart from whatever else uses the cache: hits and misses of this
# build alone, printed with the time of each phase so a slow run shows where it went.
stats_log="$PWD/build/sanitize/ccache-stats.log"
rm -f "$stats_log"
CCACHE_STATSLOG="$stats_log" cmake --build --preset sanitize
built=$(date +%s)
hits=0
compiles=0
if [ -f "$stats_log" ]; then
  hits=$(grep -cE '^(direct|preprocessed)_cache_hit$' "$stats_log" || true)
  compiles=$(grep -c '^# ' "$stats_log" || true)
fi
echo "test: build took $((built - started)) s; ccache hits: $hits of $compiles compiles" >&2

export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

if [ $# -eq 0 ]; then
  picture=tests/ocr/fixtures/kills.png
  # The program just built for the tests: a second, release build here would double the time.
  printed=$(QUORREL_PRESET=sanitize bash scripts/run.sh --ocr "$picture") || {
    echo "test: bash scripts/run.sh --ocr $picture failed" >&2
    exit 1
  }
  # One "left top width height text" line per word.
  words=$(printf '%s\n' "$printed" | awk 'NF == 5 && $1 ~ /^[0-9]+$/ && $2 ~ /^[0-9]+$/ && $3 ~ /^[0-9]+$/ && $4 ~ /^[0-9]+$/ { printf "%s ", $5 }')
  if [ "$words" != "Kills 27 " ]; then
    printf 'test: bash scripts/run.sh --ocr %s printed:\n%s\nexpected the words Kills 27\n' "$picture" "$printed" >&2
    exit 1
  fi
  echo "test: bash scripts/run.sh --ocr $picture printed the words Kills 27" >&2
fi

cd build/sanitize
# ctest's own last lines give the time of the test phase ("Total Test time").
ctest --output-on-failure -j "$(nproc)" "$@"
