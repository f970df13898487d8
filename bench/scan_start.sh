#!/usr/bin/env bash
# Start-up of selvix-node over a large folder against a bare `find` of it:
# a first start (every tag read), a warm restart with nothing changed, and a
# restart after 1% of the files changed. Times until the list is up to date
# ("Listening on port" at a first start; "Scanned:" at a restart, which
# listens at once on its last list and scans behind it), best and worst of
# ROUNDS, the restarts' time to listen, and the node's peak resident size.
#   bench/scan_start.sh [FILES] [ROUNDS]      (default 100000 3)
# Runs itself inside scripts/isolated; expects build/cli/selvix-node.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
    exec "$root/scripts/isolated" "$0" "$@"
fi
files="${1:-100000}" rounds="${2:-3}"
source "$root/bench/music_tree_common.sh"
make_music_tree "$work/share" "$files"

now() { date +%s.%N; }
# Seconds from launch to the list being up to date; leaves the node stopped.
# A restart's time to listen goes to $work/listen.
start_node() {
    local out="$work/out" t0 done_line="Listening on port"
    [[ -e "$work/node/allowedfiles" ]] && done_line="Scanned: "
    t0="$(now)"
    "$node_bin" --share "$work/share" --node-dir "$work/node" >"$out" 2>&1 &
    node_pid=$!
    local waited=0 listened=""
    until grep -q "$done_line" "$out" 2>/dev/null; do
        if [[ "$done_line" == "Scanned: " && -z "$listened" ]] && grep -q "Listening on port" "$out" 2>/dev/null; then
            listened="$(now)"
            echo "$t0 $listened" | awk '{printf " %.3f", $2 - $1}' >>"$work/listen"
        fi
        # Bounded: a node that does not come up within 2 minutes fails the run.
        if ((++waited > 24000)) || ! kill -0 "$node_pid" 2>/dev/null; then
            echo "node did not start:" >&2
            cat "$out" >&2
            exit 1
        fi
        sleep 0.005
    done
    local t1
    t1="$(now)"
    # Listening and the scan's end came within one poll of each other.
    if [[ "$done_line" == "Scanned: " && -z "$listened" ]]; then
        echo "$t0 $t1" | awk '{printf " %.3f", $2 - $1}' >>"$work/listen"
    fi
    awk '/VmHWM/ {print $2}' "/proc/$node_pid/status" >"$work/rss"
    kill -TERM "$node_pid"
    wait "$node_pid" || true
    node_pid=""
    echo "$t0 $t1" | awk '{printf "%.3f", $2 - $1}'
}
find_time() {
    local t0 t1
    t0="$(now)"
    find "$work/share" -type f >/dev/null
    t1="$(now)"
    echo "$t0 $t1" | awk '{printf "%.3f", $2 - $1}'
}
stats() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR]=$1} END {printf "best %.3f s, worst %.3f s", v[1], v[NR]}'; }
best() { tr ' ' '\n' | grep . | sort -n | head -1; }

find_times="" first_times="" warm_times="" changed_times="" rss=""
for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/node"
    find_times+=" $(find_time)"
    first_times+=" $(start_node)"
    find_times+=" $(find_time)"
    warm_times+=" $(start_node)"
    rss+=" $(cat "$work/rss")"
    # 1% of the files change (size and time).
    find "$work/share" -type f | awk -v r="$r" 'NR % 100 == r' | while read -r f; do printf 'x' >>"$f"; done
    find_times+=" $(find_time)"
    changed_times+=" $(start_node)"
done
fb="$(echo "$find_times" | best)"
echo "$files files, $rounds rounds"
echo "bare find            : $(echo "$find_times" | stats)"
echo "first start (tags)   : $(echo "$first_times" | stats)  best/find $(echo "$(echo "$first_times" | best) $fb" | awk '{printf "%.2f", $1/$2}')x"
echo "warm restart         : $(echo "$warm_times" | stats)  best/find $(echo "$(echo "$warm_times" | best) $fb" | awk '{printf "%.2f", $1/$2}')x"
echo "restart, 1% changed  : $(echo "$changed_times" | stats)  best/find $(echo "$(echo "$changed_times" | best) $fb" | awk '{printf "%.2f", $1/$2}')x"
echo "restarts, listening  : $(cat "$work/listen" 2>/dev/null | stats)"
echo "peak resident (warm) : $(echo "$rss" | tr ' ' '\n' | grep . | sort -n | tail -1) KiB"
