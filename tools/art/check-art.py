#!/usr/bin/env python3
"""Checks the pictures that make-art.sh draws: every file present with the pixel size the
windows expect, the animations' frame counts and delays, and the icon files' structure (three
32-bit BMP images of 48, 32 and 16 pixels with consistent directory entries and headers).

    check-art.py            prints one line per problem and exits 1 when there is any
"""
import os
import struct
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RES = os.path.join(ROOT, "resources")

SIZES = {
    "lefttitle.png": (200, 25), "oem.png": (96, 96), "boot_background_game.png": (2560, 1440),
    "skin/background.png": (600, 422), "skin/background2.png": (600, 188),
    "skin/Complete.png": (16, 16), "skin/btn_normal.png": (200, 50), "skin/btn_hot.png": (200, 50),
    "skin/btn_dis.png": (200, 50), "skin/btn_path_normal.png": (60, 32),
    "skin/btn_path_hot.png": (60, 32), "skin/close_n.png": (13, 13), "skin/close_o.png": (13, 13),
    "skin/checked.png": (16, 16), "skin/unchecked.png": (16, 16), "skin/expand.png": (8, 6),
    "skin/reduce.png": (8, 6), "skin/progress.png": (10, 22), "skin/shadow.png": (246, 173),
    "skin/backgroundlogo.png": (360, 120), "skin/bg_down.jpg": (600, 110),
    "skin/custom.png": (16, 16), "skin/mainbutton_d.png": (120, 36),
    "skin/mainbutton_n.png": (120, 36), "skin/mainbutton_o.png": (120, 36),
    "skin/min.png": (13, 13), "skin/min_o.png": (13, 13), "skin/undouser.png": (16, 16),
}
# name: (width, height, frames, delay in hundredths of a second)
ANIMATIONS = {
    "skin/playPhoto.gif": (600, 312, 4, 300),
    "skin/environment.gif": (20, 20, 18, 0),
    "skin/init.gif": (36, 12, 12, 8),
}


def identify(path, fmt):
    return subprocess.run(["identify", "-format", fmt, path], check=True,
                          capture_output=True, text=True).stdout.split()


def check_icon(path):
    problems = []
    data = open(path, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if (reserved, kind, count) != (0, 1, 3):
        return ["%s: directory header %d,%d,%d, expected 0,1,3" % (path, reserved, kind, count)]
    for i, want in enumerate((48, 32, 16)):
        w, h, colours, res, planes, bpp, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if (w, h, colours, res, planes, bpp) != (want, want, 0, 0, 1, 32):
            problems.append("%s: entry %d is %dx%d, %d colours, %d planes, %d bits" % (path, i, w, h, colours, planes, bpp))
            continue
        if data[offset:offset + 8] == b"\x89PNG\r\n\x1a\n":
            problems.append("%s: entry %d is a PNG image, not a BMP" % (path, i))
            continue
        hs, bw, bh, bp, bb, comp, isize = struct.unpack_from("<IiiHHII", data, offset)
        mask = ((want + 31) // 32) * 4 * want
        if (hs, bw, bh, bp, bb, comp) != (40, want, want * 2, 1, 32, 0) or isize != want * want * 4 + mask \
                or size != 40 + isize or offset + size > len(data):
            problems.append("%s: entry %d has an inconsistent bitmap header" % (path, i))
    return problems


def main():
    problems = []
    for name, size in SIZES.items():
        path = os.path.join(RES, name)
        if not os.path.exists(path):
            problems.append("missing " + name)
        elif tuple(map(int, identify(path, "%w %h"))) != size:
            problems.append("%s is not %dx%d" % (name, *size))
    for name, (w, h, frames, delay) in ANIMATIONS.items():
        path = os.path.join(RES, name)
        if not os.path.exists(path):
            problems.append("missing " + name)
            continue
        found = identify(path, "%w,%h,%T ")
        if len(found) != frames or any(f != "%d,%d,%d" % (w, h, delay) for f in found):
            problems.append("%s: frames %s, expected %d of %dx%d with delay %d" % (name, found, frames, w, h, delay))
    for name in ("app.ico", "cloud.ico"):
        problems += check_icon(os.path.join(RES, name))
    for p in problems:
        print(p)
    print("%d problem(s)" % len(problems))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
