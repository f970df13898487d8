#!/usr/bin/env bash
# How a node serves GET /fetch while clients that never read hold its
# descriptors: a node limited to DESCRIPTORS (default 1024) descriptors
# shares one 5 MiB file; ATTACKERS (default 700) clients each ask for it and
# never read; then one honest client fetches it every half second for
# SECONDS (default 20) and each outcome is counted: whole, 503, closed at
# once, or anything else (a 404 was what this used to give). A rescan
# (SIGHUP) during the attack shows whether the node's own work still finds
# descriptors. Runs itself inside scripts/isolated; bounded in count and time.
#   bench/stalled_readers.sh [ATTACKERS] [DESCRIPTORS] [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
    exec "$root/scripts/isolated" "$0" "$@"
fi
attackers="${1:-700}"
descriptors="${2:-1024}"
seconds="${3:-20}"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target selvix-node -j "$(nproc)" >/dev/null
work="$(mktemp -d /tmp/selvix-stalled-XXXXXX)"
node_pid=""
cleanup() {
    set +e
    [[ -n "$node_pid" ]] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/share" "$work/node"
head -c $((5 << 20)) /dev/urandom >"$work/share/big.mp3"
(ulimit -n "$descriptors" && exec "$root/build/cli/selvix-node" --share "$work/share" --node-dir "$work/node") \
    >"$work/out" 2>&1 &
node_pid=$!
for _ in $(seq 100); do grep -q "Listening on port" "$work/out" && break; sleep 0.1; done
port="$(sed -n 's/^Listening on port //p' "$work/out")"
token="$(grep 'big.mp3' "$work/node/allowedfiles" | cut -d: -f1)"
python3 - "$port" "$token" "$attackers" "$seconds" "$work/share/big.mp3" "$node_pid" "$work/share" "$work/out" <<'PY'
import os, signal, socket, sys, time
port, token, attackers, seconds = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
body = open(sys.argv[5], "rb").read()
node_pid, share, out = int(sys.argv[6]), sys.argv[7], sys.argv[8]
request = ("GET /fetch?fn=%s HTTP/1.0\r\n\r\n" % token).encode()

def fetch():
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    try:
        s.sendall(request)
        chunks = []
        while True:
            b = s.recv(1 << 20)
            if not b:
                break
            chunks.append(b)
    except OSError:
        return "closed"
    finally:
        s.close()
    data = b"".join(chunks)
    if not data:
        return "closed"
    status = data.split(b"\r\n", 1)[0].decode("latin-1")
    if status.startswith("HTTP/1.1 200") and data.endswith(body):
        return "whole"
    return status

held = []
start = time.monotonic()
for _ in range(attackers):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    try:
        s.connect(("127.0.0.1", port))
        s.sendall(request)
    except OSError:
        pass
    held.append(s)
print("%d stalled clients connected in %.1f s" % (attackers, time.monotonic() - start))

def descriptors():
    kinds = {}
    for fd in os.listdir("/proc/%d/fd" % node_pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (node_pid, fd))
        except OSError:
            continue
        kind = "sockets" if target.startswith("socket:") else "shared files" if target.startswith(share) else "other"
        kinds[kind] = kinds.get(kind, 0) + 1
    return ", ".join("%s %d" % kv for kv in sorted(kinds.items()))

print("node's descriptors at once:", descriptors())
time.sleep(1.5)
print("node's descriptors 1.5 s later:", descriptors())
open(os.path.join(share, "new.mp3"), "w").write("x")
os.kill(node_pid, signal.SIGHUP)
counts, first_whole = {}, None
while time.monotonic() - start < seconds:
    t = time.monotonic()
    outcome = fetch()
    counts[outcome] = counts.get(outcome, 0) + 1
    if outcome == "whole" and first_whole is None:
        first_whole = t - start
    time.sleep(max(0.0, 0.5 - (time.monotonic() - t)))
print("honest fetches during the attack:", ", ".join("%s %d" % kv for kv in sorted(counts.items())))
print("first whole fetch %.1f s after the attack began" % first_whole if first_whole is not None
      else "no whole fetch")
answers = {}
for s in held:
    s.setblocking(False)
    try:
        head = s.recv(12)
        key = head.decode("latin-1") if head else "closed"
    except BlockingIOError:
        key = "nothing yet"
    except OSError:
        key = "closed"
    answers[key] = answers.get(key, 0) + 1
    s.close()
print("what the stalled clients got:", ", ".join("%s %d" % kv for kv in sorted(answers.items())))
rescanned = "Rescanned: sharing 2 tracks" in open(out).read()
print("rescan during the attack:", "done" if rescanned else "FAILED")
PY
echo "the node's log, most frequent lines first:"
grep -v "openeing" "$work/node/svxshare.log" | cut -c1-120 | sort | uniq -c | sort -rn | head -6 || true
grep -c "Too many open files" "$work/node/svxshare.log" | sed 's/^/log lines with "Too many open files": /' || true
