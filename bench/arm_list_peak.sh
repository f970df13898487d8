#!/usr/bin/env bash
# A peer's list of a million tracks in the 32-bit armhf build against the
# amd64 build, in one run: bench/list_peak under qemu-arm and under
# qemu-x86_64 (so both carry the same emulator), and natively for reference.
# Prints each run's figures and the armhf / amd64 ratios of the parse's heap
# peak and of the process's peak resident memory. The resident figures under
# qemu include the emulator's own memory (its code cache), the same for both.
#
#   bench/arm_list_peak.sh [TRACKS]      (default 1000000)
#
# Needs build/ and build-armhf/ with list_peak (scripts/build "" list_peak,
# scripts/build armhf list_peak). Opens no socket.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tracks="${1:-1000000}"
out="$(mktemp -d /tmp/selvix-arm-list-peak.XXXXXX)"
trap 'rm -rf "$out"' EXIT

run() {  # name, command...
    local name="$1"; shift
    echo "== $name: $*"
    "$@" "$tracks" 2>&1 | tee "$out/$name"
}
run amd64 "$root/build/bench/list_peak"
run amd64-qemu qemu-x86_64-static "$root/build/bench/list_peak"
run armhf-qemu qemu-arm-static "$root/build-armhf/bench/list_peak"

heap() { sed -n 's/^parse peak: heap +\([0-9.]*\) MiB.*/\1/p' "$out/$1"; }
system() { sed -n 's/^system peak over the run: \([0-9.]*\) MiB/\1/p' "$out/$1"; }
rows() { sed -n 's/^parse: \([0-9]*\) tracks.*/\1/p' "$out/$1"; }
echo "== armhf / amd64, both under qemu ($tracks tracks; armhf parsed $(rows armhf-qemu), amd64 $(rows amd64-qemu))"
echo "parse heap peak:     $(heap armhf-qemu) / $(heap amd64-qemu) MiB = $(echo "$(heap armhf-qemu) $(heap amd64-qemu)" | awk '{printf "%.2f", $1 / $2}')"
echo "peak resident (run): $(system armhf-qemu) / $(system amd64-qemu) MiB = $(echo "$(system armhf-qemu) $(system amd64-qemu)" | awk '{printf "%.2f", $1 / $2}')"
