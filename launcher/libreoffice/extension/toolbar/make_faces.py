#!/usr/bin/env python3
"""Draws the faces of the add-in toolbar's nine buttons as PNG files (16 and 26 pixels).

    make_faces.py OUTPUT_FOLDER

Each face is a few filled shapes on a transparent ground, rasterised here with plain Python so
the build needs no imaging library.
"""
import math
import os
import struct
import sys
import zlib

BLUE = (38, 92, 170, 255)
GREEN = (30, 150, 60, 255)
AMBER = (220, 150, 20, 255)
RED = (200, 40, 40, 255)
GREY = (90, 90, 90, 255)
WHITE = (255, 255, 255, 255)


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def fill(self, inside, colour):
        # Sample each pixel at 4x4 points so edges come out smooth at 16 pixels.
        n = self.size
        for y in range(n):
            for x in range(n):
                hits = sum(inside((x + (i + 0.5) / 4) / n, (y + (j + 0.5) / 4) / n)
                           for i in range(4) for j in range(4))
                if hits:
                    a = colour[3] * hits / 16
                    r, g, b, old = self.px[y][x]
                    out = a + old * (1 - a / 255)
                    mix = (lambda c, o: round((c * a + o * old * (1 - a / 255)) / out)) if out else (lambda c, o: c)
                    self.px[y][x] = (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), round(out))

    def rect(self, x0, y0, x1, y1, colour):
        self.fill(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, colour)

    def disc(self, cx, cy, r, colour):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, colour)

    def ring(self, cx, cy, r0, r1, colour):
        self.fill(lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1, colour)

    def polygon(self, points, colour):
        def inside(x, y):
            # Even-odd rule.
            c = False
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                    c = not c
            return c
        self.fill(inside, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        def inside(x, y):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
            return math.hypot(x - x0 - t * dx, y - y0 - t * dy) <= width / 2
        self.fill(inside, colour)

    def png(self):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        head = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", head) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def about(c):
    c.disc(0.5, 0.5, 0.46, BLUE)
    c.rect(0.43, 0.42, 0.57, 0.80, WHITE)
    c.disc(0.5, 0.27, 0.085, WHITE)


def connect(c):
    # Two plug halves meeting on a cable.
    c.line(0.06, 0.5, 0.30, 0.5, 0.10, GREY)
    c.rect(0.28, 0.30, 0.46, 0.70, BLUE)
    c.rect(0.46, 0.36, 0.58, 0.42, GREY)
    c.rect(0.46, 0.58, 0.58, 0.64, GREY)
    c.rect(0.60, 0.30, 0.76, 0.70, BLUE)
    c.line(0.74, 0.5, 0.96, 0.5, 0.10, GREY)


def files(c):
    c.polygon([(0.06, 0.22), (0.38, 0.22), (0.46, 0.32), (0.94, 0.32), (0.94, 0.84), (0.06, 0.84)], AMBER)
    c.rect(0.06, 0.42, 0.94, 0.46, (255, 255, 255, 160))


def functions(c):
    # A toothed wheel.
    c.ring(0.5, 0.5, 0.16, 0.34, GREY)
    for k in range(8):
        a = k * math.pi / 4
        c.line(0.5 + 0.30 * math.cos(a), 0.5 + 0.30 * math.sin(a),
               0.5 + 0.45 * math.cos(a), 0.5 + 0.45 * math.sin(a), 0.13, GREY)


def measure(c):
    # A display with one reading and a gauge needle.
    c.rect(0.04, 0.18, 0.96, 0.82, GREY)
    c.rect(0.12, 0.28, 0.88, 0.72, (210, 240, 210, 255))
    c.line(0.24, 0.64, 0.50, 0.38, 0.09, GREEN)
    c.line(0.50, 0.38, 0.62, 0.52, 0.09, GREEN)
    c.line(0.62, 0.52, 0.78, 0.34, 0.09, GREEN)


def charts(c):
    c.rect(0.08, 0.88, 0.94, 0.94, GREY)
    c.rect(0.10, 0.56, 0.26, 0.86, BLUE)
    c.rect(0.32, 0.30, 0.48, 0.86, BLUE)
    c.rect(0.54, 0.46, 0.70, 0.86, BLUE)
    c.rect(0.76, 0.16, 0.92, 0.86, BLUE)


def start(c):
    c.polygon([(0.22, 0.10), (0.88, 0.5), (0.22, 0.90)], GREEN)


def pause(c):
    c.rect(0.20, 0.12, 0.40, 0.88, AMBER)
    c.rect(0.60, 0.12, 0.80, 0.88, AMBER)


def stop(c):
    c.rect(0.16, 0.16, 0.84, 0.84, RED)


FACES = [("about", about), ("connect", connect), ("files", files), ("functions", functions),
         ("measure", measure), ("charts", charts), ("start", start), ("pause", pause), ("stop", stop)]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_faces.py OUTPUT_FOLDER")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, draw in FACES:
        for size in (16, 26):
            c = Canvas(size)
            draw(c)
            with open(os.path.join(out, f"{name}_{size}.png"), "wb") as f:
                f.write(c.png())


if __name__ == "__main__":
    main()
