#!/usr/bin/env bash
# How often a node with nothing to do wakes: one node sharing FILES tracks
# (default 50000, of a generated tree), alone on its network, its folders
# watched with inotify. Once its first scan is over and it has settled
# (SETTLE_S, default 10), the context switches of all its threads are
# counted over SECONDS (default 60) and given as wake-ups a second, with
# the threads that made them. A NAS that sleeps its disks must be let to.
#
#   bench/idle_wakeups.sh [FILES] [SECONDS] [NODE_BINARY]
#
# Runs itself inside scripts/isolated (the node's own datagrams every 5 s
# are all the traffic it sees).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
    exec "$root/scripts/isolated" "$0" "$@"
fi
files="${1:-50000}" seconds="${2:-60}"
source "$root/bench/music_tree_common.sh"
[[ -n "${3:-}" ]] && node_bin="$(readlink -f "$3")"
settle="${SETTLE_S:-10}"
make_music_tree "$work/share" "$files"

"$node_bin" --share "$work/share" --node-dir "$work/node" >"$work/out" 2>&1 &
node_pid=$!
# Bounded: a first scan of the tree within 10 minutes.
for ((i = 0; i < 6000; i++)); do
    grep -q "Listening on port" "$work/out" 2>/dev/null && break
    kill -0 "$node_pid" 2>/dev/null || { cat "$work/out" >&2; exit 1; }
    sleep 0.1
done
grep -q "Listening on port" "$work/out" || { echo "the node did not start" >&2; exit 1; }
sleep "$settle"

# "tid name switches", one line per thread
switches() {
    local t
    for t in /proc/"$node_pid"/task/*; do
        printf '%s %s %s\n' "${t##*/}" "$(tr ' ' '_' <"$t/comm" 2>/dev/null)" \
            "$(awk '/ctxt_switches/ {n += $2} END {print n + 0}' "$t/status" 2>/dev/null)"
    done
}
switches >"$work/before"
sleep "$seconds"
switches >"$work/after"

echo "$(grep -m1 'Sharing' "$work/out")"
awk -v s="$seconds" -v tracks="$files" '
    NR == FNR { before[$1] = $3; next }
    { d = $3 - before[$1]; total += d; byName[$2] += d; count[$2]++ }
    END {
        printf "idle node, %d tracks, inotify on: %d wake-ups in %d s over %d threads, %.2f a second\n",
               tracks, total, s, FNR, total / s
        for (n in byName) if (byName[n] > 0) printf "    %-18s %6d  (%d threads)\n", n, byName[n], count[n]
    }' "$work/before" "$work/after"
grep -q "Not watching" "$work/out" && grep "Not watching" "$work/out"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
