#!/usr/bin/env bash
# Fuzzes every parser of outside input: builds the targets of fuzz/ with clang and libFuzzer
# (preset "fuzz", folder build/fuzz), runs each for the given number of seconds (default 60), and
# adds the inputs that reach new code to fuzz/corpus/<target>/. An input that crashes, leaks, hangs
# or trips a sanitizer is saved under fuzz/regressions/<target>/; commit it with the fix, and the
# test command replays it from then on.
#
#   scripts/fuzz.sh [seconds] [target ...]     all targets when none is named
#   FUZZ_JOBS=n          targets fuzzed side by side (default: half the cores)
#   FUZZ_BUILD_JOBS=n    compile jobs (default: all cores)
#
# Exits non-zero when any target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh [seconds] [target ...]" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))

cores=$(nproc)
jobs=${FUZZ_JOBS:-$(((cores + 1) / 2))}
build_jobs=${FUZZ_BUILD_JOBS:-$cores}

# libFuzzer comes with Debian's clang; the rest of the project builds with gcc and needs no clang.
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "fuzz: installing clang" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends clang >/dev/null
fi

cmake --preset fuzz >/dev/null
nice -n 5 cmake --build --preset fuzz -j "$build_jobs"

bin=build/fuzz/fuzz
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for source in fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    [ "$name" = replay_main ] || targets+=("$name")
  done
fi
for t in "${targets[@]}"; do
  if [ ! -x "$bin/fuzz_$t" ]; then
    echo "fuzz: no target $t" >&2
    exit 2
  fi
done

# Handing freed memory back to the system stalls in madvise for seconds on a busy machine, which
# libFuzzer would report as a hang: the process keeps it instead (its memory is capped anyway).
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_release_to_os_interval_ms=-1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

# One target: fuzz into a scratch folder (with the corpus as the starting point), then merge what
# reached new code into the corpus. A fault ends the run early and leaves its input behind.
fuzz_one() {
  local t=$1
  local work="build/fuzz/work/$t"
  local corpus="fuzz/corpus/$t"
  local regressions="fuzz/regressions/$t"
  rm -rf "$work"
  mkdir -p "$work/new" "$corpus" "$regressions"
  # A hang is an input that takes 30 s: generous, so that a loaded machine reports no false ones.
  local options=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$regressions/")
  [ -f "fuzz/dict/$t.dict" ] && options+=(-dict="fuzz/dict/$t.dict")
  local status=0
  nice -n 10 "$bin/fuzz_$t" "${options[@]}" "$work/new" "$corpus" >"$work/log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $t FAILED (exit $status): see $work/log and $regressions/" >&2
    grep -m 20 -E "ERROR: |SUMMARY: |runtime error|broken promise|Test unit written" "$work/log" >&2 || true
    return 1
  fi
  local before after
  before=$(find "$corpus" -type f | wc -l)
  # The corpus becomes a small set of inputs that reaches every branch the old corpus and the new
  # inputs reached (smaller inputs preferred). Named seeds (captures and hand-made inputs) always
  # stay; the fuzzer names what it finds by its SHA-1.
  mkdir -p "$work/min"
  find "$corpus" -type f -regextype posix-extended ! -regex '.*/[0-9a-f]{40}' -exec cp {} "$work/min/" \;
  nice -n 10 "$bin/fuzz_$t" -merge=1 -use_counters=0 -timeout=30 -artifact_prefix="$regressions/" \
    "$work/min" "$corpus" "$work/new" >"$work/merge.log" 2>&1 || {
    echo "fuzz: $t merge failed: see $work/merge.log" >&2
    return 1
  }
  find "$corpus" -type f -delete
  cp -r "$work/min/." "$corpus/"
  after=$(find "$corpus" -type f | wc -l)
  local execs
  execs=$(grep -m 1 -oE "stat::number_of_executed_units: [0-9]+" "$work/log" | grep -oE "[0-9]+$" || echo "?")
  echo "fuzz: $t ok: $execs runs in ${seconds}s, corpus $before -> $after inputs"
}

failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz_one "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ "$failed" -ne 0 ]; then
  echo "fuzz: faults found; their inputs are under fuzz/regressions/ (replayed by the test command)" >&2
  exit 1
fi
echo "fuzz: no faults in ${#targets[@]} targets"
