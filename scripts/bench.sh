#!/usr/bin/env bash
# Measures the program the way its users feel it and writes the figures beside their goals into
# docs/performance.md: installs what is missing (nginx and wrk too: the reference server and the
# load generator), builds the optimised benchmarks, and runs each one. Needs no display: the
# benchmarks start Xvfb themselves. Takes about five minutes, then about an hour more for the test
# command's own section (scripts/bench_test_command.sh); run it on an otherwise idle machine.
#
# A missed goal is written into the table, never turned into a failure. The script fails only when
# a measurement could not be taken (the table then says so in that row).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

bench_packages=(nginx wrk)
missing=()
for p in "${bench_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "bench: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake --preset bench >/dev/null
cmake --build --preset bench
bin=build/bench/bench
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
failed=0
# run NAME PROGRAM ARGS...: the program's result line goes to $results/NAME.json.
run() {
  local name=$1
  shift
  echo "bench: $name" >&2
  if ! "$@" >"$results/$name.json"; then
    echo "bench: $name could not be measured" >&2
    rm -f "$results/$name.json"
    failed=1
  fi
}
run gsi "$bin/bench_gsi_to_events"
run throughput "$bin/bench_feed_throughput"
run events "$bin/bench_events_throughput"
# One core: the last one, pinned, so the figure is the rate a single tail thread can reach.
run tail taskset -c "$(($(nproc) - 1))" "$bin/bench_tail" --benchmark_filter='^BM_TailWithTenRules' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=json
run idle "$bin/bench_idle"
run glyphs "$bin/bench_glyph_flood"
run start_stop "$bin/bench_start_stop"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo "unknown")

mkdir -p docs
python3 - "$results" "$load_before" "$load_after" "$commit" >docs/performance.md.tmp <<'PY'
import datetime, json, os, platform, sys

results, load_before, load_after, commit = sys.argv[1:5]


def load(name):
    path = os.path.join(results, name + ".json")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        text = f.read()
    # Google Benchmark writes one document; our programs write one line.
    return json.loads(text)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def memory_gib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) / 1024 / 1024
    return 0


def ms(us):
    return f"{us / 1000:.2f} ms"


def verdict(ok):
    return "yes" if ok else "**no**"


rows = []  # (what, measured, goal, met)
missing = "not measured (see the script's output)"

gsi = load("gsi")
if gsi:
    for run in gsi["runs"]:
        n = run["clients"]
        what = f"Game-state post to `/events` read, {n} client{'s' if n != 1 else ''} (p50 / p99)"
        measured = f"{ms(run['p50_us'])} / {ms(run['p99_us'])} (worst {ms(run['max_us'])})"
        if n == 50:
            rows.append((what, measured, "p99 under 1 ms", verdict(run["p99_us"] < 1000)))
        else:
            rows.append((what, measured, "(no goal)", ""))
else:
    rows.append(("Game-state post to `/events` read, 1 and 50 clients", missing, "p99 under 1 ms with 50", ""))

tp = load("throughput")
if tp:
    measured = (f"{tp['ours_rps']:,.0f} / {tp['nginx_rps']:,.0f} requests/s = **{tp['ratio']:.2f}**")
    errors = "; ".join(e for e in (tp["ours_errors"], tp["nginx_errors"]) if e)
    if errors:
        measured += f" ({errors})"
    rows.append(("`/feed.json` throughput, ours / nginx, wrk with 64 connections", measured, "ratio at least 1.0",
                 verdict(tp["ratio"] >= 1.0)))
else:
    rows.append(("`/feed.json` throughput, ours / nginx", missing, "ratio at least 1.0", ""))

events = load("events")
if events:
    rate = events["events_per_second"]
    rows.append(("`/events` throughput, events a second one native reader keeps up with", f"{rate:,.0f} events/s",
                 "20,000", verdict(rate >= 20_000)))
else:
    rows.append(("`/events` throughput, events a second one native reader keeps up with", missing, "20,000", ""))

tail = load("tail")
if tail:
    median = [b for b in tail["benchmarks"] if b.get("aggregate_name") == "median"][0]
    # Per second of the thread's own CPU time: what one core does, even when other work on the
    # machine takes turns on that core; the wall-clock rate is shown beside it.
    rate = median["items_per_second"] * median["real_time"] / median["cpu_time"]
    rows.append(("Log lines per second of CPU time, tail worker and ten rules, one core",
                 f"{rate:,.0f} (wall clock {median['items_per_second']:,.0f})", "2,000,000",
                 verdict(rate >= 2_000_000)))
else:
    rows.append(("Log lines per second, tail worker and ten rules, one core", missing, "2,000,000", ""))

idle = load("idle")
if idle:
    for run in idle["runs"]:
        driver = "LIBGL_ALWAYS_SOFTWARE=1" if run["software_gl"] else "Mesa's default driver"
        rows.append((f"Idle CPU, window open ({driver}), whole process", f"{run['cpu_percent']:.2f} % of one core",
                     "under 0.5 %", verdict(run["cpu_percent"] < 0.5)))
    peak = max(run["rss_anon_peak_mib"] for run in idle["runs"])
    rows.append(("Idle anonymous resident memory (`RssAnon`, highest of both runs)", f"{peak:.1f} MiB",
                 "under 32 MiB", verdict(peak < 32)))
else:
    rows.append(("Idle CPU and `RssAnon`, window open", missing, "under 0.5 % and 32 MiB", ""))

glyphs = load("glyphs")
if glyphs:
    for run in glyphs["runs"]:
        if run["scenario"] == "screen":
            rows.append(("Idle CPU with 3,000 distinct CJK characters on screen, whole process",
                         f"{run['cpu_percent']:.2f} % of one core", "under 3 %", verdict(run["cpu_percent"] < 3)))
            growth = run["rss_anon_last_mib"] - run["rss_anon_first_mib"]
            rows.append(("`RssAnon` over those seconds (first / last / highest)",
                         f"{run['rss_anon_first_mib']:.1f} / {run['rss_anon_last_mib']:.1f} / "
                         f"{run['rss_anon_peak_mib']:.1f} MiB", "no growth (within 1 MiB)",
                         verdict(run["rss_anon_peak_mib"] - run["rss_anon_first_mib"] < 1)))
        else:
            peak_mb = run["rss_anon_peak_mib"] * 1.048576
            rows.append((f"Highest `RssAnon`, {run['characters']:,} distinct CJK characters in event titles at "
                         f"{run['events'] / run['seconds']:.0f} a second",
                         f"{peak_mb:.1f} MB (from {run['rss_anon_first_mib'] * 1.048576:.1f} MB; CPU "
                         f"{run['cpu_percent']:.1f} % of one core)", "under 128 MB", verdict(peak_mb < 128)))
else:
    rows.append(("Window under floods of CJK text (CPU and `RssAnon`)", missing, "under 3 % idle; under 128 MB", ""))

ss = load("start_stop")
if ss:
    rows.append((f"Start-up until `/feed.json` answers (median of {ss['starts']})",
                 f"{ss['start_median_ms']:.0f} ms (worst {ss['start_max_ms']:.0f} ms)", "under 100 ms",
                 verdict(ss["start_median_ms"] < 100)))
    codes = ", ".join(str(c) for c in ss["stop_exit_codes"])
    rows.append((f"Shutdown on SIGTERM with {ss['stop_clients']} `/events` clients (median of {ss['stops']})",
                 f"{ss['stop_median_ms']:.0f} ms (worst {ss['stop_max_ms']:.0f} ms; exit codes {codes})",
                 "under 1 s", verdict(ss["stop_median_ms"] < 1000)))
else:
    rows.append(("Start-up and shutdown", missing, "under 100 ms and 1 s", ""))

now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
out = []
out.append("# Performance")
out.append("")
out.append("Written by `bash scripts/bench.sh`, which builds the optimised benchmarks (`bench/`, preset")
out.append("`bench`) and measures the release program from outside, as a game, an overlay and the user meet")
out.append("it. Run it again after a change that may matter; a missed goal is listed here, never a failure.")
out.append("")
out.append("## Machine")
out.append("")
out.append(f"- Date: {now}, commit `{commit}`")
out.append(f"- CPU: {cpu_model()}, {os.cpu_count()} cores; memory {memory_gib():.0f} GiB")
out.append(f"- Kernel: Linux {platform.release()}")
out.append(f"- Load average (1, 5, 15 min) before the run: {load_before}; after: {load_after}")
if float(load_before.split()[0]) > (os.cpu_count() or 1) / 2:
    out.append("- The machine was busy with other work during this run: latencies, rates and start-up times")
    out.append("  are pessimistic. CPU time and memory figures are affected little.")
out.append("")
out.append("## Figures")
out.append("")
out.append("| Measure | Measured | Goal | Met |")
out.append("|---|---|---|---|")
for what, measured, goal, met in rows:
    out.append(f"| {what} | {measured} | {goal} | {met} |")
out.append("")
out.append("## How each figure is taken")
out.append("")
out.append("- **Game-state post to `/events`** (`bench_gsi_to_events`): the program runs with default settings")
out.append("  and Counter-Strike 2 turned on, its window open on Xvfb. A real captured game-state body with the")
out.append("  saved token is posted over one keep-alive connection, as the game posts, every 5 ms; each post")
out.append("  adds one kill. The time runs from sending the post to each native `/events` client reading the")
out.append("  kill event from its socket; percentiles are over all 1,000 posts times the clients.")
out.append("- **`/feed.json` throughput** (`bench_feed_throughput`): the program with its demonstration data, and")
out.append("  Debian's nginx (`worker_processes auto`) serving the same bytes as a static file, on 127.0.0.1.")
out.append("  `wrk` runs 10 s against each with 64 connections, twice in turn; the better run of each counts.")
out.append("- **`/events` throughput** (`bench_events_throughput`): the program's feed server in the benchmark's")
out.append("  own process, with a bus of its own, and one native reader on a blocking socket. 200,000 kill")
out.append("  events are published as fast as the bus takes them, never more than 2,048 ahead of what the")
out.append("  reader has read; every event must arrive, in order. Events read per second, best of three runs.")
out.append("- **Log lines** (`bench_tail`, `BM_TailWithTenRules`): an 8 MiB log in which one line in eight")
out.append("  matches, read by the tail worker and tried against ten rules that publish events and count on a")
out.append("  real bus; pinned to one core with `taskset`; median of five repetitions, counted per second of")
out.append("  the benchmark's CPU time (user and system).")
out.append("- **Idle** (`bench_idle`): the program with default settings and its window open on Xvfb, no game")
out.append("  and no OBS; after 5 s of start-up, CPU time of all its threads over 60 s from `/proc/PID/stat`,")
out.append("  and `RssAnon` from `/proc/PID/status` once a second. Xvfb offers no hardware OpenGL, so Mesa's")
out.append("  default there is its software renderer too (llvmpipe); on a desktop with a GPU it is not.")
out.append("- **Floods of CJK text** (`bench_glyph_flood`): the program with its window on Xvfb (Mesa's default")
out.append("  driver). First with 3,000 distinct CJK characters in the OBS address of its configuration, shown")
out.append("  on the Settings page: after 5 s, CPU time of all its threads over 30 s and `RssAnon` once a")
out.append("  second. Then with a user log rule that turns each line of a log file into an event titled with")
out.append("  the line's text: the benchmark writes 40 lines a second, each with 20 CJK characters never used")
out.append("  before, 20,000 in all, while the Now playing page shows the newest events; `RssAnon` once a")
out.append("  second from the start of the flood to 5 s after it, CPU time over the flood.")
out.append("- **Start-up and shutdown** (`bench_start_stop`): start-up from creating the process to the first")
out.append("  200 answer of `/feed.json` (after one unmeasured start); shutdown from SIGTERM to the end of")
out.append("  the process, with 100 `/events` clients connected that have read their first message.")
print("\n".join(out))
PY
# The Test command section is written by its own script: keep the last one until it runs again.
if [ -f docs/performance.md ]; then
  sed -n '/^## Test command$/,$p' docs/performance.md >"$results/test_command.md"
  if [ -s "$results/test_command.md" ]; then
    printf '\n' >>docs/performance.md.tmp
    cat "$results/test_command.md" >>docs/performance.md.tmp
  fi
fi
mv docs/performance.md.tmp docs/performance.md
echo "bench: wrote docs/performance.md" >&2
# The README's test command on two cores, from a clean clone and again with a warm cache (about an
# hour); QUORREL_BENCH_SKIP_TEST_COMMAND=1 leaves that section as it is.
if [ "${QUORREL_BENCH_SKIP_TEST_COMMAND:-}" != "1" ]; then
  bash scripts/bench_test_command.sh || failed=1
fi
exit "$failed"
