#!/usr/bin/python3
"""Draws the picture of the "SelvaneImages" HII image package and stores it packed.

The driver builds the package when it installs its forms (package type 6, no palette; one
image block for image id 1: an extension block of the four-byte-length kind (0x32) whose
second type byte is the vendor value 0x80, carrying a 16-bit width, a 16-bit height and
width x height pixels of four bytes (blue, green, red, reserved), row by row from the top;
then the end block). The image file carries only the picture, packed by
picture_packing.py, which the driver expands into the package. The picture, a folder with
a sheet of paper on a shaded tile, is drawn here.

Usage:
    image_package.py --output OUT.cpp --header HEADER.h --symbol SYMBOL [--ppm FILE]

The output defines `const UINT8 SYMBOL[]`: the packed picture behind its own 32-bit
length. --ppm also writes the picture as a PPM file to look at.
"""

import argparse
import struct
import sys

from blob_source import c_array, write_source
from picture_packing import pack_picture, unpack_picture

SIZE = 300


def inside_rounded(x, y, left, top, right, bottom, radius):
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - 1 - radius)
    cy = min(max(y, top + radius), bottom - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def mix(a, b, t):
    return tuple(round(p + (q - p) * t) for p, q in zip(a, b))


def pixel(x, y):
    """The colour (red, green, blue) at x, y."""
    # The folder's front, shaded from top to bottom, in front of a sheet of paper with a
    # few ruled lines; behind both the folder's back with its tab.
    if inside_rounded(x, y, 52, 130, 248, 236, 12):
        return mix((250, 196, 70), (226, 150, 30), (y - 130) / 106)
    if inside_rounded(x, y, 96, 62, 214, 190, 6):
        if 96 + 16 <= x < 214 - 16 and y in range(82, 130, 14):
            return (150, 170, 200)
        return (248, 248, 244)
    if inside_rounded(x, y, 52, 84, 140, 120, 10) or inside_rounded(x, y, 52, 104, 248, 236, 12):
        return (214, 146, 32)
    # The tile behind it, shaded diagonally; transparent-looking margin around it.
    if inside_rounded(x, y, 12, 12, 288, 288, 36):
        return mix((34, 74, 130), (20, 130, 140), (x + y) / (2 * SIZE))
    return (0, 0, 0)


def picture():
    rows = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            red, green, blue = pixel(x, y)
            rows += bytes((blue, green, red, 0))
    return bytes(rows)


def write_ppm(path, pixels):
    with open(path, "wb") as out:
        out.write(f"P6 {SIZE} {SIZE} 255\n".encode())
        out.write(bytes(b for i in range(0, len(pixels), 4) for b in (pixels[i + 2], pixels[i + 1], pixels[i])))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--header", required=True, help="header declaring the symbol")
    parser.add_argument("--symbol", required=True)
    parser.add_argument("--ppm")
    args = parser.parse_args(argv)
    pixels = picture()
    packed = pack_picture(SIZE, SIZE, pixels)
    if unpack_picture(packed) != pixels:
        print("image_package.py: the packed picture does not expand to the picture", file=sys.stderr)
        return 1
    blob = struct.pack("<I", len(packed) + 4) + packed
    try:
        if args.ppm:
            write_ppm(args.ppm, pixels)
        write_source(args.output, "image_package.py", args.header, [c_array(args.symbol, blob, compact=True)])
    except OSError as error:
        print(f"image_package.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
