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

# The same shape of tree, each file an MP3 as a tagger leaves it: an ID3v2.3
# tag with title, artist, album, track, disc, year and genre, and an APIC
# front cover (a 512 px JPEG of $2 bytes, distinct for each album), then ten
# MPEG frames. make_tagged_tree DIR FILES COVER_JPEG
make_tagged_tree() {
    python3 - "$1" "$2" "$3" <<'PY'
import os, struct, sys
root, n, cover_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
cover = open(cover_path, "rb").read()
def synchsafe(v):
    return bytes([(v >> 21) & 0x7F, (v >> 14) & 0x7F, (v >> 7) & 0x7F, v & 0x7F])
def frame(fid, body):
    return fid + struct.pack(">I", len(body)) + b"\0\0" + body
def text(fid, s):
    return frame(fid, b"\0" + s.encode("latin-1"))
mpeg = (b"\xff\xfb\x90\x64" + b"\0" * 413) * 10
for i in range(n):
    album = i // 100
    d = os.path.join(root, "Artist %d" % (i // 1000), "Album %d" % album)
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
        # A comment segment makes each album's cover its own picture.
        note = ("album %d" % album).encode()
        picture = cover[:2] + b"\xff\xfe" + struct.pack(">H", len(note) + 2) + note + cover[2:]
        apic = frame(b"APIC", b"\0image/jpeg\0\x03\0" + picture)
    frames = (text(b"TIT2", "Track %d" % i) + text(b"TPE1", "Artist %d" % (i // 1000)) +
              text(b"TALB", "Album %d" % album) + text(b"TRCK", "%d/100" % (i % 100 + 1)) +
              text(b"TPOS", "1/1") + text(b"TYER", "1999") + text(b"TCON", "Rock") + apic)
    with open(os.path.join(d, "%02d Track %d.mp3" % (i % 100, i)), "wb") as f:
        f.write(b"ID3\x03\0\0" + synchsafe(len(frames)) + frames + mpeg)
PY
}

# A 512 px JPEG made by the node's own tag reader from a drawn PNG: FILE.
make_cover_jpeg() {
    local dir="$work/cover-source"
    mkdir -p "$dir/album" "$dir/art"
    python3 - "$dir/album/cover.png" <<'PY'
import struct, sys, zlib, math
n = 800
rows = b"".join(b"\0" + bytes(v for x in range(n) for v in
                ((x * 255) // n, (y * 255) // n, int(127 + 120 * math.sin((x + y) / 40)))) for y in range(n))
def chunk(k, d):
    return struct.pack(">I", len(d)) + k + d + struct.pack(">I", zlib.crc32(k + d) & 0xFFFFFFFF)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 2, 0, 0, 0)) +
                              chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
    printf '\0' >"$dir/album/x.mp3"
    echo "$dir/album/x.mp3" | "$node_bin" --tag-reader "$dir/art" >/dev/null
    cp "$(ls "$dir"/art/*-512.jpg)" "$1"
}
