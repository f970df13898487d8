#!/usr/bin/env bash
# The web page's speed and memory, measured in Debian's chromium (through
# puppeteer-core) against a node whose peers share 100,000 and 1,000,000
# generated tracks (bench/web_peers): the time from a click on the
# 100,000-track peer to its first rows (goal: 1 s), from each keystroke of a
# search over the 1,000,000 rows to the updated rows (goal: 100 ms), and the
# node's memory after browsing both lists, then after many more searches,
# sorts and windows than its list cache holds (goal: bounded).
# Puts itself inside scripts/isolated.
#   bench/web_bench.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ "${SELVIX_ISOLATED:-}" != 1 ]]; then exec "$root/scripts/isolated" "$0" "$@"; fi
build="${1:-$root/build}"
# shellcheck source=../scripts/lib/background-work.sh
source "$root/scripts/lib/background-work.sh"

"$build/bench/web_peers" --max-seconds 900 Hundred:100000 Million:1000000 > "$work/peers.out" &
pids+=($!)
for _ in $(seq 1 600); do [[ $(grep -c ^ready "$work/peers.out" || true) == 2 ]] && break; sleep 0.1; done
mkdir -p "$work/home"
printf '[SelvixShare]\nfriendlyname=Bench\n' > "$work/home/selvix.ini"
"$build/cli/selvix-node" --share "$root/samples/library" --node-dir "$work/home" --web 127.0.0.1:9080 \
    > "$work/home.out" 2>&1 &
home=$!
pids+=($home)
for _ in $(seq 1 300); do
    nodes="$(curl -s http://127.0.0.1:9080/api/nodes || true)"
    [[ "$nodes" == *Hundred* && "$nodes" == *Million* ]] && break
    sleep 0.2
done
WEB_URL=http://127.0.0.1:9080/ NODE_PID="$home" node "$root/bench/web_bench.mjs"
