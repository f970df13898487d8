#!/usr/bin/env bash
# Request rate of GET /fetch for a 4 KiB file, one request per connection
# (Connection: close), against nginx serving the same file, at several
# client counts. Node and nginx runs alternate, so both meet the same
# machine; each pair gives a rate ratio and a CPU-per-request ratio. Runs
# itself inside scripts/isolated.
#   bench/request_rate.sh [SECONDS] [RUNS] [CLIENTS...]
set -euo pipefail
source "$(dirname "$0")/http_bench_common.sh"
bench_isolate "$@"

seconds="${1:-10}"
runs="${2:-3}"
shift $(($# > 2 ? 2 : $#))
clients=("$@")
((${#clients[@]})) || clients=(64 256 1000)
bench_setup
head -c 4096 /dev/urandom >"$SHARE/small.mp3"
chmod 644 "$SHARE/small.mp3"
start_node
start_nginx
node_url="http://127.0.0.1:$NODE_PORT$(fetch_path small.mp3)"
nginx_url="http://127.0.0.1:$NGINX_PORT/small.mp3"

# One wrk run; prints "requests/s errors cpu-ticks-per-1000-requests" for
# the processes given after the URL.
rate() {
    local url="$1" conns="$2"
    shift 2
    local before after out rps errors requests
    before="$(cpu_ticks "$@")"
    out="$(wrk -t2 -c"$conns" -d"${seconds}s" -H "Connection: close" "$url")"
    after="$(cpu_ticks "$@")"
    echo "$out" >>"$WORK/wrk.log"
    rps="$(echo "$out" | awk '/Requests\/sec/ {print $2}')"
    requests="$(echo "$out" | awk '/requests in/ {print $1}')"
    errors="$(echo "$out" | awk '/Socket errors|Non-2xx/ {for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+,?$/) s += $i} END {print s + 0}')"
    awk -v r="$rps" -v e="$errors" -v t="$((after - before))" -v n="$requests" \
        'BEGIN { printf "%s %d %.3f\n", r, e, (n > 0 ? t * 1000 / n : 0) }'
}

for c in "${clients[@]}"; do
    ratios=() cpus=() node_err=0 nginx_err=0
    for run in $(seq "$runs"); do
        # Alternate which goes first, so neither always meets a warmer machine.
        if ((run % 2)); then
            read -r n_rps n_err n_cpu < <(rate "$node_url" "$c" "$NODE_PID")
            read -r g_rps g_err g_cpu < <(rate "$nginx_url" "$c" $(nginx_pids))
        else
            read -r g_rps g_err g_cpu < <(rate "$nginx_url" "$c" $(nginx_pids))
            read -r n_rps n_err n_cpu < <(rate "$node_url" "$c" "$NODE_PID")
        fi
        printf "clients %4d run %d: selvix-node %8.0f/s (%d errors, %.2f ticks/1000 req)  nginx %8.0f/s (%d errors, %.2f ticks/1000 req)\n" \
            "$c" "$run" "$n_rps" "$n_err" "$n_cpu" "$g_rps" "$g_err" "$g_cpu"
        ratios+=("$(awk -v n="$n_rps" -v g="$g_rps" 'BEGIN { print n / g }')")
        cpus+=("$(awk -v n="$n_cpu" -v g="$g_cpu" 'BEGIN { print (g > 0 ? n / g : 0) }')")
        node_err=$((node_err + n_err))
        nginx_err=$((nginx_err + g_err))
    done
    echo "clients $c: rate ratio $(printf '%s\n' "${ratios[@]}" | summarise) (goal >= 1.0)," \
        "CPU per request ratio $(printf '%s\n' "${cpus[@]}" | summarise) (goal <= 1.2)," \
        "errors node $node_err nginx $nginx_err"
done

# Memory with 1,000 idle connections held open (within the head deadline).
python3 - "$NODE_PORT" <<'PY' &
import socket, sys, time
conns = [socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(1000)]
time.sleep(4)
PY
idle_pid=$!
sleep 3
echo "node memory with 1000 idle connections $(node_memory)"
wait "$idle_pid"
echo "node peak memory $(node_peak_memory)"
