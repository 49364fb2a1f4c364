#!/usr/bin/env python3
"""A peer for the benchmark: prints name, size and resolution of each file named in a list.

    pillow_peer.py LIST            Pillow: Image.open is lazy and reads only the header
    pillow_peer.py --imagesize LIST    python3-imagesize (reads PNG, JPEG, GIF, TIFF, ...)
"""
import os
import sys


def main():
    args = sys.argv[1:]
    use_imagesize = bool(args) and args[0] == "--imagesize"
    if use_imagesize:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    with open(args[0], encoding="utf-8") as names:
        paths = [line.rstrip("\n") for line in names if line.strip()]
    out = []
    if use_imagesize:
        import imagesize

        for path in paths:
            try:
                width, height = imagesize.get(path)
            except Exception:  # a peer that cannot read a file just reports it
                width = height = -1
            out.append("%s %d %dx%d" % (os.path.basename(path), os.path.getsize(path),
                                        width, height))
    else:
        from PIL import Image

        for path in paths:
            try:
                with Image.open(path) as image:
                    width, height = image.size
            except Exception:
                width = height = -1
            out.append("%s %d %dx%d" % (os.path.basename(path), os.path.getsize(path),
                                        width, height))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
