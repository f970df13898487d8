#!/usr/bin/env bash
# How long a node that starts takes to be listed by every other node of its
# segment: N nodes, each in its own namespace on one bridge (built by
# tests/integration/netns-hosts.sh). N-1 nodes start and settle; then the
# last one starts, and the time until all the others list it in GET /nodes
# is measured. The last node is stopped (it says so, and leaves every list)
# and started again, ROUNDS times.
#
#   bench/discovery_latency.sh [NODE_BINARY] [COUNTS] [ROUNDS]
#   bench/discovery_latency.sh build/cli/selvix-node "3 8" 5
#
# Runs itself inside scripts/isolated (needs root); nothing leaves the machine.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
    exec "$root/scripts/isolated" "$0" "$@"
fi

node_bin="$(readlink -f "${1:-$root/build/cli/selvix-node}")"
counts="${2:-3 8}"
rounds="${3:-5}"
[[ -x "$node_bin" ]] || { echo "no node binary at $node_bin" >&2; exit 2; }

work="$(mktemp -d)"
world=""
node_pids=()

cleanup() {
    set +e
    for pid in "${node_pids[@]}"; do kill "$pid" 2>/dev/null; done
    [[ -n "$world" ]] && kill "$world" 2>/dev/null && wait "$world" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }

# in NS CMD...: runs CMD in host namespace NS of the current world.
in_ns() {
    local ns=$1
    shift
    nsenter --net=/proc/$world/ns/net --mount=/proc/$world/ns/mnt ip netns exec "$ns" "$@"
}

start_node() {
    local i=$1
    mkdir -p "$work/n$i/share" "$work/n$i/home"
    # A simple command, not a function, so that $! becomes the node itself
    # (each program execs the next) and SIGTERM reaches it.
    nsenter --net=/proc/$world/ns/net --mount=/proc/$world/ns/mnt ip netns exec "h$i" \
        setpriv --pdeathsig KILL "$node_bin" --share "$work/n$i/share" --node-dir "$work/n$i/home" \
        >"$work/n$i/out" 2>&1 &
    node_pids[$i]=$!
    for _ in $(seq 100); do
        grep -q "Listening on port" "$work/n$i/out" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "node h$i did not start" >&2
    return 1
}

stop_node() {
    local i=$1
    kill -TERM "${node_pids[$i]}"
    wait "${node_pids[$i]}" 2>/dev/null || true
    unset "node_pids[$i]"
}

# True when every host in 1..n other than `who` lists `who` (or, with
# who=0, every other host of 1..n).
all_list() {
    local n=$1 who=$2 i j lists
    for ((i = 1; i <= n; i++)); do
        [[ $i == "$who" ]] && continue
        lists="$(in_ns rt curl -s -m 1 "http://10.99.0.$i:9005/nodes" || true)"
        if [[ $who == 0 ]]; then
            for ((j = 1; j <= n; j++)); do
                [[ $j == "$i" ]] && continue
                [[ "$lists" == *"10.99.0.$j:9005:"* ]] || return 1
            done
        else
            [[ "$lists" == *"10.99.0.$who:9005:"* ]] || return 1
        fi
    done
}

# True when no host in 1..n other than `who` lists `who`.
none_list() {
    local n=$1 who=$2 i
    for ((i = 1; i <= n; i++)); do
        [[ $i == "$who" ]] && continue
        [[ "$(in_ns rt curl -s -m 1 "http://10.99.0.$i:9005/nodes" || true)" == *"10.99.0.$who:9005:"* ]] && return 1
    done
    return 0
}

# wait_until TIMEOUT CMD...: polls CMD every 50 ms.
wait_until() {
    local deadline
    deadline=$(echo "$(now) + $1" | bc)
    shift
    until "$@"; do
        (($(echo "$(now) > $deadline" | bc))) && return 1
        sleep 0.05
    done
}

for n in $counts; do
    "$root/tests/integration/netns-hosts.sh" "$n" 0 >"$work/world.out" &
    world=$!
    for _ in $(seq 100); do grep -q READY "$work/world.out" && break; sleep 0.05; done

    for ((i = 1; i < n; i++)); do start_node "$i"; done
    wait_until 30 all_list $((n - 1)) 0 || { echo "$((n - 1)) nodes did not settle" >&2; exit 1; }

    times=()
    for ((r = 1; r <= rounds; r++)); do
        t0=$(now)
        start_node "$n"
        if wait_until 30 all_list "$n" "$n"; then
            times+=("$(printf "%.2f" "$(echo "$(now) - $t0" | bc)")")
        else
            times+=("timeout")
        fi
        stop_node "$n"
        # Its leaving datagram takes it off every list; wait for that.
        wait_until 10 none_list "$n" "$n" || echo "h$n still listed after it stopped" >&2
    done
    sorted="$(printf '%s\n' "${times[@]}" | sort -g | tr '\n' ' ')"
    printf '%d nodes: new node listed by all others after (s, sorted): %s\n' "$n" "$sorted"

    for pid in "${node_pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${node_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    node_pids=()
    kill "$world"
    wait "$world" 2>/dev/null || true
    world=""
done
