#!/usr/bin/env bash
# The plug-in under Wine and a native selvix-node on one isolated network:
# starts the node on a folder of three tracks, runs the host's InteropTest
# suite, and does the node's half of each step the suite asks for through
# files (see interop_test.cpp). Runs inside scripts/wine-isolated.
#
#   interop.sh SELVIX_NODE HOST_EXE
# SELVIX_NODE_BIN in the environment overrides the node's path.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
node="${SELVIX_NODE_BIN:-${1:?usage: interop.sh SELVIX_NODE HOST_EXE}}"
hostexe="${2:?usage: interop.sh SELVIX_NODE HOST_EXE}"
if [[ ! -x "$node" ]]; then
    echo "interop: no selvix-node at $node (build the native target, or set SELVIX_NODE_BIN)" >&2
    exit 1
fi
if [[ "${SELVIX_ISOLATED:-}" != 1 ]]; then
    echo "interop: run inside scripts/wine-isolated" >&2
    exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/svx-interop-XXXXXX")"
nodepid=""
talkpid=""
cleanup() {
    [[ -n "$talkpid" ]] && kill "$talkpid" 2>/dev/null || true
    [[ -n "$nodepid" ]] && kill "$nodepid" 2>/dev/null && wait "$nodepid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/music" "$work/node" "$work/talk"
for t in Alpha Beta Gamma; do head -c $((20000 + RANDOM)) /dev/urandom >"$work/music/$t.mp3"; done
printf '[SelvixShare]\r\nfriendlyname=Native Den\r\n' >"$work/node/selvix.ini"

"$node" --share "$work/music" --node-dir "$work/node" >"$work/node.out" 2>&1 &
nodepid=$!
port=""
for _ in $(seq 100); do
    port="$(sed -n 's/^Listening on port \([0-9]*\).*/\1/p' "$work/node.out")"
    [[ -n "$port" ]] && break
    sleep 0.1
done
if [[ -z "$port" ]]; then
    echo "interop: selvix-node did not start:" >&2
    cat "$work/node.out" >&2
    exit 1
fi

# The node's half: answers each request file of the test once.
talk() {
    local t="$work/talk"
    while sleep 0.1; do
        if [[ -f "$t/plugin-url" && ! -f "$t/fetch-result" ]]; then
            url="$(head -n 1 "$t/plugin-url")"
            if out="$("$node" get "$url" -o "$work/fetched.mp3" 2>&1)" &&
                cmp -s "$work/fetched.mp3" "$t/Shared Tune.mp3"; then
                echo ok >"$t/fetch-result.tmp"
            else
                printf 'fetch of %s failed or differs: %s\n' "$url" "$out" >"$t/fetch-result.tmp"
            fi
            mv "$t/fetch-result.tmp" "$t/fetch-result"
        fi
        if [[ -f "$t/plugin-quit" && ! -f "$t/left-result" ]]; then
            # By address and port: a peer that leaves by datagram is named
            # by that alone, so the line may carry no name.
            peer="$(head -n 1 "$t/plugin-quit")"
            result="the node never said that $peer left"
            for _ in $(seq 200); do
                if grep -qF "($peer)" <(grep "^Peer left: " "$work/node.out"); then result=ok; break; fi
                sleep 0.1
            done
            echo "$result" >"$t/left-result.tmp"
            mv "$t/left-result.tmp" "$t/left-result"
        fi
        if [[ -f "$t/stop-native" && -n "$nodepid" ]]; then
            kill -TERM "$nodepid"
            nodepid=""
        fi
    done
}
talk &
talkpid=$!

status=0
SVX_INTEROP_DIR="$work/talk" SVX_NATIVE_PORT="$port" SVX_NATIVE_NAME="Native Den" SVX_MUSIC_DIR="$work/music" \
    "$here/run-under-wine.sh" "$hostexe" --gtest_filter='InteropTest.*' || status=$?

echo "---- selvix-node output"
cat "$work/node.out"
if ((status)); then
    echo "---- selvix-node log"
    cat "$work/node/svxshare.log" 2>/dev/null || true
    echo "---- plug-in log"
    cat "$(dirname "$hostexe")/Plugins/svxshare.log" 2>/dev/null || true
fi
exit "$status"
