#!/usr/bin/env bash
# Times the README's test command as CI meets it and writes the "Test command" section of
# docs/performance.md: the committed HEAD is cloned into a new folder and `.ci/run` runs there with
# CI=true on two cores (taskset), first with an empty compile cache, then once more in a second
# clone in another folder with the cache the first run left. Each run's build and test phases, its
# ccache hit rate and the ten slowest tests are recorded.
#
# Takes as long as the two runs (about an hour on two cores); run it on an otherwise idle machine.
# QUORREL_BENCH_CORES picks the cores (default "0,1"). Called by `bash scripts/bench.sh`, or alone.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cores=${QUORREL_BENCH_CORES:-0,1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ccache"
# Both runs build this very commit, even when HEAD moves on while they run.
commit_id=$(git rev-parse HEAD)
commit=$(git rev-parse --short HEAD)

# run NAME: one clone and one run of .ci/run in it; its output goes to $work/NAME.log and its wall
# time in seconds to $work/NAME.seconds.
run() {
  local name=$1
  git clone --quiet --no-checkout "$root" "$work/$name"
  git -C "$work/$name" checkout --quiet "$commit_id"
  echo "bench: test command, $name run (commit $commit, cores $cores)" >&2
  local started status=0
  started=$(date +%s)
  (cd "$work/$name" && env CI=true CCACHE_DIR="$work/ccache" taskset -c "$cores" bash .ci/run) \
    >"$work/$name.log" 2>&1 </dev/null || status=$?
  echo $(($(date +%s) - started)) >"$work/$name.seconds"
  echo "$status" >"$work/$name.status"
  if [ "$status" -ne 0 ]; then
    # The whole output stays for a look at what failed; the work folder goes at the end.
    local kept="${TMPDIR:-/tmp}/quorrel-test-command-$name.log"
    cp "$work/$name.log" "$kept"
    echo "bench: the $name run of the test command failed (exit $status); its output is in $kept; its last lines:" >&2
    tail -n 30 "$work/$name.log" >&2
  fi
  # The build folder alone is a few GiB; the next clone must not find the disk full.
  rm -rf "$work/$name/build"
}
run cold
run warm

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$work" "$commit" "$cores" "$load_after" >"$work/section.md" <<'PY'
import datetime, os, re, sys

work, commit, cores, load_after = sys.argv[1:5]


def read(name):
    with open(os.path.join(work, name)) as f:
        return f.read()


def figures(name):
    log = read(name + ".log")
    seconds = int(read(name + ".seconds"))
    status = int(read(name + ".status"))
    build = re.search(r"^test: build took (\d+) s; ccache hits: (\d+) of (\d+) compiles$", log, re.M)
    total = re.search(r"^Total Test time \(real\) = +([0-9.]+) sec", log, re.M)
    summary = re.search(r"^(\d+)% tests passed, (\d+) tests? failed out of (\d+)", log, re.M)
    tests = []
    for m in re.finditer(r"Test +#\d+: (\S+) \.+[^\n]*?([0-9.]+) sec$", log, re.M):
        tests.append((float(m.group(2)), m.group(1)))
    return {
        "seconds": seconds,
        "status": status,
        "build": int(build.group(1)) if build else None,
        "hits": int(build.group(2)) if build else None,
        "compiles": int(build.group(3)) if build else None,
        "tests": float(total.group(1)) if total else None,
        "summary": summary.groups() if summary else None,
        "slowest": sorted(tests, reverse=True)[:10],
        "failed": re.findall(r"^\s+\d+ - (\S+) \((?:Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)", log, re.M),
    }


def minutes(s):
    return "not measured" if s is None else f"{s / 60:.1f} min"


def hit_rate(f):
    if f["compiles"] is None:
        return "not measured"
    if f["compiles"] == 0:
        return "no compiles"
    return f"{f['hits']} of {f['compiles']} compiles ({100 * f['hits'] / f['compiles']:.0f} %)"


def outcome(f):
    if f["summary"]:
        percent, failed, count = f["summary"]
        text = f"{count} tests, {failed} failed"
    else:
        text = "no test summary"
    return text if f["status"] == 0 else f"{text}; **exit {f['status']}**"


cold, warm = figures("cold"), figures("warm")
now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
out = ["## Test command", ""]
out.append("Written by `bash scripts/bench_test_command.sh` (also run by `bash scripts/bench.sh`): the")
out.append("committed HEAD cloned into a new folder, `.ci/run` with `CI=true` on two cores (`taskset`),")
out.append("first with an empty compile cache, then in a second clone in another folder with the cache the")
out.append("first left, as CI finds it after a build of the same commit.")
out.append("")
out.append(f"- Date: {now}, commit `{commit}`, cores {cores} of {os.cpu_count()}; load average after: {load_after}")
out.append("")
out.append("| Run | Whole run | Build | Tests | ccache hits | Outcome | Goal | Met |")
out.append("|---|---|---|---|---|---|---|---|")
for label, f, goal in (("Clean clone, empty cache", cold, 40), ("Second clone, same commit", warm, 15)):
    met = "yes" if f["status"] == 0 and f["seconds"] <= goal * 60 else "**no**"
    out.append(f"| {label} | {minutes(f['seconds'])} | {minutes(f['build'])} | {minutes(f['tests'])} | "
               f"{hit_rate(f)} | {outcome(f)} | at most {goal} min | {met} |")
for label, f in (("clean-clone", cold), ("second-clone", warm)):
    if f["failed"]:
        out.append("")
        out.append(f"Failed in the {label} run: " + ", ".join(f"`{name}`" for name in f["failed"]) + ".")
out.append("")
out.append("Ten slowest tests of the clean-clone run:")
out.append("")
out.append("| Test | Seconds |")
out.append("|---|---|")
for seconds, name in cold["slowest"]:
    out.append(f"| `{name}` | {seconds:.1f} |")
print("\n".join(out))
PY

# Replace the section in docs/performance.md (or add it at the end), leaving the rest as it is.
python3 - "$work/section.md" <<'PY'
import sys

section = open(sys.argv[1]).read().rstrip("\n") + "\n"
path = "docs/performance.md"
try:
    text = open(path).read()
except FileNotFoundError:
    text = "# Performance\n"
start = text.find("\n## Test command\n")
if start >= 0:
    end = text.find("\n## ", start + 1)
    rest = text[end:] if end >= 0 else ""
    text = text[: start + 1] + section + rest
else:
    text = text.rstrip("\n") + "\n\n" + section
with open(path + ".tmp", "w") as f:
    f.write(text)
PY
mv docs/performance.md.tmp docs/performance.md
echo "bench: wrote the Test command section of docs/performance.md" >&2
[ "$(cat "$work/cold.status")" -eq 0 ] && [ "$(cat "$work/warm.status")" -eq 0 ]
