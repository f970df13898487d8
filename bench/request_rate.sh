#!/usr/bin/env bash
# Request rate of GET /fetch for a small file, one request per connection
# (Connection: close) from 64 concurrent clients, against nginx serving the
# same file. Runs itself inside scripts/isolated.
#   bench/request_rate.sh [SECONDS]
set -euo pipefail
source "$(dirname "$0")/http_bench_common.sh"
bench_isolate "$@"

seconds="${1:-10}"
bench_setup
head -c 4096 /dev/urandom >"$SHARE/small.mp3"
chmod 644 "$SHARE/small.mp3"
start_node
start_nginx

# Prints "requests/s errors" for one wrk run.
rate() {
    local out
    out="$(wrk -t2 -c64 -d"${seconds}s" -H "Connection: close" "$1")"
    echo "$out" >&2
    local rps errors
    rps="$(echo "$out" | awk '/Requests\/sec/ {print $2}')"
    errors="$(echo "$out" | awk '/Socket errors|Non-2xx/ {for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+,?$/) s += $i} END {print s + 0}')"
    echo "$rps $errors"
}

read -r node_rps node_errors < <(rate "http://127.0.0.1:$NODE_PORT$(fetch_path small.mp3)")
read -r nginx_rps nginx_errors < <(rate "http://127.0.0.1:$NGINX_PORT/small.mp3")
awk -v n="$node_rps" -v g="$nginx_rps" -v ne="$node_errors" -v ge="$nginx_errors" 'BEGIN {
    printf "selvix-node %.0f requests/s, %d errors\nnginx       %.0f requests/s, %d errors\nratio       %.2f (goal >= 0.50)\n",
        n, ne, g, ge, n / g }'
echo "node peak memory $(node_peak_memory)"
