#!/usr/bin/python3
"""Builds UEFI HII string packages from readable per-language string files.

Each string file holds one language of one package list:

    # comment
    language fr-FR
    0x01 "Français"
    0x02 "Disquette USB"

Texts are JSON strings (so \\", \\\\ and \\n work). Ids may leave gaps; a gap becomes a
skip block, so the id has no text in that language. Runs of wide (East Asian) characters
are wrapped in U+FFF1 ... U+FFF0 so that the text between them is drawn narrow.

Usage:
    string_packages.py --output OUT.cpp --header HEADER.h \\
        SYMBOL=FILE[,FILE...] [SYMBOL=FILE[,FILE...] ...]

For every SYMBOL the output defines `const UINT8 SYMBOL[]`: a blob that starts with its
own 32-bit length, followed by one string package per file, in the order given.
"""

import argparse
import json
import re
import struct
import sys
import unicodedata

from blob_source import c_array, write_source

STRING_PACKAGE_TYPE = 0x04
SIBT_END = 0x00
SIBT_STRING_UCS2 = 0x14
SIBT_SKIP2 = 0x21
SIBT_SKIP1 = 0x22
WIDE_GLYPH = "\uFFF1"
NARROW_GLYPH = "\uFFF0"
LINE = re.compile(r'^(0x[0-9A-Fa-f]+|\d+)\s+(".*")\s*$')


class StringFileError(Exception):
    pass


def is_wide(character):
    return unicodedata.east_asian_width(character) in ("W", "F")


def wrap_wide_runs(text):
    out = []
    in_run = False
    for character in text:
        wide = is_wide(character)
        if wide and not in_run:
            out.append(WIDE_GLYPH)
        elif not wide and in_run:
            out.append(NARROW_GLYPH)
        in_run = wide
        out.append(character)
    if in_run:
        out.append(NARROW_GLYPH)
    return "".join(out)


def read_string_file(path):
    language = None
    strings = {}
    with open(path, encoding="utf-8") as source:
        for number, raw in enumerate(source, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            where = f"{path}:{number}"
            if line.startswith("language "):
                language = line.split(None, 1)[1].strip()
                continue
            match = LINE.match(line)
            if not match:
                raise StringFileError(f"{where}: expected <id> \"text\"")
            string_id = int(match.group(1), 0)
            if not 1 <= string_id <= 0xFFFF:
                raise StringFileError(f"{where}: string id {string_id} out of range")
            if string_id in strings:
                raise StringFileError(f"{where}: string id {string_id:#x} given twice")
            try:
                text = json.loads(match.group(2))
            except json.JSONDecodeError as error:
                raise StringFileError(f"{where}: bad text: {error}") from None
            if any(ord(c) > 0xFFFF for c in text):
                raise StringFileError(f"{where}: characters beyond UCS-2")
            strings[string_id] = wrap_wide_runs(text)
    if language is None:
        raise StringFileError(f"{path}: no 'language' line")
    return language, strings


def skip_blocks(count):
    blocks = b""
    while count > 0:
        if count <= 0xFF:
            return blocks + struct.pack("<BB", SIBT_SKIP1, count)
        step = min(count, 0xFFFF)
        blocks += struct.pack("<BH", SIBT_SKIP2, step)
        count -= step
    return blocks


def string_blocks(strings):
    blocks = b""
    next_id = 1
    for string_id in sorted(strings):
        blocks += skip_blocks(string_id - next_id)
        blocks += bytes([SIBT_STRING_UCS2]) + (strings[string_id] + "\0").encode("utf-16-le")
        next_id = string_id + 1
    return blocks + bytes([SIBT_END])


def string_package(language, strings):
    tag = language.encode("ascii") + b"\0"
    header_size = 46 + len(tag)
    blocks = string_blocks(strings)
    length = header_size + len(blocks)
    if length >= 1 << 24:
        raise StringFileError(f"{language}: package too large")
    header = struct.pack("<I", length | STRING_PACKAGE_TYPE << 24)
    header += struct.pack("<II", header_size, header_size)
    header += b"\0" * 32  # language window
    header += struct.pack("<H", 1)  # string 1 names the language
    return header + tag + blocks


def blob(paths):
    packages = b""
    for path in paths:
        packages += string_package(*read_string_file(path))
    return struct.pack("<I", len(packages) + 4) + packages


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True)
    parser.add_argument("--header", required=True, help="header declaring the symbols")
    parser.add_argument("lists", nargs="+", metavar="SYMBOL=FILE[,FILE...]")
    args = parser.parse_args(argv)
    arrays = []
    try:
        for item in args.lists:
            symbol, _, files = item.partition("=")
            if not symbol.isidentifier() or not files:
                raise StringFileError(f"bad list argument '{item}'")
            arrays.append(c_array(symbol, blob(files.split(","))))
        write_source(args.output, "string_packages.py", args.header, arrays)
    except (OSError, StringFileError) as error:
        print(f"string_packages.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
