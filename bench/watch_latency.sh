#!/usr/bin/env bash
# Time from a change in a shared folder to the node sharing it: a file added,
# a burst of 100 files, a file removed, over a tree of FILES files. Each
# figure is seconds from the change to the node's "Rescanned:" line.
#   bench/watch_latency.sh [FILES]      (default 10000)
# Runs itself inside scripts/isolated; expects build/cli/selvix-node.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
    exec "$root/scripts/isolated" "$0" "$@"
fi
files="${1:-10000}"
source "$root/bench/music_tree_common.sh"
make_music_tree "$work/share" "$files"

mkfifo "$work/out"
"$node_bin" --share "$work/share" --node-dir "$work/node" >"$work/out" &
node_pid=$!
exec 3<"$work/out"
wait_line() {  # $1: prefix; fails after 60 s
    local line
    while IFS= read -r -t 60 line <&3; do
        [[ "$line" == "$1"* ]] && return 0
    done
    echo "no line $1" >&2
    return 1
}
wait_line "Listening on port"
now() { date +%s.%N; }
measure() {  # $1: what; the change was made at $start
    wait_line "Rescanned:"
    python3 -c "import sys; print(\"%-22s %.2f s\" % (sys.argv[1], float(sys.argv[2]) - float(sys.argv[3])))" "$1" "$(now)" "$start"
}
start=$(now); echo x >"$work/share/Artist 0/Album 0/new.mp3"; measure "one file added"
start=$(now)
for i in $(seq 100); do echo x >"$work/share/Artist 0/Album 0/burst $i.mp3"; done
measure "100 files at once"
start=$(now); rm "$work/share/Artist 0/Album 0/new.mp3"; measure "one file removed"
