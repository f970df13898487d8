#!/usr/bin/env bash
# The plug-in soak: ml_vorov.dll in the stand-in player under Wine for
# SECONDS (default 600) among twenty peers on the isolated loopback, fifteen
# honest and five hostile (bench/soak_peers.cpp), while a restless user
# clicks, types, sorts, plays, drags and opens every menu and dialog
# (bench/plugin_soak.cpp); then the plug-in is quit.
#
#   bench/plugin_soak.sh [SECONDS]
#   SELVIX_SOAK_STRICT=1 bench/plugin_soak.sh 600   # the 1 s answer goal fails the run too
#
# Needs build/bench/soak_peers (scripts/build) and
# build-win32/tests/win32/player/plugin_soak.exe (scripts/build win32).
# Runs itself inside scripts/wine-isolated: the peers multicast and the
# plug-in's node answers them, on loopback only.
#
# Prints whether the player lived to the end, the longest time its window
# thread took to answer a message, its peak working set, and whether quit
# finished and how long it took. Exits non-zero when the player died or
# hung, quit did not finish, or the peak working set passed 1 GiB; the
# answer goal (1 s) is reported, and fails the run only when
# SELVIX_SOAK_STRICT=1 (loaded machines answer late now and then).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-600}"
[[ "$seconds" =~ ^[0-9]+$ && "$seconds" -gt 0 ]] || { echo "usage: plugin_soak.sh [SECONDS]" >&2; exit 2; }

if [[ -z "${SELVIX_WINE_MNTNS:-}" || "$SELVIX_WINE_MNTNS" != "$(readlink /proc/self/ns/mnt)" ||
      "${SELVIX_NETNS:-}" != "$(readlink /proc/self/ns/net)" || "${SELVIX_ISOLATED:-}" != 1 ]]; then
    exec "$root/scripts/wine-isolated" "$0" "$@"
fi

peers_bin="${SELVIX_SOAK_PEERS:-$root/build/bench/soak_peers}"
soak_exe="$root/build-win32/tests/win32/player/plugin_soak.exe"
[[ -x "$peers_bin" ]] || { echo "plugin_soak: no $peers_bin (run scripts/build)" >&2; exit 2; }
[[ -f "$soak_exe" ]] || { echo "plugin_soak: no $soak_exe (run scripts/build win32)" >&2; exit 2; }

peer_count=20
max_peak_mib=1024
answer_goal_ms=1000

work="$(mktemp -d "${TMPDIR:-/tmp}/svx-soak-XXXXXX")"
peers_pid=""
stop_peers() {
    [[ -n "$peers_pid" ]] || return 0
    kill -TERM "$peers_pid" 2>/dev/null || true
    for _ in $(seq 100); do
        kill -0 "$peers_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$peers_pid" 2>/dev/null || true
    wait "$peers_pid" 2>/dev/null || true
    peers_pid=""
}
cleanup() {
    stop_peers
    rm -rf "$work"
}
trap cleanup EXIT

# The peers first; the huge one announces itself once its list is built.
"$peers_bin" --max-seconds $((seconds + 900)) >"$work/peers.out" 2>&1 &
peers_pid=$!
for _ in $(seq 1800); do
    grep -q "^soak_peers: ready" "$work/peers.out" && break
    kill -0 "$peers_pid" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "^soak_peers: ready" "$work/peers.out"; then
    echo "plugin_soak: the peers did not start:" >&2
    cat "$work/peers.out" >&2
    exit 1
fi
cat "$work/peers.out"

# A crash must end the program, not wait on Wine's crash dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true

echo "plugin_soak: the player runs for $seconds s"
started=$(date +%s)
status=0
# Bounded even if the program's own watchdog fails: its run, the wait for
# the peers, quit, and Wine's start.
timeout --kill-after=30 $((seconds + 600)) \
    "$root/tests/win32/run-under-wine.sh" "$soak_exe" "$seconds" "$peer_count" >"$work/soak.out" 2>&1 || status=$?
grep -v '^\(fixme\|err\|warn\):' "$work/soak.out" || true
echo "plugin_soak: the player's run took $(($(date +%s) - started)) s, exit status $status"

stop_peers
sed -n '/^soak_peers: what each peer was asked/,$p' "$work/peers.out"
log="$WINEPREFIX/drive_c/svxshare.log"
if [[ -f "$log" ]]; then
    echo "plugin_soak: the plug-in's log $log: $(wc -l <"$log") lines, $(grep -c '^Error' "$log" || true) errors;" \
        "its commonest lines (numbers as N):"
    sed 's/[0-9][0-9]*/N/g' "$log" | sort | uniq -c | sort -rn | head -n 8
fi

result="$(grep '^SOAK RESULT' "$work/soak.out" | tail -n 1 || true)"
value() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$result"; }
failures=()
if [[ -z "$result" ]]; then
    failures+=("the player died without a report (exit status $status)")
else
    [[ "$(value lived)" == 1 ]] || failures+=("the player did not live to the end")
    [[ "$(value quit_finished)" == 1 ]] || failures+=("quit did not finish")
    peak="$(value peak_working_set_mib)"
    ((${peak%.*} <= max_peak_mib)) || failures+=("peak working set $peak MiB > $max_peak_mib MiB")
    answer="$(value longest_answer_ms)"
    if ((${answer%.*} > answer_goal_ms)); then
        if [[ "${SELVIX_SOAK_STRICT:-}" == 1 ]]; then
            failures+=("longest answer $answer ms > $answer_goal_ms ms")
        else
            echo "plugin_soak: note: longest answer $answer ms is over the $answer_goal_ms ms goal" \
                "(fails the run with SELVIX_SOAK_STRICT=1)"
        fi
    fi
    ((status == 0)) || failures+=("the program exited with status $status")
fi

if ((${#failures[@]})); then
    for f in "${failures[@]}"; do echo "plugin_soak: FAILED: $f"; done
    exit 1
fi
echo "plugin_soak: passed"
