"""Packs a picture (four-byte pixels, row by row) into the packed form the firmware's
picture expander reads, so the images carry their pictures in a few kilobytes.

Packed form, all numbers little-endian:
    u16 width, u16 height, u16 palette size P (1..256)
    P palette colours of four bytes each (the pixel's own four bytes)
    tokens until width x height pixels are produced:
      c < 0x80:  a run of c + 1 literal pixels, one palette index byte each
      c >= 0x80: a copy of L pixels from D pixels back in the output, where
                 L = (c & 0x7F) + 2, plus a varint when (c & 0x7F) == 0x7F,
                 then a varint Z giving D - width zigzagged (0, -1, 1, -2 ... as
                 0, 1, 2, 3 ...), so that the row above and its neighbours take one byte
    varint: seven bits a byte, low bits first, high bit set while more follow.

The packer is greedy: at each pixel it takes the longest copy among the distances that
pictures repeat at (the pixel before, the row above and its neighbours) and a few recent
places with the same three pixels; a copy shorter than three pixels is written as literals.
"""

import struct

MIN_COPY = 3
LONG_LENGTH = 0x7F
RECENT_PLACES = 16


def _varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def _palette(pixels):
    colours = sorted(set(pixels))
    if len(colours) > 256:
        raise ValueError(f"{len(colours)} colours; a packed picture holds at most 256")
    return colours, {colour: index for index, colour in enumerate(colours)}


def _copy_length(pixels, here, distance):
    limit = len(pixels)
    length = 0
    while here + length < limit and pixels[here + length] == pixels[here + length - distance]:
        length += 1
    return length


def _best_copy(pixels, here, width, recent):
    best_length, best_distance = 0, 0
    candidates = [1, width, width - 1, width + 1, 2 * width]
    key = tuple(pixels[here:here + MIN_COPY])
    candidates += [here - place for place in recent.get(key, ())]
    for distance in candidates:
        if 0 < distance <= here:
            length = _copy_length(pixels, here, distance)
            if length > best_length:
                best_length, best_distance = length, distance
    return best_length, best_distance


def _zigzag(value):
    return 2 * value if value >= 0 else -2 * value - 1


def _unzigzag(value):
    return value >> 1 if value % 2 == 0 else -(value >> 1) - 1


def _copy_token(length, distance, width):
    extra = length - 2
    where = _varint(_zigzag(distance - width))
    if extra < LONG_LENGTH:
        return bytes([0x80 | extra]) + where
    return bytes([0x80 | LONG_LENGTH]) + _varint(extra - LONG_LENGTH) + where


def _literal_tokens(indices):
    out = bytearray()
    for start in range(0, len(indices), 0x80):
        chunk = indices[start:start + 0x80]
        out.append(len(chunk) - 1)
        out += bytes(chunk)
    return bytes(out)


def _remember(recent, pixels, place):
    key = tuple(pixels[place:place + MIN_COPY])
    places = recent.setdefault(key, [])
    places.insert(0, place)
    del places[RECENT_PLACES:]


def pack_picture(width, height, pixel_bytes):
    """The packed form of width x height pixels given as bytes, four per pixel."""
    if len(pixel_bytes) != width * height * 4:
        raise ValueError("pixel bytes do not match the size")
    pixels = [pixel_bytes[i:i + 4] for i in range(0, len(pixel_bytes), 4)]
    colours, index_of = _palette(pixels)
    out = bytearray(struct.pack("<HHH", width, height, len(colours)))
    out += b"".join(colours)
    literals, recent, here = [], {}, 0
    while here < len(pixels):
        length, distance = _best_copy(pixels, here, width, recent)
        if length < MIN_COPY:
            literals.append(index_of[pixels[here]])
            _remember(recent, pixels, here)
            here += 1
            continue
        out += _literal_tokens(literals)
        literals = []
        out += _copy_token(length, distance, width)
        for place in range(here, here + length):
            _remember(recent, pixels, place)
        here += length
    out += _literal_tokens(literals)
    return bytes(out)


def unpack_picture(packed):
    """The pixel bytes of a packed picture: the packer's own check of its output."""
    width, height, count = struct.unpack_from("<HHH", packed, 0)
    at = 6
    palette = [packed[at + 4 * i:at + 4 * i + 4] for i in range(count)]
    at += 4 * count
    pixels = []

    def varint():
        nonlocal at
        value, shift = 0, 0
        while True:
            byte = packed[at]
            at += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value

    while len(pixels) < width * height:
        control = packed[at]
        at += 1
        if control < 0x80:
            pixels += [palette[i] for i in packed[at:at + control + 1]]
            at += control + 1
            continue
        length = (control & 0x7F) + 2
        if control & 0x7F == LONG_LENGTH:
            length += varint()
        distance = width + _unzigzag(varint())
        for _ in range(length):
            pixels.append(pixels[-distance])
    return b"".join(pixels)
