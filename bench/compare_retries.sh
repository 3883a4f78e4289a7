#!/usr/bin/env bash
# galvora-get against wget on a busy server: a loopback server that answers every tenth request
# with "503 Service Unavailable" and a Retry-After, and serves the picture otherwise. Both
# clients download the whole list into an empty folder and must end with every picture; wall
# times are medians of a few runs, and the ratios against wget come from this one run.
#
#   bench/compare_retries.sh [build-folder] [pictures] [retry-after-seconds] [runs]
#   (default: build 2000 1 3)
#
# wget does not read Retry-After; it waits 1..N s between the tries of one address
# (--waitretry), so it is given --waitretry equal to the server's Retry-After, and asked to
# treat 503 as worth another try (--retry-on-http-error). Both get five tries.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
pictures=${2:-2000}
retry_after=${3:-1}
runs=${4:-3}
# GALVORA_BENCH_EVERY=N refuses every N-th request instead (0: none, the same run without
# refusals for comparison).
every=${GALVORA_BENCH_EVERY:-10}
get="$build/src/app/galvora-get"
[ -x "$get" ] || { echo "compare_retries: build $get first (cmake --build $build --target galvora-get)" >&2; exit 1; }
for tool in wget python3; do
    command -v "$tool" >/dev/null || { echo "compare_retries: $tool is missing (scripts/install-deps)" >&2; exit 1; }
done

work=$(mktemp -d)
server_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# The server: HTTP/1.1 with connections kept open, one thread per connection, 8 KiB a picture.
cat >"$work/server.py" <<'PY'
import http.server, itertools, sys, threading
retry_after = sys.argv[1]
every = int(sys.argv[2])
body = bytes(range(256)) * 32
counter = itertools.count(1)
lock = threading.Lock()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Head and body go out in two writes; without this the second waits for a delayed ACK.
    disable_nagle_algorithm = True
    def do_GET(self):
        with lock:
            n = next(counter)
        if every and n % every == 0:
            self.send_response(503)
            self.send_header("Retry-After", retry_after)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT")
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128
server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/server.py" "$retry_after" "$every" >"$work/port" &
server_pid=$!
for _ in $(seq 50); do
    [ -s "$work/port" ] && break
    sleep 0.1
done
port=$(cat "$work/port")

list="$work/list.txt"
for i in $(seq 1 "$pictures"); do
    echo "http://127.0.0.1:$port/p$i.jpg"
done >"$list"

python3 - "$work" "$list" "$get" "$pictures" "$retry_after" "$runs" "$every" <<'PY'
import os, shutil, statistics, subprocess, sys, time
work, listfile, get, pictures, retry_after, runs, every = sys.argv[1:8]
pictures, runs, every = int(pictures), int(runs), int(every)
env = dict(os.environ)
env.pop("GALVORA_RETRY_FIRST_WAIT_MS", None)

clients = [
    ("wget -i (serial)", lambda out: ["wget", "-q", "-t", "5", "--waitretry", retry_after,
                                      "--retry-on-http-error=503", "-i", listfile, "-P", out]),
    ("galvora-get -j 1 (serial)", lambda out: [get, "-q", "--no-blacklist", "--tries", "5",
                                               "-j", "1", "-i", listfile, "-o", out]),
    ("galvora-get (default -j 16)", lambda out: [get, "-q", "--no-blacklist", "--tries", "5",
                                                 "-i", listfile, "-o", out]),
]

def once(command):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    start = time.perf_counter()
    subprocess.run(command(out), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    seconds = time.perf_counter() - start
    got = len([n for n in os.listdir(out) if not n.endswith(".log")])
    if got != pictures:
        sys.exit(f"compare_retries: {command(out)[0]}: {got} of {pictures} pictures arrived")
    return seconds

# Rounds with the clients taking turns, so that a busy moment of the machine falls on all of
# them alike; the table gives each client's median and the range of its rounds' ratios.
times = {name: [] for name, _ in clients}
for _ in range(runs):
    for name, command in clients:
        times[name].append(once(command))
wget = times[clients[0][0]]
rate = f"every {every}th request" if every else "no request"
print(f"{pictures} pictures of 8 KiB over loopback, {rate} answered 503 with "
      f"Retry-After: {retry_after}; {runs} round(s), medians, wall time")
for name, _ in clients:
    ratios = [t / w for t, w in zip(times[name], wget)]
    print(f"{name:30s} {statistics.median(times[name]):8.2f} s   x{statistics.median(ratios):6.3f}"
          f" of wget (rounds x{min(ratios):.3f}..x{max(ratios):.3f})")
PY
