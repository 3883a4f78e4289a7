#!/usr/bin/env bash
# Batch acquisition against a plain text tool on the same 10 MB page (100,000 picture tags,
# 50,000 distinct addresses): grep -o '<img[^>]*>' as the baseline, then the extraction alone,
# GetImageLinks over loopback and the whole batch handler. Prints wall times and their ratio to
# the baseline, all from this one run.
#
#   bench/compare_extract.sh [build-folder]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench="$build/bench/bench_extract"
[ -x "$bench" ] || { echo "compare_extract: build $bench first (cmake --build $build --target bench_extract)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page="$work/page.html"
"$bench" --write-page="$page"

QT_QPA_PLATFORM=offscreen "$bench" --page="$page" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$work/bench.json" 2>/dev/null

python3 - "$page" "$work/bench.json" <<'PY'
import json, os, statistics, subprocess, sys, time
page, report = sys.argv[1], sys.argv[2]
size = os.path.getsize(page)

def grep_once():
    # Into a real file: with its output on /dev/null grep stops at the first match.
    start = time.perf_counter()
    with open(page + ".tags", "wb") as sink:
        subprocess.run(["grep", "-o", "<img[^>]*>", page], stdout=sink, check=True,
                       env=dict(os.environ, LC_ALL="C"))
    return time.perf_counter() - start

grep_once()  # warm the page cache
base = statistics.median(grep_once() for _ in range(5))

rows = [("grep -o '<img[^>]*>' (LC_ALL=C)", base)]
for b in json.load(open(report))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        rows.append((b["run_name"], b["real_time"] * unit))

with open(page + ".tags", "rb") as tags:
    found = sum(1 for _ in tags)
print(f"page: {size / 1e6:.1f} MB, grep found {found} tags; medians of 5 runs, wall time")
for name, seconds in rows:
    print(f"{name:34s} {seconds * 1e3:8.1f} ms {size / seconds / 1e6:8.0f} MB/s"
          f"   x{seconds / base:5.2f} of grep")
PY
