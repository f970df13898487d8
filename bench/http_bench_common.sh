# Shared by the HTTP benchmarks: isolation, tools, and a node and an nginx
# serving the same folder on loopback. Sourced, not run.
#
# After `bench_setup`, these are set: SHARE (the folder to fill), NODE_DIR,
# WORK; `start_node` sets NODE_PID and NODE_PORT; `start_nginx` sets
# NGINX_PORT. Everything started is ended by the EXIT trap, and the work
# folder removed unless BENCH_KEEP is set.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Re-runs the calling script inside a fresh network namespace.
bench_isolate() {
    if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
        exec "$root/scripts/isolated" "$0" "$@"
    fi
}

bench_setup() {
    "$root/scripts/install-deps" >/dev/null
    local missing=()
    command -v nginx >/dev/null || missing+=(nginx-light)
    command -v wrk >/dev/null || missing+=(wrk)
    if ((${#missing[@]})); then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
            { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive \
                apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null; }
    fi
    cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$root/build" --target selvix-node -j "$(nproc)" >/dev/null
    NODE_BIN="$root/build/cli/selvix-node"
    WORK="$(mktemp -d /tmp/selvix-bench-XXXXXX)"
    SHARE="$WORK/share"
    NODE_DIR="$WORK/node"
    mkdir -p "$SHARE" "$NODE_DIR"
    chmod 755 "$WORK" "$SHARE"  # nginx's workers run as another user
    NODE_PID=""
    NGINX_PID=""
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
    # Many short connections: let the namespace reuse closed ones.
    sysctl -q -w net.ipv4.tcp_tw_reuse=1 net.ipv4.ip_local_port_range="10000 60999" 2>/dev/null || true
}

# Runs on every way out; no step may end it early, so the work folder
# always goes.
bench_cleanup() {
    set +e
    if [[ -n "$NODE_PID" ]]; then
        kill "$NODE_PID" 2>/dev/null
        wait "$NODE_PID" 2>/dev/null
    fi
    if [[ -n "$NGINX_PID" ]]; then
        kill "$NGINX_PID" 2>/dev/null
        wait "$NGINX_PID" 2>/dev/null
    fi
    if [[ -z "${BENCH_KEEP:-}" && -n "${WORK:-}" ]]; then
        rm -rf "$WORK"
    fi
    return 0
}

start_node() {
    "$NODE_BIN" --share "$SHARE" --node-dir "$NODE_DIR" >"$WORK/node.out" 2>&1 &
    NODE_PID=$!
    # The shell creates the output file when it starts the node, which may
    # be after this loop's first look; a node that died ends the wait.
    for _ in $(seq 300); do
        if [[ -f "$WORK/node.out" ]]; then
            NODE_PORT="$(sed -n 's/^Listening on port \([0-9]*\)$/\1/p' "$WORK/node.out")"
            [[ -n "$NODE_PORT" ]] && return 0
        fi
        kill -0 "$NODE_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "selvix-node did not start:" >&2
    cat "$WORK/node.out" >&2
    return 1
}

# The fetch path of a shared file, from the node's allowed-files map.
fetch_path() {
    local token
    token="$(tr -d '\r' <"$NODE_DIR/allowedfiles" | grep -a ":$SHARE/$1\$" | head -1 | cut -d: -f1)"
    echo "/fetch?fn=$token"
}

start_nginx() {
    NGINX_PORT=8080
    mkdir -p "$WORK/nginx"
    cat >"$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_timeout 0;
    client_body_temp_path $WORK/nginx;
    proxy_temp_path $WORK/nginx;
    fastcgi_temp_path $WORK/nginx;
    uwsgi_temp_path $WORK/nginx;
    scgi_temp_path $WORK/nginx;
    server {
        listen 127.0.0.1:$NGINX_PORT;
        root $SHARE;
    }
}
CONF
    nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
    NGINX_PID=$!
    for _ in $(seq 50); do
        curl -s -o /dev/null "http://127.0.0.1:$NGINX_PORT/" && return 0
        sleep 0.1
    done
    echo "nginx did not start" >&2
    return 1
}

node_peak_memory() {
    grep VmHWM "/proc/$NODE_PID/status" | awk '{print $2 " " $3}'
}

node_memory() {
    grep VmRSS "/proc/$NODE_PID/status" | awk '{print $2 " " $3}'
}

# CPU time used so far, in clock ticks, by the given processes and all
# their threads (user + system).
cpu_ticks() {
    local total=0 pid t
    for pid in "$@"; do
        [[ -r "/proc/$pid/stat" ]] || continue
        t="$(awk '{sub(/^.*\) /, ""); print $12 + $13}' "/proc/$pid/stat")"
        total=$((total + t))
    done
    echo "$total"
}

# nginx's master and its workers.
nginx_pids() {
    echo "$NGINX_PID" $(pgrep -P "$NGINX_PID" || true)
}

# Mean and spread (min..max) of the numbers on standard input.
summarise() {
    awk '{ s += $1; if (NR == 1 || $1 < lo) lo = $1; if (NR == 1 || $1 > hi) hi = $1 }
         END { if (NR) printf "%.2f (%.2f..%.2f over %d runs)", s / NR, lo, hi, NR }'
}
