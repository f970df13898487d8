# Sourced by the benchmarks that run selvix-node over a generated music tree
# (scan_start.sh, watch_latency.sh), with $root set and inside scripts/isolated:
# sets node_bin, a work folder removed on exit (with the node in $node_pid
# stopped), and make_music_tree DIR FILES.
node_bin="$root/build/cli/selvix-node"
work="$(mktemp -d "/tmp/selvix-$(basename "$0" .sh).XXXXXX")"
node_pid=""
cleanup() {
    [[ -n "$node_pid" ]] && kill "$node_pid" 2>/dev/null && wait "$node_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# 100 files a folder, 10 folders an album level: the shape of a music tree.
make_music_tree() {
    python3 - "$1" "$2" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "Artist %d" % (i // 1000), "Album %d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "%02d Track %d.mp3" % (i % 100, i)), "wb") as f:
        f.write(b"\0" * 128)
PY
}
