#!/usr/bin/env bash
# Browse requests per second over 500-item pages, side by side with
# minidlna (Debian's, installed here when missing: never a dependency of the
# node), on the same 10,000-file tree, in one go on this machine: both
# servers index the tree, then the same client asks each for pages of its
# "all tracks" container at random starts for the same time. Goal: ours at
# least 1.0x minidlna's. Puts itself inside scripts/isolated.
#   bench/dlna_vs_minidlna.sh [BUILD_DIR] [SECONDS] [CLIENTS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-10}"
clients="${3:-4}"
# shellcheck source=minidlna_common.sh
source "$root/bench/minidlna_common.sh"
minidlnad="$(minidlna_bin "$build")"
if [[ "${SELVIX_ISOLATED:-}" != 1 ]]; then
    minidlna_fetch "$build"
    exec "$root/scripts/isolated" "$0" "$@"
fi
# shellcheck source=../scripts/lib/background-work.sh
source "$root/scripts/lib/background-work.sh"

# 10,000 tagged WAV files without samples: both servers read their tags,
# and nothing of a Browse reads a file.
/usr/bin/python3 - "$work/tree" <<'PY'
import os, struct, sys, wave
root = sys.argv[1]
def info(title, artist, album):
    def sub(tag, text):
        data = text.encode() + b"\0"
        return tag + struct.pack("<I", len(data) + len(data) % 2) + data + b"\0" * (len(data) % 2)
    body = b"INFO" + sub(b"INAM", title) + sub(b"IART", artist) + sub(b"IPRD", album)
    return b"LIST" + struct.pack("<I", len(body)) + body
for i in range(10000):
    folder = os.path.join(root, "artist%03d" % (i // 100), "album%d" % (i // 10 % 10))
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "%05d.wav" % i)
    with wave.open(path, "wb") as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000); w.writeframes(b"\0\0" * 8)
    data = open(path, "rb").read() + info("Track %d" % i, "Artist %d" % (i // 100), "Album %d" % (i // 10))
    open(path, "wb").write(data[:4] + struct.pack("<I", len(data) - 8) + data[8:])
PY

# minidlna, on loopback only.
minidlna_config "$work/minidlna" "$work/tree" 8200
"$minidlnad" -f "$work/minidlna/minidlna.conf" -P "$work/minidlna.pid" -d > "$work/minidlna.out" 2>&1 &
pids+=($!)

# Ours, alone (no peers), its own list shown as "All nodes" > "All tracks".
mkdir -p "$work/home"
printf '[SelvixShare]\nfriendlyname=Bench\n' > "$work/home/selvix.ini"
"$build/cli/selvix-node" --share "$work/tree" --node-dir "$work/home" --no-web > "$work/home.out" 2>&1 &
pids+=($!)

status=0
/usr/bin/python3 - "$seconds" "$clients" "$root/bench" <<'PY' || status=$?
import random, sys, threading, time
seconds, clients = float(sys.argv[1]), int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
from upnp_browse import browse, total

servers = {"selvix": (9200, "/control/ContentDirectory", "Nself/t"),
           "minidlna": (8200, "/ctl/ContentDir", "1$4")}
for name, (port, path, oid) in servers.items():
    deadline, n = time.time() + 300, -1
    while time.time() < deadline:
        try:
            n = total(browse(port, path, oid, 0, 1))
        except OSError:
            n = -1
        if n == 10000:
            break
        time.sleep(0.5)
    if n != 10000:
        sys.exit("%s did not show 10,000 tracks (%d)" % (name, n))

rates = {}
for name, (port, path, oid) in servers.items():
    count, stop = [0] * clients, time.time() + seconds
    def run(k):
        rnd = random.Random(k)
        while time.time() < stop:
            answer = browse(port, path, oid, rnd.randrange(0, 9500))
            if "<NumberReturned>500</NumberReturned>" in answer:
                count[k] += 1
    threads = [threading.Thread(target=run, args=(k,)) for k in range(clients)]
    for t in threads: t.start()
    for t in threads: t.join()
    rates[name] = sum(count) / seconds
    print("%-9s %7.1f Browse/s (500 items a page, %d clients, %.0f s)" % (name, rates[name], clients, seconds))
print("ours / minidlna: %.2fx (goal: at least 1.0x)" % (rates["selvix"] / rates["minidlna"]))
PY
if ((status)); then tail -n 5 "$work/home.out" "$work/minidlna.out" >&2; fi
exit $status
