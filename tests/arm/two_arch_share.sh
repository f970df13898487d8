#!/usr/bin/env bash
# Two nodes of different architectures on one small network: the build
# machine's own selvix-node on host h1 and an ARM one (run by qemu-user through
# binfmt) on host h2. They must find each other by multicast, each hand out
# the other in its node list, list each other's tracks and fetch a file each
# way, byte for byte.
#
#   scripts/isolated tests/arm/two_arch_share.sh NATIVE_NODE ARM_NODE
#
# The network is tests/integration/netns-hosts.sh's, inside scripts/isolated.
set -euo pipefail
[[ "${SELVIX_ISOLATED:-}" == 1 ]] || { echo "run inside scripts/isolated" >&2; exit 2; }
native="$(realpath "$1")" arm="$(realpath "$2")"
here="$(cd "$(dirname "$0")" && pwd)"
samples="$here/../../samples"

work="$(mktemp -d /tmp/selvix-two-arch.XXXXXX)"
net_pid=""
cleanup() {
    [[ -n "$net_pid" ]] && kill "$net_pid" 2>/dev/null && wait "$net_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail=0
check() {  # description, command...
    local what="$1"; shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; fail=1; fi
}
# Polls a command for up to $1 seconds.
within() {
    local seconds="$1"; shift
    local end=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < end)) || return 1
        sleep 0.5
    done
}

mkfifo "$work/net.out"
bash "$here/../integration/netns-hosts.sh" 2 0 >"$work/net.out" &
net_pid=$!
read -r -t 30 line <"$work/net.out" || true
[[ "${line:-}" == READY ]] || { echo "FAIL the network did not come up"; exit 1; }
on() {  # host, command...
    local host="$1"; shift
    nsenter --net="/proc/$net_pid/ns/net" --mount="/proc/$net_pid/ns/mnt" ip netns exec "$host" "$@"
}

# Each node shares one sample of its own, under a name that says whose.
sample="$(find "$samples" -name '*.wav' | sort | head -1)"
for side in native arm; do
    mkdir -p "$work/$side/music" "$work/$side/node"
    cp "$sample" "$work/$side/music/from-$side.wav"
    # Distinct bytes each way, so a fetch cannot pass with the wrong file.
    printf '%s' "$side" >>"$work/$side/music/from-$side.wav"
done
on h1 "$native" --share "$work/native/music" --node-dir "$work/native/node" --no-web >"$work/native.log" 2>&1 &
on h2 "$arm" --share "$work/arm/music" --node-dir "$work/arm/node" --no-web >"$work/arm.log" 2>&1 &
scanned() { grep -q "Scanned: sharing\|Listening on port" "$1"; }
check "the native node starts" within 30 scanned "$work/native.log"
check "the ARM node starts" within 60 scanned "$work/arm.log"
check "the ARM node is an ARM program" bash -c "readelf -h '$arm' | grep -Eq 'Machine: +(AArch64|ARM)'"

# The router is no node, so it sees every entry of a node list.
lists() {  # host address, address it must list
    on rt curl -s -m 5 "http://$1:9005/nodes" | grep -q "$2"
}
check "the native node lists the ARM node" within 60 lists 10.99.0.1 10.99.0.2
check "the ARM node lists the native node" within 60 lists 10.99.0.2 10.99.0.1

track_url() {  # asking host, its binary, peer address, name
    on "$1" "$2" browse "$3" --json | grep -o "http://[^\"]*fetch?fn=[^\"]*" | head -1
}
fetched_right() {  # asking host, its binary, peer address, the peer's file
    local url
    url="$(track_url "$1" "$2" "$3")" || return 1
    [[ -n "$url" ]] || return 1
    rm -f "$work/got"
    on "$1" "$2" get "$url" -o "$work/got" >/dev/null && cmp -s "$work/got" "$4"
}
check "the native node browses the ARM node" within 30 bash -c \
    "$(declare -f on track_url); net_pid=$net_pid; track_url h1 '$native' 10.99.0.2 | grep -q fetch"
check "the native node fetches the ARM node's file, whole" within 30 fetched_right h1 "$native" 10.99.0.2 \
    "$work/arm/music/from-arm.wav"
check "the ARM node fetches the native node's file, whole" within 60 fetched_right h2 "$arm" 10.99.0.1 \
    "$work/native/music/from-native.wav"

if ((fail)); then
    echo "--- native node"; cat "$work/native.log"; echo "--- ARM node"; cat "$work/arm.log"
    echo "TWO-ARCHITECTURE SHARING FAILED"
else
    echo "TWO-ARCHITECTURE SHARING PASSED"
fi
exit "$fail"
