#!/usr/bin/env python3
"""Draws the program's small pictures (spinners, product placeholder, window
icon, buttons) and writes them beside this script. Run by hand after a
change; the written files are kept in the repository."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixels):
    """pixels: list of rows of (r, g, b, a)."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9))
    data += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def render(width, height, coverage, colour, samples=4):
    """coverage(x, y) -> 0..1 at a sample point; colour(x, y) -> (r, g, b)."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            total = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    total += coverage(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)
            alpha = total / (samples * samples)
            r, g, b = colour(x + 0.5, y + 0.5)
            row.append((r, g, b, int(round(alpha * 255))))
        rows.append(row)
    return rows


def arc_coverage(size, inner, outer, start_deg, sweep_deg):
    centre = size / 2.0

    def cov(x, y):
        dx, dy = x - centre, y - centre
        d = math.hypot(dx, dy)
        if d < inner or d > outer:
            return 0.0
        angle = (math.degrees(math.atan2(dy, dx)) - start_deg) % 360.0
        return 1.0 if angle <= sweep_deg else 0.0

    return cov


def spinner(name, rgb):
    size = 32

    def colour(x, y):
        return rgb

    base = arc_coverage(size, 10.0, 14.0, 0.0, 270.0)
    centre = size / 2.0

    def cov(x, y):
        # The arc fades towards its tail so the turning direction shows.
        if not base(x, y):
            return 0.0
        angle = math.degrees(math.atan2(y - centre, x - centre)) % 360.0
        return 0.25 + 0.75 * (angle / 270.0)

    write_png(name, size, size, render(size, size, cov, colour))


def placeholder(name):
    size = 64

    def cov(x, y):
        # A rounded square.
        r = 10.0
        cx = min(max(x, r + 2), size - r - 2)
        cy = min(max(y, r + 2), size - r - 2)
        return 1.0 if math.hypot(x - cx, y - cy) <= r else 0.0

    def colour(x, y):
        d = math.hypot(x - 32, y - 32)
        if 12 <= d <= 20:
            return (255, 255, 255)
        t = y / size
        return (int(40 + 40 * t), int(110 + 40 * t), int(200 - 30 * t))

    write_png(name, size, size, render(size, size, cov, colour))


def window_icon(name):
    size = 256

    def cov(x, y):
        return 1.0 if math.hypot(x - 128, y - 128) <= 120 else 0.0

    def colour(x, y):
        d = math.hypot(x - 128, y - 128)
        if 60 <= d <= 84 and not (x > 128 and abs(y - 128) < 30):
            return (255, 255, 255)
        return (30, 120, 210)

    write_png(name, size, size, render(size, size, cov, colour, samples=2))


def segment_distance(x, y, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(x - (ax + t * vx), y - (ay + t * vy))


def back_arrow(name):
    size = 24

    def cov(x, y):
        # A chevron pointing left.
        d = min(segment_distance(x, y, 15, 5, 8, 12), segment_distance(x, y, 8, 12, 15, 19))
        return 1.0 if d <= 1.5 else 0.0

    write_png(name, size, size, render(size, size, cov, lambda x, y: (80, 80, 90)))


def menu_icon(name):
    size = 24

    def cov(x, y):
        if not 4 <= x <= 20:
            return 0.0
        return 1.0 if any(abs(y - c) <= 1.2 for c in (7, 12, 17)) else 0.0

    write_png(name, size, size, render(size, size, cov, lambda x, y: (80, 80, 90)))


def gif_lzw(indices, min_code_size=8):
    """LZW stream without a dictionary: a clear code before the table would
    grow to 9 bits, so every code stays 9 bits wide."""
    clear = 1 << min_code_size
    end = clear + 1
    codes = []
    run = 0
    for index in indices:
        if run == 0:
            codes.append(clear)
        codes.append(index)
        run = (run + 1) % 254
    codes.append(end)
    out = bytearray()
    bits = 0
    nbits = 0
    for code in codes:
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    blocks = bytearray([min_code_size])
    for i in range(0, len(out), 255):
        piece = out[i:i + 255]
        blocks.append(len(piece))
        blocks += piece
    blocks.append(0)
    return bytes(blocks)


def animated_spinner(name):
    size = 32
    frames = 8
    palette = [(255, 255, 255)] * 256
    for i in range(1, 9):
        t = i / 8.0
        palette[i] = (int(255 - t * (255 - 40)), int(255 - t * (255 - 130)), int(255 - t * (255 - 220)))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", size, size, 0xF7, 0, 0)
    for rgb in palette:
        data += bytes(rgb)
    data += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for f in range(frames):
        indices = []
        for y in range(size):
            for x in range(size):
                dx, dy = x + 0.5 - 16, y + 0.5 - 16
                d = math.hypot(dx, dy)
                index = 0
                for dot in range(8):
                    angle = math.radians(dot * 45)
                    px, py = 16 + 11 * math.cos(angle), 16 + 11 * math.sin(angle)
                    if math.hypot(x + 0.5 - px, y + 0.5 - py) <= 3.0 and d > 0:
                        index = 1 + (dot - f) % 8
                indices.append(index)
        # Index 0 is transparent, and each frame is cleared before the next
        # one so that no dot of the previous frame stays behind.
        data += b"\x21\xF9\x04\x09" + struct.pack("<H", 10) + b"\x00\x00"
        data += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0)
        data += gif_lzw(indices)
    data += b"\x3B"
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


if __name__ == "__main__":
    spinner("loader-blue-32.png", (40, 130, 220))
    spinner("loader-gray-32.png", (120, 120, 130))
    placeholder("OmnivaneU-64x64.png")
    window_icon("Stowmaster.png")
    back_arrow("back.png")
    menu_icon("menu.png")
    animated_spinner("spinner3-bluey.gif")
