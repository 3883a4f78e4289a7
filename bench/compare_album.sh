#!/usr/bin/env bash
# galvora-get --follow-pages against wget's recursion on a whole album: a thumbnail index on
# nginx on a loopback port that links PAGES photo pages of PICTURES pictures each. Both clients
# download every picture into an empty folder and must end with the same files (names and
# bytes); wall times are taken in rounds with the clients taking turns, and the ratios against
# wget come from this one run. Then the peak memory (GNU time) of both on an album of 1,000
# pages (BIG_PAGES).
#
#   bench/compare_album.sh [build-folder] [pages] [pictures-per-page] [KiB-per-picture] [rounds]
#   (default: build 200 20 8 3; GALVORA_BENCH_BIG_PAGES=1000)
#
# wget is told what reaches the same pictures: two levels deep (the photo pages, then their
# pictures), never above the album's folder, keeping .jpg files only, all in one folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pages=${2:-200}
per_page=${3:-20}
kib=${4:-8}
rounds=${5:-3}
big_pages=${GALVORA_BENCH_BIG_PAGES:-1000}
get="$build/src/app/galvora-get"
[ -x "$get" ] || { echo "compare_album: build $get first (cmake --build $build --target galvora-get)" >&2; exit 1; }
for tool in nginx wget curl python3; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
        { echo "compare_album: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "compare_album: GNU time is missing (scripts/install-deps)" >&2; exit 1; }
. bench/nginx-loopback.sh

# The site: /album/index.html links page_1 .. page_PAGES, /album/big.html page_1 .. page_BIG;
# each page shows its own pictures, /album/img/pN_K.jpg, each of its own bytes.
mkdir -p "$work/site/album/img" "$work/nginx/logs"
chmod a+rx "$work" "$work/site" "$work/site/album" "$work/site/album/img"
python3 - "$work/site/album" "$pages" "$big_pages" "$per_page" "$kib" <<'PY'
import os, sys
folder, pages, big, per_page, kib = sys.argv[1], *map(int, sys.argv[2:6])
for n in range(1, max(pages, big) + 1):
    imgs = "".join(f'<a href="img/p{n}_{k}.jpg"><img src="/album/img/p{n}_{k}.jpg" alt=""></a>\n'
                   for k in range(1, per_page + 1))
    with open(f"{folder}/page_{n}.html", "w") as page:
        page.write(f"<html><head><title>Photo {n}</title></head><body>\n{imgs}"
                   f'<a href="index.html">back</a></body></html>\n')
    for k in range(1, per_page + 1):
        with open(f"{folder}/img/p{n}_{k}.jpg", "wb") as picture:
            picture.write(os.urandom(kib * 1024))
for name, count in (("index.html", pages), ("big.html", big)):
    links = "".join(f'<li><a href="page_{n}.html">photo {n}</a></li>\n' for n in range(1, count + 1))
    with open(f"{folder}/{name}", "w") as index:
        index.write(f"<html><body><ul>\n{links}</ul></body></html>\n")
PY
start_nginx "$work" /album/index.html

python3 - "$work" "$get" "http://127.0.0.1:$port/album" "$pages" "$big_pages" "$per_page" "$kib" "$rounds" <<'PY'
import hashlib, os, shutil, statistics, subprocess, sys, time
work, get, album = sys.argv[1:4]
pages, big, per_page, kib, rounds = map(int, sys.argv[4:9])

def wget(index, count):
    return lambda out: ["wget", "-q", "-r", "-l", "2", "-np", "-nd", "-A", "jpg",
                        "-e", "robots=off", "-P", out, f"{album}/{index}"]

def galvora(index, count):
    return lambda out: [get, "-q", "--no-blacklist", "--follow-pages", "--max-pages",
                        str(count), "-o", out, f"{album}/{index}"]

def files(out):
    """Every file of the folder with a digest of its bytes."""
    got = {}
    for name in os.listdir(out):
        with open(os.path.join(out, name), "rb") as f:
            got[name] = hashlib.sha1(f.read()).hexdigest()
    return got

def once(command, expected, measure_memory=False):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    args = command(out)
    if measure_memory:
        args = ["/usr/bin/time", "-f", "%M", "-o", os.path.join(work, "peak")] + args
    start = time.perf_counter()
    # wget ends with 8 when an answer was an error (none is here); the files decide.
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    got = files(out)
    if len(got) != expected:
        sys.exit(f"compare_album: {args[0]}: {len(got)} of {expected} pictures arrived")
    peak = int(open(os.path.join(work, "peak")).read().split()[-1]) if measure_memory else 0
    return seconds, got, peak

clients = [("wget -r -l 2 -np -A jpg", wget), ("galvora-get --follow-pages", galvora)]
expected = pages * per_page
sets = {}
times = {name: [] for name, _ in clients}
for name, make in clients:
    once(make("index.html", pages), expected)  # warm up
for _ in range(rounds):
    for name, make in clients:
        seconds, got, _ = once(make("index.html", pages), expected)
        times[name].append(seconds)
        sets[name] = got
names = [name for name, _ in clients]
same = sets[names[0]] == sets[names[1]]
print(f"an index of {pages} photo pages x {per_page} pictures of {kib} KiB, nginx on loopback; "
      f"{rounds} round(s), medians, wall time")
wget_times = times[names[0]]
for name in names:
    ratios = [t / w for t, w in zip(times[name], wget_times)]
    print(f"{name:30s} {statistics.median(times[name]):8.2f} s   x{statistics.median(ratios):6.3f}"
          f" of wget (rounds x{min(ratios):.3f}..x{max(ratios):.3f})")
print(f"the same {len(sets[names[0]])} pictures (names and bytes): {'yes' if same else 'NO'}")

big_expected = big * per_page
peaks = {}
for name, make in clients:
    seconds, got, peak = once(make("big.html", big), big_expected, measure_memory=True)
    peaks[name] = (seconds, peak, got)
same_big = peaks[names[0]][2] == peaks[names[1]][2]
print(f"an index of {big} photo pages ({big_expected} pictures), one run each, GNU time")
for name in names:
    seconds, peak, _ = peaks[name]
    print(f"{name:30s} {seconds:8.2f} s   x{seconds / peaks[names[0]][0]:6.3f} of wget   "
          f"peak {peak / 1024:7.1f} MiB   x{peak / peaks[names[0]][1]:6.2f} of wget")
print(f"the same {big_expected} pictures: {'yes' if same_big else 'NO'}")
if not (same and same_big):
    sys.exit(1)
PY
