#!/usr/bin/env bash
# galvora-get against wget -i and curl --parallel on the same list of files, served by nginx on
# a loopback port. Every client downloads the whole list into an empty folder; wall times are
# medians of a few runs, and the ratios against both baselines come from this one run.
#
#   bench/compare_get.sh [build-folder] [files] [KiB-per-file]   (default: build 200 256)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=${2:-200}
kib=${3:-256}
get="$build/src/app/galvora-get"
[ -x "$get" ] || { echo "compare_get: build $get first (cmake --build $build --target galvora-get)" >&2; exit 1; }
for tool in nginx wget curl python3; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
        { echo "compare_get: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
. bench/nginx-loopback.sh

mkdir -p "$work/site" "$work/nginx/logs"
# nginx started by root serves as an unprivileged user, which must be able to read the files.
chmod a+rx "$work" "$work/site"
for i in $(seq 1 "$files"); do
    head -c $((kib * 1024)) /dev/urandom >"$work/site/p$i.jpg"
done
start_nginx "$work" /p1.jpg

list="$work/list.txt"
curl_config="$work/curl.cfg"
: >"$list"
: >"$curl_config"
for i in $(seq 1 "$files"); do
    echo "http://127.0.0.1:$port/p$i.jpg" >>"$list"
    printf 'url = "http://127.0.0.1:%s/p%s.jpg"\n' "$port" "$i" >>"$curl_config"
done

python3 - "$work" "$list" "$curl_config" "$get" "$files" "$kib" <<'PY'
import os, shutil, statistics, subprocess, sys, time
work, listfile, curlcfg, get, files, kib = sys.argv[1:7]
files, kib = int(files), int(kib)

clients = [
    ("wget -i (serial)", lambda out: ["wget", "-q", "-i", listfile, "-P", out]),
    ("curl --parallel (16)", lambda out: ["curl", "-s", "--parallel", "--parallel-max", "16",
                                          "--remote-name-all", "--output-dir", out, "-K", curlcfg]),
    ("galvora-get -j 1 (serial)", lambda out: [get, "-q", "--no-blacklist", "-j", "1", "-i",
                                               listfile, "-o", out]),
    ("galvora-get -j 16", lambda out: [get, "-q", "--no-blacklist", "-j", "16", "-i", listfile,
                                       "-o", out]),
    ("galvora-get -j 0 (all at once)", lambda out: [get, "-q", "--no-blacklist", "-j", "0",
                                                    "-i", listfile, "-o", out]),
]

def once(command):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    subprocess.run(command(out), check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    got = len(os.listdir(out))
    if got != files:
        sys.exit(f"compare_get: {got} of {files} files arrived")
    return seconds

runs = 5
rows = []
for name, command in clients:
    once(command)  # warm up
    rows.append((name, statistics.median(once(command) for _ in range(runs))))
wget, curl = rows[0][1], rows[1][1]
mib = files * kib / 1024
print(f"{files} files of {kib} KiB over loopback (nginx); medians of {runs} runs, wall time")
for name, seconds in rows:
    print(f"{name:32s} {seconds * 1e3:8.0f} ms {mib / seconds:8.0f} MiB/s"
          f"   x{seconds / wget:5.2f} of wget   x{seconds / curl:5.2f} of curl")
PY
