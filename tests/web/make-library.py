#!/usr/bin/env python3
"""Writes a small library for the web suite: tones of our own making (mono
16-bit WAV at 8 kHz) tagged with the given artist, title and album, in any
script, and optionally a track number, a disc number and a year. The tags
are in a RIFF INFO chunk and in an ID3v2.4 chunk, which also carries the
album's cover: a PNG of our own making, a colour drawn from the album's name.
  make-library.py DIR SECONDS "Artist|Title|Album[|track[|disc[|year]]]" ..."""
import math, os, struct, sys, wave, zlib

RATE = 8000

def info_chunk(title, artist, album):
    def sub(tag, text):
        data = text.encode("utf-8") + b"\0"
        if len(data) % 2:
            data += b"\0"
        return tag + struct.pack("<I", len(data)) + data
    body = b"INFO" + sub(b"INAM", title) + sub(b"IART", artist) + sub(b"IPRD", album)
    return b"LIST" + struct.pack("<I", len(body)) + body

def cover_png(name, size=256):
    """A square of two colours from the album's name: top left to bottom right."""
    h = zlib.crc32(name.encode("utf-8"))
    a = ((h >> 16) & 0xFF, (h >> 8) & 0xFF, h & 0xFF)
    b = (255 - a[0], 255 - a[1], 255 - a[2])
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(a if x + y < size else b)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])

def id3_chunk(title, artist, album, track, disc, year):
    def frame(fid, data):
        return fid + syncsafe(len(data)) + b"\0\0" + data
    def text(fid, value):
        return frame(fid, b"\x03" + value.encode("utf-8"))
    frames = text(b"TIT2", title) + text(b"TPE1", artist) + text(b"TALB", album)
    if track:
        frames += text(b"TRCK", str(track))
    if disc:
        frames += text(b"TPOS", str(disc))
    if year:
        frames += text(b"TDRC", str(year))
    if album:
        frames += frame(b"APIC", b"\x00image/png\x00\x03\x00" + cover_png(album))
    tag = b"ID3\x04\x00\x00" + syncsafe(len(frames)) + frames
    if len(tag) % 2:
        tag += b"\0"
    return b"id3 " + struct.pack("<I", len(tag)) + tag

def write(path, seconds, freq, artist, title, album, track, disc, year):
    n = RATE * seconds
    frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * freq * i / RATE))) for i in range(n))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    with open(path, "rb") as f:
        data = f.read() + info_chunk(title, artist, album) + id3_chunk(title, artist, album, track, disc, year)
    data = data[:4] + struct.pack("<I", len(data) - 8) + data[8:]
    with open(path, "wb") as f:
        f.write(data)

def main():
    root, seconds = sys.argv[1], int(sys.argv[2])
    os.makedirs(root, exist_ok=True)
    for i, track_arg in enumerate(sys.argv[3:]):
        fields = track_arg.split("|")
        artist, title, album = fields[:3]
        track, disc, year = (int(x) if x else 0 for x in (fields[3:] + ["", "", ""])[:3])
        write(os.path.join(root, "%02d.wav" % (i + 1)), seconds, 220 + 40 * i, artist, title, album, track, disc, year)

main()
