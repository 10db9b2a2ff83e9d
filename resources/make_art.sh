#!/usr/bin/env bash
# make_art.sh: draws the plug-in's three pictures with ImageMagick and the
# DejaVu fonts (Debian packages imagemagick and fonts-dejavu-core) and writes
# them as 24-bit uncompressed bottom-up BMP files beside this script:
#   banner.bmp  (bitmap 110, 320x100): the name "Corvelle" on a textured field
#   emblem.bmp  (bitmap 113, 154x200): a grey embossed emblem
#   welcome.bmp (bitmap 117, 640x480): the welcome page
# The outputs are committed; run this again only to change the art. The
# textures are seeded, so a run on the same ImageMagick gives the same files.
# With --png DIR it also writes PNG copies into DIR, for looking at them.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FONTS=${CORVELLE_FONT_DIR:-/usr/share/fonts/truetype/dejavu}
PNG_DIR=""
[ "${1:-}" = "--png" ] && PNG_DIR=${2:?"--png needs a folder"}

command -v convert >/dev/null || { echo "make_art.sh: needs ImageMagick (convert)" >&2; exit 1; }
for font in DejaVuSerif-Bold.ttf DejaVuSans.ttf DejaVuSans-Oblique.ttf; do
  [ -f "$FONTS/$font" ] || { echo "make_art.sh: missing font $FONTS/$font" >&2; exit 1; }
done

# Writes the picture on standard input (MIFF) as a 24-bit BI_RGB BMP, and a PNG copy on request.
write_bmp() {
  local name=$1
  convert miff:- -alpha off -type TrueColor -define bmp:format=bmp3 "BMP3:$HERE/$name.bmp"
  if [ -n "$PNG_DIR" ]; then
    mkdir -p "$PNG_DIR"
    convert "$HERE/$name.bmp" "$PNG_DIR/$name.png"
  fi
}

# The banner: a cloudy blue field, the name in large gold serif letters with a soft shadow.
convert -respect-parentheses -seed 11 -size 320x100 plasma:fractal -blur 0x1.5 -colorspace gray -colorspace sRGB \
  -auto-level +level-colors '#0b1433,#3f6aa8' \
  \( -size 320x100 xc:none -font "$FONTS/DejaVuSerif-Bold.ttf" -pointsize 66 -gravity center \
     -fill black -annotate +3+4 'Corvelle' -blur 0x3 \) -composite \
  \( -size 320x100 xc:none -font "$FONTS/DejaVuSerif-Bold.ttf" -pointsize 66 -gravity center \
     -fill '#f2d47a' -stroke '#5a3a08' -strokewidth 1.5 -annotate +0+0 'Corvelle' \) -composite \
  miff:- | write_bmp banner

# The emblem: a framed medallion with hills over waves, lit from the top left
# (shaded relief) on a fine grain, all grey.
convert -size 154x200 xc:black -fill none -stroke white \
  -strokewidth 6 -draw 'roundrectangle 8,8 145,191 14,14' \
  -strokewidth 5 -draw 'circle 77,80 77,30' \
  -stroke none -fill white \
  -draw 'polygon 36,104 52,80 62,92 80,56 96,86 106,76 119,104 112,113 42,113' \
  -fill none -stroke white -strokewidth 4 \
  -draw 'bezier 22,150 45,125 55,175 77,150' -draw 'bezier 77,150 99,125 109,175 132,150' \
  -strokewidth 3 \
  -draw 'bezier 22,170 45,145 55,195 77,170' -draw 'bezier 77,170 99,145 109,195 132,170' \
  -blur 0x1.2 -shade 135x35 -auto-level +level 25%,85% \
  \( -seed 5 -size 154x200 xc:gray50 +noise Gaussian -colorspace gray -blur 0x0.6 \) \
  -compose overlay -composite -colorspace gray -colorspace sRGB \
  miff:- | write_bmp emblem

# The welcome page: dark text on light paper, ending in the prompt to press Enter.
BODY='Corvelle turns the music you play into a moving landscape. The spectrum of the left channel rolls towards you as a range of hills, the right channel hangs above it as a layer of clouds, and the waveform winds through a swaying tunnel. An oscilloscope can be laid over the scene as well.

Everything is drawn with OpenGL in a window of its own. While the music plays you can steer the camera, change the colours and switch the effects from the keyboard; the next page lists the keys. The configuration dialog, opened from the player'"'"'s visualization preferences, holds the rest: display mode, amplitude, sampling, full screen and more.

Please note: Corvelle is free software and comes as it is, without any warranty. It asks a lot of the graphics card; if the picture stutters, raise "Data Skip" in the configuration dialog or make the window smaller. The full-screen modes change the display resolution while the visualization runs. You use it at your own risk.

To skip these pages at start, turn off "Display key controls before starting" in the configuration dialog.'
convert -respect-parentheses -seed 3 -size 640x480 plasma:fractal -blur 0x3 -colorspace gray -colorspace sRGB \
  -auto-level +level-colors '#d9d2bf,#f5f0e2' \
  \( -seed 4 -size 640x480 xc:gray50 +noise Gaussian -colorspace gray -blur 0x0.5 \
     -evaluate multiply 0.25 -evaluate add 38% \) -compose overlay -composite -compose over \
  -fill none -stroke '#8a7f66' -strokewidth 2 -draw 'rectangle 10,10 629,469' -stroke none \
  \( +size -background none -fill '#1d2a44' -font "$FONTS/DejaVuSerif-Bold.ttf" -pointsize 30 \
     label:'Welcome to Corvelle' \) -gravity north -geometry +0+22 -composite \
  \( -size 570x -gravity northwest -background none -fill '#222222' -font "$FONTS/DejaVuSans.ttf" \
     -pointsize 13 -interline-spacing 1 caption:"$BODY" \) -gravity northwest -geometry +35+72 -composite \
  \( +size -background none -fill '#3a3a3a' -font "$FONTS/DejaVuSans-Oblique.ttf" -pointsize 13 \
     label:'- the Corvelle developers' \) -gravity northeast -geometry +40+396 -composite \
  \( +size -background none -fill '#6a1a10' -font "$FONTS/DejaVuSerif-Bold.ttf" -pointsize 26 \
     label:'Press Enter to begin' \) -gravity south -geometry +0+22 -composite \
  miff:- | write_bmp welcome
