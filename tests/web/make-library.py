#!/usr/bin/env python3
"""Writes a small library for the web suite: tones of our own making (mono
16-bit WAV at 8 kHz) tagged in a RIFF INFO chunk with the given artist,
title and album, in any script.
  make-library.py DIR SECONDS "Artist|Title|Album" ..."""
import math, os, struct, sys, wave

RATE = 8000

def info_chunk(title, artist, album):
    def sub(tag, text):
        data = text.encode("utf-8") + b"\0"
        if len(data) % 2:
            data += b"\0"
        return tag + struct.pack("<I", len(data)) + data
    body = b"INFO" + sub(b"INAM", title) + sub(b"IART", artist) + sub(b"IPRD", album)
    return b"LIST" + struct.pack("<I", len(body)) + body

def write(path, seconds, freq, artist, title, album):
    n = RATE * seconds
    frames = b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * freq * i / RATE))) for i in range(n))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)
    with open(path, "rb") as f:
        data = f.read() + info_chunk(title, artist, album)
    data = data[:4] + struct.pack("<I", len(data) - 8) + data[8:]
    with open(path, "wb") as f:
        f.write(data)

def main():
    root, seconds = sys.argv[1], int(sys.argv[2])
    os.makedirs(root, exist_ok=True)
    for i, track in enumerate(sys.argv[3:]):
        artist, title, album = track.split("|")
        write(os.path.join(root, "%02d.wav" % (i + 1)), seconds, 220 + 40 * i, artist, title, album)

main()
