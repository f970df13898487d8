#!/usr/bin/env bash
# The cost of meeting peers on a simulated LAN: N nodes, each in its own
# network namespace on one bridge (tests/integration/netns-hosts.sh), all
# started at once; an observer in the router namespace reads each node's
# GET /nodes. Reports
#   - how long the N processes took to be listening;
#   - the time until every node lists every other (from the last start);
#   - the CPU seconds of all nodes (and their child processes) until then,
#     and per thread kind (the node names its threads);
#   - the CPU of all nodes at rest over REST_S seconds (default 30), from
#     REST_DELAY_S (default 10) after they settled, with their context switches;
#   - the resident memory of all nodes at rest;
#   - the time until a late joiner (host N+1) is listed by all N.
# With the load average of the machine next to the figures.
#
#   bench/lan_scale.sh N [NODE_BINARY] [NODE_ARGS...]
#   bench/lan_scale.sh 100
#   bench/lan_scale.sh 100 /work/base/build/cli/selvix-node --no-web
#
# The neighbour (ARP) table is one for the whole kernel, and its default
# limit (gc_thresh3, 1,024 entries) overflows above about 30 hosts, after
# which the simulation, not the node, drops packets. The thresholds are not
# writable from a namespace other than the machine's own, and this script
# changes nothing outside its namespaces; so it gives every host a permanent
# neighbour entry for every other host (and the router) instead: such
# entries are exempt from that limit and no ARP is sent at all. The kernel's
# count of table overflows is printed before and after, to show none
# happened. N is at most 252 (one /24).
#
# Runs itself inside scripts/isolated (needs root); nothing leaves the machine.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
    exec "$root/scripts/isolated" "$0" "$@"
fi

n="${1:?usage: lan_scale.sh N [NODE_BINARY] [NODE_ARGS...]}"
node_bin="$(readlink -f "${2:-$root/build/cli/selvix-node}")"
shift $(($# >= 2 ? 2 : 1))
[[ -x "$node_bin" ]] || { echo "no node binary at $node_bin" >&2; exit 2; }
if ! [[ "$n" =~ ^[0-9]+$ ]] || ((n < 2 || n > 252)); then
    echo "N must be 2 to 252 (the hosts share one /24)" >&2
    exit 2
fi

work="$(mktemp -d)"
world=""
cleanup() {
    set +e
    [[ -n "$world" ]] && kill "$world" 2>/dev/null && wait "$world" 2>/dev/null
    if [[ -n "${KEEP_WORK:-}" ]]; then rm -rf "$KEEP_WORK"; mv "$work" "$KEEP_WORK"; else rm -rf "$work"; fi
}
trap cleanup EXIT

hosts=$((n + 1))  # the last one is the late joiner
"$root/tests/integration/netns-hosts.sh" "$hosts" 0 >"$work/world.out" &
world=$!
for _ in $(seq 600); do grep -q READY "$work/world.out" 2>/dev/null && break; sleep 0.05; done
grep -q READY "$work/world.out" || { echo "the simulated LAN did not come up" >&2; exit 1; }

in_world() { nsenter --net=/proc/$world/ns/net --mount=/proc/$world/ns/mnt "$@"; }

# Permanent neighbour entries: every host and the router know every MAC.
declare -A mac
for ((i = 1; i <= hosts; i++)); do
    mac[$i]="$(in_world ip -n "h$i" -o link show eth0 | grep -o 'link/ether [0-9a-f:]*' | cut -d' ' -f2)"
done
rtmac="$(in_world ip -n rt -o link show eth0 | grep -o 'link/ether [0-9a-f:]*' | cut -d' ' -f2)"
for ((i = 1; i <= hosts; i++)); do
    {
        for ((j = 1; j <= hosts; j++)); do
            ((j == i)) || echo "neigh replace 10.99.0.$j lladdr ${mac[$j]} dev eth0 nud permanent"
        done
        echo "neigh replace 10.99.0.254 lladdr $rtmac dev eth0 nud permanent"
    } >"$work/neigh"
    in_world ip -n "h$i" -batch "$work/neigh"
done
for ((j = 1; j <= hosts; j++)); do echo "neigh replace 10.99.0.$j lladdr ${mac[$j]} dev eth0 nud permanent"; done >"$work/neigh"
in_world ip -n rt -batch "$work/neigh"

for ((i = 1; i <= hosts; i++)); do mkdir -p "$work/n$i/share" "$work/n$i/home"; done

cat >"$work/observer.py" <<'EOF'
import collections, http.client, os, subprocess, sys, threading, time
from concurrent.futures import ThreadPoolExecutor

n, node_bin, work = int(sys.argv[1]), sys.argv[2], sys.argv[3]
node_args = sys.argv[4:]
rest_delay = float(os.environ.get("REST_DELAY_S", "10"))
rest_s = float(os.environ.get("REST_S", "30"))
settle_limit = float(os.environ.get("SETTLE_LIMIT_S", "120"))

def load():
    return open("/proc/loadavg").read().split()[0]

def table_fulls():
    # The kernel's count of neighbour table overflows (one table for all namespaces).
    out = subprocess.run(["ip", "-s", "ntable", "show", "name", "arp_cache"], capture_output=True, text=True).stdout
    words = out.split()
    return int(words[words.index("table_fulls") + 1]) if "table_fulls" in words else -1

def spawn(i):
    out = open(f"{work}/n{i}/out", "w")
    return subprocess.Popen(
        ["ip", "netns", "exec", f"h{i}", "setpriv", "--pdeathsig", "KILL", node_bin,
         "--share", f"{work}/n{i}/share", "--node-dir", f"{work}/n{i}/home", *node_args],
        stdout=out, stderr=subprocess.STDOUT)

def children_of(pids):
    # Every descendant of the nodes (the tag reader) counts as theirs.
    parent = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                f = open(f"/proc/{d}/stat").read()
                parent[int(d)] = int(f[f.rfind(")") + 2:].split()[1])
            except OSError:
                pass
    found, frontier = set(pids), set(pids)
    while frontier:
        frontier = {p for p, pp in parent.items() if pp in frontier and p not in found}
        found |= frontier
    return found

def threads(pids):
    # (kind, CPU seconds, context switches) per thread of every process, the
    # CPU from the scheduler's own count in nanoseconds (ticks per thread
    # would lose up to a tick on each of thousands of threads).
    rows = []
    for pid in children_of(pids):
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                s = open(f"/proc/{pid}/task/{tid}/stat").read()
                comm = s[s.find("(") + 1:s.rfind(")")]
                run_ns = int(open(f"/proc/{pid}/task/{tid}/schedstat").read().split()[0])
                st = open(f"/proc/{pid}/task/{tid}/status").read()
                cs = sum(int(l.split()[1]) for l in st.split("\n") if "ctxt_switches:" in l)
                if pid not in pids:
                    comm = "child process"
                elif int(tid) == pid:
                    comm = "main"
                rows.append((comm, run_ns / 1e9, cs))
            except (OSError, ValueError, IndexError):
                pass
    return rows

def by_kind(rows):
    kinds = collections.defaultdict(lambda: [0, 0, 0])
    for comm, ticks, cs in rows:
        k = kinds[comm]
        k[0] += ticks; k[1] += cs; k[2] += 1
    return kinds

def rss_kb(pids, field="VmRSS:"):
    total = []
    for pid in children_of(pids):
        try:
            for l in open(f"/proc/{pid}/status"):
                if l.startswith(field):
                    total.append(int(l.split()[1]))
        except OSError:
            pass
    return total

def tcp_opens(pids):
    # Connections the nodes opened (active) and accepted (passive), read
    # through each node's own namespace.
    active = passive = 0
    for pid in pids:
        try:
            lines = [l.split() for l in open(f"/proc/{pid}/net/snmp") if l.startswith("Tcp:")]
            row = dict(zip(lines[0][1:], lines[1][1:]))
            active += int(row["ActiveOpens"])
            passive += int(row["PassiveOpens"])
        except (OSError, IndexError, KeyError):
            pass
    return active, passive

def addr(i):
    return f"10.99.0.{i}"

def get_nodes(i):
    try:
        c = http.client.HTTPConnection(addr(i), 9005, timeout=1.5)
        c.request("GET", "/nodes")
        body = c.getresponse().read().decode("latin-1")
        c.close()
        return body
    except Exception:
        return None

def lists(body, who):
    return body is not None and all(f"{addr(j)}:9005:" in body for j in who)

pool = ThreadPoolExecutor(max_workers=12)

def wait_until_listed(targets, wanted_of, limit):
    # Polls the nodes in `targets` until each lists all of wanted_of(i);
    # returns the time each first did (None: never within `limit`).
    start = time.monotonic()
    done = {}
    pending = set(targets)
    while pending and time.monotonic() - start < limit:
        round_start = time.monotonic()
        bodies = dict(zip(sorted(pending), pool.map(get_nodes, sorted(pending))))
        now = time.monotonic()
        for i, b in bodies.items():
            if lists(b, wanted_of(i)):
                done[i] = now
                pending.discard(i)
        time.sleep(max(0.0, 0.1 - (time.monotonic() - round_start)))
    return done, pending

print(f"{n} nodes: {node_bin} {' '.join(node_args)}")
print(f"load average at start: {load()}; neighbour table overflows so far: {table_fulls()}")
fulls0 = table_fulls()

# PERF_OUT=FILE: a system-wide profile of the time until all list all (perf report --sort comm,sym -i FILE).
perf = None
if os.environ.get("PERF_OUT"):
    perf = subprocess.Popen(["perf", "record", "-q", "-a", "-g", "-F", "499", "-o", os.environ["PERF_OUT"]],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)

t0 = time.monotonic()
procs = [spawn(i) for i in range(1, n + 1)]
t_spawned = time.monotonic()
pids = [p.pid for p in procs]

def listening(i):
    try:
        return "Listening on port" in open(f"{work}/n{i}/out").read()
    except OSError:
        return False

waiting = set(range(1, n + 1))
while waiting and time.monotonic() - t0 < 60:
    waiting = {i for i in waiting if not listening(i)}
    time.sleep(0.02)
t_listening = time.monotonic()
print(f"launching: all {n} spawned in {t_spawned - t0:.2f} s, all listening after {t_listening - t0:.2f} s"
      + (f" ({len(waiting)} never)" if waiting else ""))

everyone = range(1, n + 1)
done, pending = wait_until_listed(everyone, lambda i: [j for j in everyone if j != i], settle_limit)
t_settled = time.monotonic()
rows_settled = threads(pids)
if perf:
    perf.send_signal(2)
    perf.wait()
cpu_settled = sum(r[1] for r in rows_settled)
if pending:
    print(f"NOT SETTLED: {len(pending)} nodes did not list all within {settle_limit:.0f} s")
else:
    print(f"all list all: {t_settled - t_spawned:.2f} s after the last start "
          f"({t_settled - t0:.2f} s after the first); load average {load()}")
opens = tcp_opens(pids)
print(f"CPU of all nodes until then: {cpu_settled:.2f} s; connections opened {opens[0]} "
      f"({opens[0] / n:.0f} a node; the observer's are not among them), accepted {opens[1]}")
print("  per thread kind (CPU s, context switches, threads):")
for kind, (ticks, cs, count) in sorted(by_kind(rows_settled).items(), key=lambda kv: -kv[1][0]):
    print(f"    {kind:18s} {ticks:7.2f} {cs:9d} {count:6d}")

time.sleep(rest_delay)
rows_a = threads(pids)
time.sleep(rest_s)
rows_b = threads(pids)
cpu_rest = sum(r[1] for r in rows_b) - sum(r[1] for r in rows_a)
cs_rest = sum(r[2] for r in rows_b) - sum(r[2] for r in rows_a)
print(f"at rest over {rest_s:.0f} s: {cpu_rest / rest_s:.3f} of a core for all {n} "
      f"({cs_rest / rest_s / n:.1f} context switches a second per node); load average {load()}")
ka, kb = by_kind(rows_a), by_kind(rows_b)
for kind in sorted(kb, key=lambda k: -(kb[k][0] - ka.get(k, [0, 0, 0])[0])):
    d = kb[kind][0] - ka.get(kind, [0, 0, 0])[0]
    dc = kb[kind][1] - ka.get(kind, [0, 0, 0])[1]
    if d or dc:
        print(f"    {kind:18s} {d:7.3f} s {dc:9d} switches")
rss = rss_kb(pids)
anon = rss_kb(pids, "RssAnon:")
print(f"resident memory at rest: {sum(rss) / 1024:.0f} MB in all, {sum(rss) / 1024 / n:.1f} MB a node "
      f"(largest process {max(rss) / 1024:.1f} MB); of it the nodes' own (anonymous) "
      f"{sum(anon) / 1024 / n:.1f} MB a node, the rest program and library pages the nodes share")
threads_now = len(threads(pids))
print(f"threads of all nodes: {threads_now} ({threads_now / n:.1f} a node)")

# The late joiner: host n+1, until all n list it.
late = n + 1
t_late = time.monotonic()
procs.append(spawn(late))
ldone, lpending = wait_until_listed(everyone, lambda i: [late], 30)
if lpending:
    print(f"late joiner: NOT listed by {len(lpending)} of {n} within 30 s")
else:
    print(f"late joiner listed by all {n}: {max(ldone.values()) - t_late:.2f} s after its start; load average {load()}")

print(f"neighbour table overflows during the run: {table_fulls() - fulls0}")
for p in procs:
    p.terminate()
deadline = time.monotonic() + 15
for p in procs:
    try:
        p.wait(timeout=max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
EOF

in_world ip netns exec rt /usr/bin/python3 "$work/observer.py" "$n" "$node_bin" "$work" "$@"
