#!/usr/bin/python3
"""Draws the two source images of the update screen once: logo.png (150 x 150, the brand
mark in white on a bar-blue square) and pointer.png (12 x 19 arrow, black outline, white
fill, transparent outside). Run it again only to change the artwork:

    /usr/bin/python3 update_progress/images/draw_images.py update_progress/images
"""
import math
import os
import sys

import png

BAR_BLUE = (0, 150, 214)
WHITE = (255, 255, 255)
SIZE = 150
SAMPLES = 4  # per axis, for smooth edges


def rounded_square(x, y, cx, cy, half, radius):
    """Signed distance to a square of half-size `half` with rounded corners."""
    qx = abs(x - cx) - (half - radius)
    qy = abs(y - cy) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def in_rect(x, y, left, top, right, bottom):
    return left <= x < right and top <= y < bottom


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def mark(x, y):
    """The brand mark: a chip outline with three pins per side around an upward arrow."""
    c = SIZE / 2
    body = rounded_square(x, y, c, c, 38, 9)
    if -6 <= body <= 0:
        return True
    for offset in (-20, 0, 20):
        pin = c + offset
        if in_rect(x, y, pin - 3, c - 52, pin + 3, c - 38) or in_rect(x, y, pin - 3, c + 38, pin + 3, c + 52):
            return True
        if in_rect(x, y, c - 52, pin - 3, c - 38, pin + 3) or in_rect(x, y, c + 38, pin - 3, c + 52, pin + 3):
            return True
    if in_triangle(x, y, (c, c - 24), (c - 18, c - 2), (c + 18, c - 2)):
        return True
    return in_rect(x, y, c - 6, c - 3, c + 6, c + 22)


def draw_logo(path):
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            hits = sum(
                mark(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                for sy in range(SAMPLES)
                for sx in range(SAMPLES)
            )
            share = hits / (SAMPLES * SAMPLES)
            row.extend(round(b + (w - b) * share) for b, w in zip(BAR_BLUE, WHITE))
        rows.append(row)
    assert tuple(rows[0][0:3]) == BAR_BLUE, "the top-left pixel must be bar blue"
    with open(path, "wb") as out:
        png.Writer(SIZE, SIZE, greyscale=False).write(out, rows)


# B black outline, W white fill, . transparent.
POINTER = [
    "B...........",
    "BB..........",
    "BWB.........",
    "BWWB........",
    "BWWWB.......",
    "BWWWWB......",
    "BWWWWWB.....",
    "BWWWWWWB....",
    "BWWWWWWWB...",
    "BWWWWWWWWB..",
    "BWWWWWWWWWB.",
    "BWWWWWWBBBBB",
    "BWWWBWWB....",
    "BWWBBWWB....",
    "BWB..BWWB...",
    "BB...BWWB...",
    "B.....BWWB..",
    "......BWWB..",
    ".......BB...",
]
COLOURS = {"B": (0, 0, 0, 255), "W": (255, 255, 255, 255), ".": (0, 0, 0, 0)}


def draw_pointer(path):
    assert len(POINTER) == 19 and all(len(line) == 12 for line in POINTER)
    rows = [[v for ch in line for v in COLOURS[ch]] for line in POINTER]
    with open(path, "wb") as out:
        png.Writer(12, 19, greyscale=False, alpha=True).write(out, rows)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    draw_logo(os.path.join(folder, "logo.png"))
    draw_pointer(os.path.join(folder, "pointer.png"))


if __name__ == "__main__":
    main()
