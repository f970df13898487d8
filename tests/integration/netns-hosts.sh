#!/usr/bin/env bash
# A small network of hosts for multi-node tests, built inside a private
# network and mount namespace, so that nothing of it (interfaces, the
# namespace files under /run/netns) is visible outside or outlives it.
#
#   netns-hosts.sh A B
#
# Hosts h1..hA sit on bridge br0 (10.99.0.N/24) with multicast routed to
# their link; hosts h(A+1)..h(A+B) sit on bridge br1 (10.99.1.N/24), which
# multicast from br0 never reaches. Namespace "rt" routes unicast between
# the two (10.99.0.254, 10.99.1.254) and is no node, so it can read any
# node's full node list. Prints "READY" once everything is up, then stays
# until it gets SIGTERM or its parent ends; on the way out it kills every
# process left in the hosts and deletes the namespaces.
#
# Other processes join the network through this process's namespaces:
#   nsenter --net=/proc/PID/ns/net --mount=/proc/PID/ns/mnt ip netns exec h1 CMD...
# Must run as root, and only inside scripts/isolated.
set -euo pipefail

if [[ "${SELVIX_ISOLATED:-}" != "1" ]]; then
    echo "netns-hosts.sh: run inside scripts/isolated" >&2
    exit 2
fi

if [[ "${NETNS_HOSTS_INNER:-}" != "1" ]]; then
    export NETNS_HOSTS_INNER=1
    exec unshare --net --mount --propagation private -- "$0" "$@"
fi

onBr0=${1:?hosts on br0}
onBr1=${2:-0}
watched=$PPID
hosts=()

cleanup() {
    set +e
    for ns in "${hosts[@]}" rt; do
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [[ -n "$pids" ]] && kill -9 $pids 2>/dev/null
    done
    sleep 0.1
    for ns in "${hosts[@]}" rt; do ip netns del "$ns" 2>/dev/null; done
    umount /run 2>/dev/null
}
trap cleanup EXIT
trap 'exit 0' TERM INT HUP

mount -t tmpfs tmpfs /run
ip link set lo up

# A bridge per segment; snooping off, so multicast floods without an IGMP querier.
addBridge() {
    ip link add "$1" type bridge mcast_snooping 0
    ip link set "$1" up
}

# addHost NAME BRIDGE ADDRESS GATEWAY
addHost() {
    local ns=$1 bridge=$2 addr=$3 gw=$4
    ip netns add "$ns"
    hosts+=("$ns")
    ip link add "v-$ns" type veth peer name eth0 netns "$ns"
    ip link set "v-$ns" master "$bridge" up
    ip -n "$ns" link set lo up
    ip -n "$ns" addr add "$addr/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$ns" route add 224.0.0.0/4 dev eth0
    ip -n "$ns" route add default via "$gw"
}

addBridge br0
addBridge br1
ip netns add rt
ip -n rt link set lo up
ip netns exec rt sysctl -qw net.ipv4.ip_forward=1
for side in 0 1; do
    ip link add "v-rt$side" type veth peer name "eth$side" netns rt
    ip link set "v-rt$side" master "br$side" up
    ip -n rt addr add "10.99.$side.254/24" dev "eth$side"
    ip -n rt link set "eth$side" up
done

for ((i = 1; i <= onBr0; i++)); do addHost "h$i" br0 "10.99.0.$i" 10.99.0.254; done
for ((i = onBr0 + 1; i <= onBr0 + onBr1; i++)); do addHost "h$i" br1 "10.99.1.$i" 10.99.1.254; done

echo READY
while kill -0 "$watched" 2>/dev/null; do sleep 0.2; done
