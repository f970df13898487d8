#!/usr/bin/env bash
# The page's album grid in Debian's chromium (through puppeteer-core), over
# this node's web listener and its cover proxy, against a stand-in peer of
# ours with 20,000 albums of 10 tracks, each with its own cover key
# (bench/album_peers): the time from opening the Albums view to the first
# screen of covers drawn (goal: 1 s), and after each jump or step of a
# scroll, the time until no tile in sight is blank (goal: 200 ms). Prints the
# load average before and after, since other work on the machine shows in
# every figure.
# Puts itself inside scripts/isolated.
#   bench/album_grid.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != 1 ]]; then exec "$root/scripts/isolated" "$0" "$@"; fi
build="${1:-$root/build}"
# shellcheck source=../scripts/lib/background-work.sh
source "$root/scripts/lib/background-work.sh"

# Covers of our own making, as thumbnails of 512 px come: about 14 KB each.
mkdir -p "$work/covers"
for i in $(seq 0 23); do
    convert -size 512x512 -seed "$i" "plasma:hsl($((i * 15)),60%,50%)-hsl($((i * 15 + 40)),60%,40%)" -blur 0x6 \
        -quality 85 "$work/covers/cover$i.jpg"
done
"$build/bench/album_peers" --max-seconds 900 --covers "$work/covers" Shelf:20000:10 > "$work/peers.out" &
pids+=($!)
for _ in $(seq 1 600); do grep -qs ^ready "$work/peers.out" && break; sleep 0.1; done
mkdir -p "$work/home"
printf '[SelvixShare]\nfriendlyname=Bench\n' > "$work/home/selvix.ini"
"$build/cli/selvix-node" --share "$root/samples/library" --node-dir "$work/home" --web 127.0.0.1:9080 \
    > "$work/home.out" 2>&1 &
pids+=($!)
for _ in $(seq 1 300); do
    [[ "$(curl -s http://127.0.0.1:9080/api/nodes || true)" == *Shelf* ]] && break
    sleep 0.2
done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
WEB_URL=http://127.0.0.1:9080/ node "$root/bench/album_grid.mjs"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
