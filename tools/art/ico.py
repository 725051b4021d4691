#!/usr/bin/env python3
"""Writes a Windows .ico file whose images are 32-bit BMP (DIB) entries with alpha.

    ico.py OUT.ico IMAGE.png [IMAGE.png ...]

Each PNG must be square and at most 256 pixels; ImageMagick's convert reads it as RGBA.  Every
image is stored the classic way (not as an embedded PNG): a BITMAPINFOHEADER whose height counts
the colour rows and the mask rows, the BGRA rows bottom-up, then a 1-bit AND mask, also
bottom-up, each mask row padded to 4 bytes.  A pixel is marked transparent in the mask when its
alpha is below 128, so that programs which ignore alpha still get a clean outline.
"""
import struct
import subprocess
import sys


def rgba(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    if width != height or width > 256:
        sys.exit("%s: an icon image must be square and at most 256 pixels" % path)
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout
    if len(data) != width * height * 4:
        sys.exit("%s: unexpected pixel data" % path)
    return width, data


def dib(width, data):
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for row in range(width - 1, -1, -1):
        line = data[row * width * 4:(row + 1) * width * 4]
        bits = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = line[x * 4:x * 4 + 4]
            colour += bytes((b, g, r, a))
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, width * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: ico.py OUT.ico IMAGE.png [IMAGE.png ...]")
    images = [dib(*rgba(p)) for p in sys.argv[2:]]
    sizes = [rgba(p)[0] for p in sys.argv[2:]]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
