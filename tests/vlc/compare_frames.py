#!/usr/bin/env python3
"""compare_frames.py: VLC's yuv output (--yuv-chroma=RV32) against a
corvelle render's PNG frames.

  compare_frames.py OUT.raw RENDER_DIR [FIRST]
    OUT.raw     the file VLC's yuv video output wrote: a header line
                "RV32 W.. H.. F..", then per picture "FRAME\\n" and height
                rows of width pixels of blue, green, red, x
    RENDER_DIR  frame_NNNNNN.png of corvelle render --frames
    FIRST       the render's frame that VLC's first picture is (default 0)

Prints one line: pictures, frames, the pictures that differ and the values
(red, green, blue) that differ, with the largest difference. Exits 1 when
the counts differ or any value does; 2 on a file it cannot read.
"""
import glob
import os
import subprocess
import sys


def read_vlc(path):
    data = open(path, "rb").read()
    end = data.index(b"\n")
    fields = data[:end].split()
    if fields[0] != b"RV32":
        raise ValueError("%s: chroma %r, not RV32" % (path, fields[0]))
    width = int([f for f in fields if f.startswith(b"W")][0][1:])
    height = int([f for f in fields if f.startswith(b"H")][0][1:])
    size = width * height * 4
    pictures, at = [], end + 1
    while at < len(data):
        if data[at:at + 6] != b"FRAME\n":
            raise ValueError("%s: no FRAME at byte %d" % (path, at))
        at += 6
        if at + size > len(data):
            raise ValueError("%s: a picture cut short at byte %d" % (path, at))
        pictures.append(data[at:at + size])
        at += size
    return width, height, pictures


def read_render(folder, width, height, count):
    files = sorted(glob.glob(os.path.join(folder, "frame_*.png")))[:count]
    if not files:
        return []
    raw = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-start_number",
                          os.path.basename(files[0])[6:12], "-i", os.path.join(folder, "frame_%06d.png"),
                          "-frames:v", str(len(files)), "-f", "rawvideo", "-pix_fmt", "bgra", "-"],
                         check=True, capture_output=True).stdout
    size = width * height * 4
    if len(raw) != size * len(files):
        raise ValueError("%s: the frames are not %dx%d" % (folder, width, height))
    return [raw[i * size:(i + 1) * size] for i in range(len(files))]


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    first = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    try:
        width, height, pictures = read_vlc(sys.argv[1])
        frames = read_render(sys.argv[2], width, height, first + len(pictures) + 1000000)[first:]
    except (OSError, ValueError, subprocess.CalledProcessError) as e:
        print("cannot compare: %s" % e)
        return 2
    pictures_off = values_off = largest = 0
    for picture, frame in zip(pictures, frames):
        if picture == frame:
            continue
        off = 0
        for i in range(0, len(frame), 4):
            for c in (0, 1, 2):
                d = abs(picture[i + c] - frame[i + c])
                if d:
                    off += 1
                    largest = max(largest, d)
        if off:
            pictures_off += 1
            values_off += off
    compared = min(len(pictures), len(frames))
    total = compared * width * height * 3
    print("%d pictures, %d frames; %d pictures differ, %d of %d values (%.4f %%), largest %d"
          % (len(pictures), len(frames), pictures_off, values_off, total,
             100.0 * values_off / total if total else 0.0, largest))
    return 0 if len(pictures) == len(frames) and values_off == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
