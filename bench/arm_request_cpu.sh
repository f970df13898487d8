#!/usr/bin/env bash
# The CPU one /list and one /fetch cost the node on ARM, as a ratio to the
# amd64 build, all three under the same qemu-user: the amd64 build under
# qemu-x86_64, the arm64 build under qemu-aarch64, the armhf build under
# qemu-arm. Emulation multiplies every cost; the ratio between builds run
# under it is what says whether ARM code is worse than it should be.
#
#   bench/arm_request_cpu.sh [TRACKS] [REQUESTS]     (default 2000 tracks, 200 requests)
#
# Needs build/, build-arm64/ and build-armhf/ (scripts/build, scripts/build
# arm64, scripts/build armhf). Runs itself inside scripts/isolated.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then exec "$root/scripts/isolated" "$0" "$@"; fi
source "$root/bench/music_tree_common.sh"
tracks="${1:-2000}" requests="${2:-200}"

make_music_tree "$work/share" "$tracks"
# One real-sized file to fetch: 1 MiB.
head -c $((1 << 20)) /dev/urandom >"$work/share/Artist 0/Album 0/00 Track 0.mp3"
tick_ms=$((1000 / $(getconf CLK_TCK)))

cpu_ms() {  # pid: user + system time of all its threads
    awk -v t="$tick_ms" '{sub(/^.*\) /, ""); print ($12 + $13) * t}' "/proc/$1/stat"
}

declare -A list_ms fetch_ms
printf '%-7s %-14s %10s %10s\n' build emulator "/list ms" "/fetch ms"
for arch in amd64 arm64 armhf; do
    case "$arch" in
        amd64) bin="$root/build/cli/selvix-node" qemu=qemu-x86_64-static ;;
        arm64) bin="$root/build-arm64/cli/selvix-node" qemu=qemu-aarch64-static ;;
        armhf) bin="$root/build-armhf/cli/selvix-node" qemu=qemu-arm-static ;;
    esac
    [[ -x "$bin" ]] || { echo "no $bin: build it first" >&2; exit 1; }
    rm -rf "$work/node" && mkdir -p "$work/node"
    "$qemu" "$bin" --share "$work/share" --node-dir "$work/node" --no-web >"$work/node.out" 2>&1 &
    node_pid=$!
    for _ in $(seq 1200); do
        grep -q "^Scanned: sharing" "$work/node.out" && break
        kill -0 "$node_pid" 2>/dev/null || { cat "$work/node.out" >&2; exit 1; }
        sleep 0.1
    done
    port="$(sed -n 's/^Listening on port \([0-9]*\)$/\1/p' "$work/node.out")"
    token="$(tr -d '\r' <"$work/node/allowedfiles" | grep -a "00 Track 0.mp3\$" | head -1 | cut -d: -f1)"
    curl -s -m 60 -o /dev/null "http://127.0.0.1:$port/list"  # the list file in the page cache
    before="$(cpu_ms "$node_pid")"
    for ((i = 0; i < requests; i++)); do curl -s -m 60 -o /dev/null "http://127.0.0.1:$port/list"; done
    mid="$(cpu_ms "$node_pid")"
    for ((i = 0; i < requests; i++)); do curl -s -m 60 -o /dev/null "http://127.0.0.1:$port/fetch?fn=$token"; done
    after="$(cpu_ms "$node_pid")"
    list_ms[$arch]="$(echo "$before $mid $requests" | awk '{printf "%.3f", ($2 - $1) / $3}')"
    fetch_ms[$arch]="$(echo "$mid $after $requests" | awk '{printf "%.3f", ($2 - $1) / $3}')"
    printf '%-7s %-14s %10s %10s\n' "$arch" "$qemu" "${list_ms[$arch]}" "${fetch_ms[$arch]}"
    kill "$node_pid"; wait "$node_pid" 2>/dev/null || true; node_pid=""
done
for arch in arm64 armhf; do
    echo "$arch / amd64: /list $(echo "${list_ms[$arch]} ${list_ms[amd64]}" | awk '{printf "%.2f", $1 / $2}')," \
         "/fetch $(echo "${fetch_ms[$arch]} ${fetch_ms[amd64]}" | awk '{printf "%.2f", $1 / $2}')" \
         "($tracks tracks, $requests requests each)"
done
