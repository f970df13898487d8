#!/usr/bin/env bash
# Throughput of GET /fetch for one large file, against nginx serving the
# same file on loopback. Runs itself inside scripts/isolated.
#   bench/fetch_throughput.sh [SIZE_MIB] [RUNS]
set -euo pipefail
source "$(dirname "$0")/http_bench_common.sh"
bench_isolate "$@"

size_mib="${1:-512}"
runs="${2:-5}"
bench_setup
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$SHARE/big.mp3"
chmod 644 "$SHARE/big.mp3"
start_node
start_nginx
node_url="http://127.0.0.1:$NODE_PORT$(fetch_path big.mp3)"
nginx_url="http://127.0.0.1:$NGINX_PORT/big.mp3"

# Best of `runs` downloads, in bytes per second; both read the file from
# the page cache once it is warm.
best_speed() {
    local best=0 speed
    for _ in $(seq "$runs"); do
        speed="$(curl -s -o /dev/null -w '%{speed_download}' "$1")"
        speed="${speed%.*}"
        ((speed > best)) && best=$speed
    done
    echo "$best"
}

# Both must deliver the whole file.
for url in "$node_url" "$nginx_url"; do
    curl -s "$url" | cmp -s - "$SHARE/big.mp3" || { echo "$url delivered other bytes" >&2; exit 1; }
done

node_speed="$(best_speed "$node_url")"
nginx_speed="$(best_speed "$nginx_url")"
awk -v n="$node_speed" -v g="$nginx_speed" -v mib="$size_mib" 'BEGIN {
    printf "file %d MiB\nselvix-node %.0f MiB/s\nnginx       %.0f MiB/s\nratio       %.2f (goal >= 0.80)\n",
        mib, n / 1048576, g / 1048576, n / g }'
echo "node peak memory $(node_peak_memory)"
