#!/usr/bin/env bash
# kodi_test.sh: the real Kodi with visualization.corvelle from the build,
# headless: a private Xvfb, a private PulseAudio daemon with a null sink,
# a private Kodi home; driven over JSON-RPC as a user's remote would. Kodi
# finds the new add-on disabled and asks about it; the test enables it and
# picks it as the visualization over JSON-RPC, plays a WAV (3 s of silence,
# then speech) and shows the visualisation window. Screenshots: during the
# silence the picture is corvelle-render's silent frame where Kodi draws
# nothing over it; with the speech it moves and is no longer the silent
# one; Kodi's on-screen controls draw over it after a key; Kodi's next
# preset reaches it; Kodi answers JSON-RPC throughout and quits with status
# 0, leaving the add-on's record (Kodi's amplitude, the size drawn) in its
# profile folder. Every process it starts is
# ended on exit.
# usage: kodi_test.sh SOURCES BUILD
set -euo pipefail
ROOT=$1
BUILD=$2
source "$ROOT/tests/support/common.sh"
for tool in kodi:kodi Xvfb:xvfb pulseaudio:pulseaudio espeak-ng:espeak-ng import:imagemagick convert:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || fail "this test needs the Debian package ${tool#*:}"
done
readonly W=640 H=360
render=$BUILD/corvelle-render

# ---- the sound: 6 s of silence, then speech (twice), 16-bit stereo at 44100 Hz
# (the silence long enough that its screenshots stay in it however late a
# loaded machine takes them)
# (Kodi's mixing rate here: it hands the visualization the samples as they are)
espeak-ng -w "$work/speech.wav" "Corvelle draws the music it hears. The quick brown fox jumps over the lazy dog." \
  || fail "espeak-ng made no speech"
python3 - "$work/speech.wav" "$work/song.wav" <<'PY'
import sys, wave
src = wave.open(sys.argv[1], "rb")
assert src.getsampwidth() == 2 and src.getnchannels() == 1, "espeak-ng's WAV: 16-bit mono"
step = 44100 / src.getframerate()
mono = src.readframes(src.getnframes())
speech = bytearray()
for i in range(int(len(mono) // 2 * step)):  # each output frame takes the input frame it falls in, twice (stereo)
    j = int(i / step) * 2
    speech += mono[j:j + 2] * 2
out = wave.open(sys.argv[2], "wb")
out.setnchannels(2); out.setsampwidth(2); out.setframerate(44100)
out.writeframes(b"\0" * (6 * 44100 * 4) + bytes(speech) * 2)
out.close()
PY

# A setting changed in Kodi's settings dialog before, as Kodi keeps it: the add-on starts from it.
mkdir -p "$work/home/.kodi/userdata/addon_data/visualization.corvelle"
cat >"$work/home/.kodi/userdata/addon_data/visualization.corvelle/settings.xml" <<'XML'
<settings version="2">
    <setting id="amplitude">9</setting>
</settings>
XML
source "$ROOT/tests/kodi/kodi_session.sh"

# ---- a new add-on is found disabled: enabled and chosen over JSON-RPC
enabled=$(rpc Addons.GetAddonDetails '{"addonid":"visualization.corvelle","properties":["enabled"]}')
[[ $enabled == *'"enabled": false'* ]] || fail "Kodi found the new add-on as $enabled, not disabled"
choose_visualization visualization.corvelle

# ---- the song in the visualisation window
play_in_visualisation "$work/song.wav"
# shot NAME: a screenshot, and Kodi's time of the song just before it (in NAME.time).
shot_at() { at "$2"; played >"$work/$1.time"; shot "$1"; }
shot_at silence1 1.2
shot_at silence2 2.0
ping "during the silence"
shot_at speech1 8.0
shot_at speech2 8.8
ping "during the speech"
grep -q "AddOnLog: visualization.corvelle: corvelle: drawing into the caller's OpenGL" "$log" \
  || fail "the add-on never drew: $(grep -i corvelle "$log" | tail -n 5)"
# Kodi's next preset: the next colour scheme (Earth is the first).
rpc Input.ExecuteAction '{"action":"nextpreset"}' >/dev/null
for _ in $(seq 150); do grep -q "corvelle: preset 2, Hell" "$log" && break; sleep 0.1; done
grep -q "corvelle: preset 2, Hell" "$log" || fail "Kodi's next preset did not reach the add-on: $(grep corvelle "$log" | tail -n 3)"
rpc Input.ShowOSD >/dev/null
sleep 0.8
shot controls
osd=$(window)
ping "with the on-screen controls"

# ---- what the screenshots show, where Kodi draws nothing over the picture
# (below its top bar, above its song information), against the frames
# corvelle-render draws for the song at this size at 40 frames a second
# (the player's pace): in the silence the picture is exactly one of them,
# of a time near what Kodi played (Kodi hands the visualization its sound
# late here, see kodi/addon.cpp); with the speech it is none of the silent
# ones, not black, and it moves.
shots=$BUILD/kodi/test-shots  # kept to look at
rm -rf "$shots"; mkdir -p "$shots"
"$render" --quiet --size ${W}x$H --fps 40 -o "$work/song.rgb" "$work/song.wav" || fail "corvelle-render failed on the song"
python3 - "$work" $W $H <<'PY' || { cp "$work"/*.png "$shots/"; exit 1; }
import subprocess, sys
work, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def fail(why):
    print("FAIL: " + why, file=sys.stderr); sys.exit(1)
top, bottom = int(h * 0.22), int(h * 0.42)
def band(frame):
    return frame[top * w * 3:bottom * w * 3]
frames = []
with open(f"{work}/song.rgb", "rb") as f:
    while chunk := f.read(w * h * 3):
        frames.append(band(chunk))
silent = frames[:6 * 40]
def rgb(name):
    return subprocess.run(["convert", f"{work}/{name}.png", "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
def differing(a, b):  # the share of bytes more than 2 apart (every 7th byte)
    return sum(abs(p - q) > 2 for p, q in zip(a[::7], b[::7])) / len(a[::7])
def nearest(shot, among):
    return min((differing(shot, frame), k) for k, frame in among)
report, shots = [], {}
for name in ("silence1", "silence2", "speech1", "speech2"):
    played = float(open(f"{work}/{name}.time").read())
    shot = shots[name] = band(rgb(name))
    if sum(shot[::7]) / len(shot[::7]) < 20: fail(f"{name} is black")
    share, k = nearest(shot, [(k, frames[k]) for k in range(max(0, int((played - 1.5) * 40)), min(len(frames), int((played + 1.5) * 40)))])
    report.append(f"{name} at {played:.2f} s: frame {k / 40:.3f} s, {share:.1%} differs")
    if name.startswith("silence") and (share > 0.001 or abs(k / 40 - played) > 1.2):
        fail(f"{name} is not corvelle-render's silent frame of its time: " + "; ".join(report))
    if name.startswith("speech"):
        quiet, k = nearest(shot, enumerate(silent))
        if quiet < 0.02: fail(f"{name} is still a silent picture (the frame of {k / 40:.3f} s): " + "; ".join(report))
moved = differing(shots["speech1"], shots["speech2"])
if moved < 0.02: fail(f"the picture does not move with the speech ({moved:.1%}): " + "; ".join(report))
# The on-screen controls: Kodi's bar at the bottom drawn over the picture, the picture above it.
before, after = rgb("speech2"), rgb("controls")
rows = range(int(h * 0.90), h)
changed = sum(before[(y * w + x) * 3] != after[(y * w + x) * 3] for y in rows for x in range(w)) / (len(rows) * w)
if changed < 0.05: fail(f"the on-screen controls do not show ({changed:.1%} of the bottom strip changed)")
if sum(band(after)[::7]) / len(band(after)[::7]) < 20: fail("the picture under the on-screen controls is black")
print("kodi screenshots: " + "; ".join(report) + f"; speech moved {moved:.0%}; the controls changed {changed:.0%} of the bottom strip")
PY
[ "$osd" = 10120 ] || fail "the on-screen controls' window is $osd, not the Music OSD (10120)"
cp "$work"/*.png "$shots/"
cp "$work/controls.png" "$BUILD/kodi/screenshot.png"  # the README's picture (docs/kodi.png)

# ---- Kodi quits with status 0
quit_kodi
[ $kodi_status = 0 ] || fail "Kodi quit with status $kodi_status: $(tail -n 20 "$work/kodi.out")"
# The record in the add-on's profile folder: 56 bytes, Kodi's amplitude, the size it drew at.
record=$kodi_home/userdata/addon_data/visualization.corvelle/Corvelle.ini
[ "$(stat -c %s "$record" 2>/dev/null)" = 56 ] || fail "the add-on's record: $(ls -l "$record" 2>&1)"
python3 - "$record" $W $H <<'PY' || exit 1
import struct, sys
record = open(sys.argv[1], "rb").read()
mode, amplitude = struct.unpack_from("<i", record, 16)[0], struct.unpack_from("<i", record, 24)[0]
width, height = struct.unpack_from("<ii", record, 48)
if (mode, amplitude, width, height) != (3, 9, int(sys.argv[2]), int(sys.argv[3])):
    print(f"FAIL: the record holds display mode {mode}, amplitude {amplitude}, size {width}x{height}", file=sys.stderr)
    sys.exit(1)
PY
grep -q "ERROR.*visualization.corvelle\|AddOnLog: visualization.corvelle: corvelle: .*refus" "$log" \
  && fail "the add-on logged errors: $(grep "visualization.corvelle" "$log" | grep -i error | head -n 3)"
echo "kodi: the add-on enabled and chosen over JSON-RPC, drew the song, the controls over it, Kodi quit with 0"
