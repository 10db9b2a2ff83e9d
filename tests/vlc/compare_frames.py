#!/usr/bin/env python3
"""compare_frames.py: VLC's yuv output (--yuv-chroma=RV32) against a
corvelle render's PNG frames.

  compare_frames.py OUT.raw RENDER_DIR [FIRST]
    OUT.raw     the file VLC's yuv video output wrote: a header line
                "RV32 W.. H.. F..", then per picture "FRAME\\n" and height
                rows of width pixels of blue, green, red, x
    RENDER_DIR  frame_NNNNNN.png of corvelle render --frames
    FIRST       the render's frame that VLC's first picture is (default 0)

  compare_frames.py --first-difference OUT.raw RENDER_DIR
    prints the number of the first render frame that VLC's pictures (their
    repeats aside) differ from (the count of frames matched when none does)

  compare_frames.py --picture OUT.raw N FILE.png
    writes VLC's picture N as a PNG (for a look at it)

Prints one line: pictures (and how many of them are VLC's repeats of the
picture before), frames, the pictures that differ and the values (red,
green, blue) that differ, with the largest difference. Exits 1 when the
counts differ (repeats aside) or any value does; 2 on a file it cannot read.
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


def write_picture(path, n, png):
    width, height, pictures = read_vlc(path)
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0", "-s",
                    "%dx%d" % (width, height), "-i", "-", "-frames:v", "1", png],
                   input=pictures[n], check=True)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--picture":
        write_picture(sys.argv[2], int(sys.argv[3]), sys.argv[4])
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "--first-difference":
        width, height, pictures = read_vlc(sys.argv[2])
        frames = read_render(sys.argv[3], width, height, len(pictures))
        j = 0
        for picture in pictures:  # VLC's repeats passed over, as below
            if j < len(frames) and picture == frames[j]:
                j += 1
            elif not (j > 0 and picture == frames[j - 1]):
                break
        print(j)
        return 0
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
    # VLC's video output shows its last picture again when the next one comes
    # more than 80 ms after it (its refresh): a picture equal to the frame
    # before the one due is such a repeat, counted apart.
    pictures_off = values_off = largest = repeats = 0
    j = 0
    for picture in pictures:
        if j < len(frames) and picture == frames[j]:
            j += 1
            continue
        if j > 0 and picture == frames[j - 1]:
            repeats += 1
            continue
        if j >= len(frames):
            break
        frame, off = frames[j], 0
        for i in range(0, len(frame), 4):
            for c in (0, 1, 2):
                d = abs(picture[i + c] - frame[i + c])
                if d:
                    off += 1
                    largest = max(largest, d)
        pictures_off += 1
        values_off += off
        j += 1
    shown = len(pictures) - repeats
    total = j * width * height * 3
    print("%d pictures (%d of them VLC's repeats), %d frames; %d pictures differ, %d of %d values (%.4f %%), largest %d"
          % (len(pictures), repeats, len(frames), pictures_off, values_off, total,
             100.0 * values_off / total if total else 0.0, largest))
    return 0 if shown == len(frames) and j == len(frames) and values_off == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
