#!/usr/bin/env bash
# A first scan side by side with minidlna's full rescan (`minidlnad -R`), on
# the same generated tree of FILES tagged MP3s with an embedded cover each
# (one picture per album of 100, bench/music_tree_common.sh), in one go on
# this machine, one server after the other: seconds from launch until each
# answers a Browse of its all-tracks container with every file, best of
# ROUNDS. minidlna runs in the foreground with -S, not -d, whose debug log
# of every file slows it. Goal: ours faster. minidlna is Debian's, unpacked, never
# installed (bench/minidlna_common.sh).
#   bench/scan_vs_minidlna.sh [FILES] [ROUNDS]      (default 20000 2)
# Runs itself inside scripts/isolated; expects build/cli/selvix-node.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=minidlna_common.sh
source "$root/bench/minidlna_common.sh"
minidlnad="$(minidlna_bin "$root/build")"
if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
    minidlna_fetch "$root/build"
    exec "$root/scripts/isolated" "$0" "$@"
fi
files="${1:-20000}" rounds="${2:-2}"
# shellcheck source=music_tree_common.sh
source "$root/bench/music_tree_common.sh"
make_cover_jpeg "$work/cover.jpg"
make_tagged_tree "$work/tagged" "$files" "$work/cover.jpg"
echo "tree: $files files, $(du -sh "$work/tagged" | cut -f1) on disk; load $(cut -d' ' -f1-3 /proc/loadavg)"

now() { date +%s.%N; }
# Seconds from launch of the server (the command after PORT, CONTROL_PATH
# and OBJECT_ID) until that container lists every file; the server is
# stopped after.
timed_until_listed() {
    local port="$1" path="$2" oid="$3" t0 t1
    shift 3
    : >"$work/out"
    t0="$(now)"
    "$@" >"$work/out" 2>&1 &
    node_pid=$!
    # Bounded: half an hour at most.
    if ! python3 "$root/bench/upnp_browse.py" wait "$port" "$path" "$oid" "$files" 1800; then
        tail -n 5 "$work/out" >&2
        exit 1
    fi
    t1="$(now)"
    kill -TERM "$node_pid"
    wait "$node_pid" || true
    node_pid=""
    echo "$t0 $t1" | awk '{printf "%.3f", $2 - $1}'
}
best() { tr ' ' '\n' | grep . | sort -n | head -1; }

ours="" theirs=""
for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/home" "$work/minidlna"
    mkdir -p "$work/home"
    printf '[SelvixShare]\nfriendlyname=Bench\n' >"$work/home/selvix.ini"
    ours+=" $(timed_until_listed 9200 /control/ContentDirectory Nself/t \
        "$node_bin" --share "$work/tagged" --node-dir "$work/home" --no-web)"
    thumbnails="$(find "$work/home/art" -type f | wc -l)"
    minidlna_config "$work/minidlna" "$work/tagged" 8200
    theirs+=" $(timed_until_listed 8200 /ctl/ContentDir '1$4' \
        "$minidlnad" -R -S -f "$work/minidlna/minidlna.conf" -P "$work/minidlna/pid")"
    art="$(find "$work/minidlna/art_cache" -type f 2>/dev/null | wc -l)"
    echo "round $((r + 1)): ours $(echo "$ours" | awk '{print $NF}') s, minidlna $(echo "$theirs" | awk '{print $NF}') s; load $(cut -d' ' -f1-3 /proc/loadavg)"
done
ob="$(echo "$ours" | best)" mb="$(echo "$theirs" | best)"
echo "$files files, $rounds rounds, every file listed by a Browse"
echo "ours, first scan              : best $ob s  ($thumbnails thumbnails)"
echo "minidlna -R, full rescan      : best $mb s  ($art pictures in its art cache)"
echo "ours / minidlna               : $(echo "$ob $mb" | awk '{printf "%.2f", $1/$2}')x (goal: below 1)"
