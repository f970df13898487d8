#!/usr/bin/env bash
# Throughput and CPU of GET /fetch for one large file and of GET /list for
# a large shared library, against nginx serving the same bytes on loopback.
# Each run downloads over and over from one client for SECONDS_PER_RUN
# (default 5); node and nginx runs alternate, and each pair gives a
# throughput ratio and a CPU ratio (server CPU time per byte). Runs itself
# inside scripts/isolated.
#   bench/fetch_throughput.sh [SIZE_MIB] [RUNS] [LIST_TRACKS]
set -euo pipefail
source "$(dirname "$0")/http_bench_common.sh"
bench_isolate "$@"

size_mib="${1:-512}"
runs="${2:-5}"
tracks="${3:-100000}"
seconds="${SECONDS_PER_RUN:-5}"
bench_setup
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$SHARE/big.mp3"
# A library of `tracks` empty files, 1000 to a folder.
python3 - "$SHARE/lib" "$tracks" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    folder = os.path.join(root, "Artist %03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "Track %06d.mp3" % i), "w").close()
PY
chmod -R a+rX "$SHARE"
start_node
start_nginx
# nginx serves the node's list file as it is.
cp "$NODE_DIR/musiccache" "$SHARE/musiccache"
chmod 644 "$SHARE/musiccache"

# Downloads `url` over and over on one connection at a time for `seconds`;
# prints "bytes/s cpu-ticks-per-GiB" for the processes after the URL.
download() {
    local url="$1"
    shift
    local before after out
    before="$(cpu_ticks "$@")"
    out="$(wrk -t1 -c1 -d"${seconds}s" -H "Connection: close" "$url")"
    after="$(cpu_ticks "$@")"
    echo "$out" >>"$WORK/wrk.log"
    # "N requests in 5.00s, 1.25GB read"
    echo "$out" | awk -v t="$((after - before))" '/requests in/ {
        secs = $4; sub(/s,$/, "", secs); amount = $5; unit = amount; sub(/[0-9.]+/, "", unit); sub(/[A-Za-z]+$/, "", amount)
        mult = (unit == "GB") ? 2^30 : (unit == "MB") ? 2^20 : (unit == "KB") ? 2^10 : 1
        bytes = amount * mult
        printf "%.0f %.3f\n", bytes / secs, (bytes > 0 ? t * 2^30 / bytes : 0) }'
}

# Compares node and nginx on one pair of URLs over `runs` alternating pairs.
compare() {
    local what="$1" node_url="$2" nginx_url="$3" file="$4"
    # Both must deliver the whole file.
    curl -s "$node_url" | cmp -s - "$file" || { echo "$node_url delivered other bytes" >&2; exit 1; }
    curl -s "$nginx_url" | cmp -s - "$file" || { echo "$nginx_url delivered other bytes" >&2; exit 1; }
    local speeds=() cpus=() n_speed n_cpu g_speed g_cpu
    for run in $(seq "$runs"); do
        if ((run % 2)); then
            read -r n_speed n_cpu < <(download "$node_url" "$NODE_PID")
            read -r g_speed g_cpu < <(download "$nginx_url" $(nginx_pids))
        else
            read -r g_speed g_cpu < <(download "$nginx_url" $(nginx_pids))
            read -r n_speed n_cpu < <(download "$node_url" "$NODE_PID")
        fi
        printf "%s run %d: selvix-node %6.0f MiB/s (%.1f ticks/GiB)  nginx %6.0f MiB/s (%.1f ticks/GiB)\n" "$what" "$run" \
            "$(awk -v s="$n_speed" 'BEGIN { print s / 1048576 }')" "$n_cpu" \
            "$(awk -v s="$g_speed" 'BEGIN { print s / 1048576 }')" "$g_cpu"
        speeds+=("$(awk -v n="$n_speed" -v g="$g_speed" 'BEGIN { print n / g }')")
        cpus+=("$(awk -v n="$n_cpu" -v g="$g_cpu" 'BEGIN { print (g > 0 ? n / g : 0) }')")
    done
    echo "$what: throughput ratio $(printf '%s\n' "${speeds[@]}" | summarise) (goal >= 0.95)," \
        "CPU ratio $(printf '%s\n' "${cpus[@]}" | summarise) (goal <= 1.2)"
}

echo "file $size_mib MiB, list of $tracks tracks ($(stat -c %s "$SHARE/musiccache") bytes)"
compare "/fetch" "http://127.0.0.1:$NODE_PORT$(fetch_path big.mp3)" "http://127.0.0.1:$NGINX_PORT/big.mp3" \
    "$SHARE/big.mp3"
# The list is sent without a Content-Length and ends at the close. wrk takes
# such a body as a read error and, for each, opens one more connection that
# it closes unused: the node's /list runs carry that cost on both sides,
# which nginx's (a file with a length) do not.
compare "/list" "http://127.0.0.1:$NODE_PORT/list" "http://127.0.0.1:$NGINX_PORT/musiccache" "$SHARE/musiccache"
echo "node peak memory $(node_peak_memory)"
