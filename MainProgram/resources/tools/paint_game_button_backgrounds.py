#!/usr/bin/env python3
"""Paints the game status button's five 242 x 60 backgrounds as plain PNG files.

Run it when a background changes:
    python3 MainProgram/resources/tools/paint_game_button_backgrounds.py MainProgram/resources/imgs/contents
"""
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 242, 60

# name: (top colour, bottom colour, border colour or None)
BACKGROUNDS = {
    "gamestate_button_important.png": ((0xFF, 0xE4, 0x9C), (0xF0, 0xB9, 0x4A), None),
    "gamestate_button_important_hover.png": ((0xFF, 0xEF, 0xC0), (0xF7, 0xCB, 0x64), None),
    "gamestate_button_clickable.png": ((0x3C, 0x35, 0x28), (0x2A, 0x25, 0x1D), (0x8A, 0x76, 0x4A)),
    "gamestate_button_clickable_hover.png": ((0x4C, 0x43, 0x31), (0x37, 0x30, 0x24), (0xB8, 0x9C, 0x5E)),
    "gamestate_button_bk_noclick.png": ((0x2E, 0x2E, 0x2E), (0x24, 0x24, 0x24), (0x3A, 0x3A, 0x3A)),
}


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def rows(top, bottom, border):
    for y in range(HEIGHT):
        colour = mix(top, bottom, y / (HEIGHT - 1))
        line = bytearray([0])
        for x in range(WIDTH):
            edge = border and (x == 0 or y == 0 or x == WIDTH - 1 or y == HEIGHT - 1)
            line += bytes(border if edge else colour) + b"\xff"
        yield bytes(line)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(top, bottom, border):
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    pixels = zlib.compress(b"".join(rows(top, bottom, border)), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    for name, (top, bottom, border) in BACKGROUNDS.items():
        (folder / name).write_bytes(png(top, bottom, border))


if __name__ == "__main__":
    main()
