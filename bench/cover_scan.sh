#!/usr/bin/env bash
# The cost of reading track numbers, lengths and covers at a node's first
# start: FILES tagged MP3s, each with an embedded 512 px cover (one picture
# per album of 100 tracks), against the same tree of plain files without
# tags or covers, as today's library was. Times from launch until the list
# is published ("Sharing"), best of ROUNDS; then warm restarts of the
# tagged tree (time to listen, and to the end of the rescan), the thumbnails
# made and the node's peak resident size. With BASELINE_BIN set to a
# selvix-node of before covers (a build of commit 703da3d), its first start over the
# same tagged tree is timed too: today's scan of that library.
#   [BASELINE_BIN=...] bench/cover_scan.sh [FILES] [ROUNDS]      (default 100000 3)
# With BASELINE_BIN, the processor time of both (node and tag readers, to
# the list published) is given too: the figure least moved by other load.
# Runs itself inside scripts/isolated; expects build/cli/selvix-node.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
    exec "$root/scripts/isolated" "$0" "$@"
fi
files="${1:-100000}" rounds="${2:-3}"
source "$root/bench/music_tree_common.sh"
make_cover_jpeg "$work/cover.jpg"
make_music_tree "$work/plain" "$files"
make_tagged_tree "$work/tagged" "$files" "$work/cover.jpg"

now() { date +%s.%N; }
# The processor time a node and its tag readers have used so far, in seconds
# (user and system): the figure the machine's other load changes least.
cpu_seconds() {
    local pid="$1" ticks=0 child
    ticks=$(awk '{print $14 + $15 + $16 + $17}' "/proc/$pid/stat")
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
        ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$child/stat" 2>/dev/null || echo 0)))
    done
    echo "$ticks $(getconf CLK_TCK)" | awk '{printf "%.2f", $1 / $2}'
}
# Seconds from launch until `line` is printed; leaves the node stopped.
timed_start() {
    local share="$1" line="$2" bin="${3:-$node_bin}" out="$work/out" t0 waited=0
    : >"$out"  # the last run's lines must not be taken for this one's
    t0="$(now)"
    "$bin" --share "$share" --node-dir "$work/node" --no-web >"$out" 2>&1 &
    node_pid=$!
    until grep -q "$line" "$out" 2>/dev/null; do
        # Bounded: ten minutes at most.
        if ((++waited > 120000)) || ! kill -0 "$node_pid" 2>/dev/null; then
            echo "node did not get to '$line':" >&2
            cat "$out" >&2
            exit 1
        fi
        sleep 0.005
    done
    local t1
    t1="$(now)"
    awk '/VmHWM/ {print $2}' "/proc/$node_pid/status" >"$work/rss"
    cpu_seconds "$node_pid" >"$work/cpu"
    kill -TERM "$node_pid"
    wait "$node_pid" || true
    node_pid=""
    echo "$t0 $t1" | awk '{printf "%.3f", $2 - $1}'
}
best() { tr ' ' '\n' | grep . | sort -n | head -1; }
worst() { tr ' ' '\n' | grep . | sort -n | tail -1; }

plain="" tagged="" baseline="" listen="" rescan="" rss="" tagged_cpu="" baseline_cpu=""
for ((r = 0; r < rounds; r++)); do
    if [[ -n "${BASELINE_BIN:-}" ]]; then
        rm -rf "$work/node"
        baseline+=" $(timed_start "$work/tagged" "Sharing " "$BASELINE_BIN")"
        baseline_cpu+=" $(cat "$work/cpu")"
    fi
    rm -rf "$work/node"
    plain+=" $(timed_start "$work/plain" "Sharing ")"
    rm -rf "$work/node"
    tagged+=" $(timed_start "$work/tagged" "Sharing ")"
    tagged_cpu+=" $(cat "$work/cpu")"
    thumbnails="$(find "$work/node/art" -type f | wc -l)"
    listen+=" $(timed_start "$work/tagged" "Listening on port")"
    rescan+=" $(timed_start "$work/tagged" "Scanned: ")"
    rss+=" $(cat "$work/rss")"
    echo "round $((r + 1)) done; load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
done
pb="$(echo "$plain" | best)" tb="$(echo "$tagged" | best)"
echo "$files files ($(du -sh "$work/tagged" | cut -f1) tagged, $(du -sh "$work/plain" | cut -f1) plain on disk), $rounds rounds"
echo "first start, plain files            : best $pb s"
echo "first start, fields and covers      : best $tb s  ratio $(echo "$tb $pb" | awk '{printf "%.2f", $1/$2}')x"
if [[ -n "$baseline" ]]; then
    bb="$(echo "$baseline" | best)"
    echo "first start, same tree, baseline    : best $bb s  ratio $(echo "$tb $bb" | awk '{printf "%.2f", $1/$2}')x"
    tc="$(echo "$tagged_cpu" | best)" bc="$(echo "$baseline_cpu" | best)"
    echo "  processor time, ours / baseline   : best $tc s / $bc s  ratio $(echo "$tc $bc" | awk '{printf "%.2f", $1/$2}')x"
fi
echo "thumbnails made                     : $thumbnails"
echo "warm restart, listening             : worst $(echo "$listen" | worst) s"
echo "warm restart, rescan done           : worst $(echo "$rescan" | worst) s"
echo "peak resident (warm)                : $(echo "$rss" | worst) KiB"
