#!/bin/bash
# The OBS source in the real obs binary: OBS on a private Xvfb with a
# private HOME (its global.ini, a profile and a scene collection written
# here, the plug-in in the user's plug-in folder, no network), a scene with
# a media source playing a WAV (silence, then speech, then silence) and two
# Corvelle sources following it: one with the defaults, one with
# display-mode and amplitude changed in the scene file and a hotkey bound;
# a Lua script of OBS's renames the media source during the speech and
# removes it after.
# OBS records from the start; the test stops the recording with OBS's
# hotkey, then ends OBS with SIGINT. Each area of the recording against
# corvelle-render's frames for the same settings: the silent picture during
# the silence; during the speech, the default area is corvelle-render's
# frames of the same WAV at the time the recording's own sound has it (in
# step), the changed one leaves its silent picture; after it the hotkey's
# colours on the changed area only. OBS exits cleanly, with no GL error and
# no crash in its log; the saved scene has both sources' hotkeys and the
# media source's new name.
#   $1 = the plug-in's folder (corvelle/ with bin/64bit/corvelle.so and data/)
#   $2 = corvelle-render   $3 = frame_match   [$4 = a folder to keep OBS's window and a frame in, as PNG]
set -u
PLUGIN=$(realpath "$1")
RENDER=$2
MATCH=$3
KEEP=${4:-}
source "$(dirname "$0")/../support/common.sh"

for need in obs:obs-studio Xvfb:xvfb xdotool:xdotool espeak-ng:espeak-ng sox:sox ffmpeg:ffmpeg ffprobe:ffmpeg; do
  command -v "${need%%:*}" >/dev/null || fail "${need%%:*} is missing: install the Debian package ${need#*:}"
done
[ -f "$PLUGIN/bin/64bit/corvelle.so" ] || fail "no $PLUGIN/bin/64bit/corvelle.so: build the target obs_corvelle"

# ---- the sound: 3 s of silence, speech, 3.5 s of silence (48 kHz stereo)
espeak-ng -a 200 -w "$work/speech.wav" "Here comes the sound. The landscape rises with every word of it." ||
  fail "espeak-ng cannot speak"
sox -n -r 48000 -c 1 "$work/lead.wav" trim 0 3 && sox -n -r 48000 -c 1 "$work/tail.wav" trim 0 3.5 &&
  sox "$work/lead.wav" "|sox $work/speech.wav -r 48000 -p norm -1" "$work/tail.wav" -b 16 -c 2 "$work/scene.wav" ||
  fail "sox cannot make the WAV"
speech_seconds=$(soxi -D "$work/speech.wav")

# ---- OBS's configuration, in a private HOME (640x240 at 30 fps; F10 stops the recording)
source "$(dirname "$0")/obs_session.sh"
obs_home "$work/home" "$PLUGIN" "$work/rec" 640 240 30
conf=$OBS_CONF
# A script of OBS's own renames the media source in the middle of the
# speech (the sources follow it under its new name) and removes it after
# the speech (they let it go).
cat >"$work/rename.lua" <<'LUA'
obs = obslua
function rename()
  obs.timer_remove(rename)
  local source = obs.obs_get_source_by_name("Speech")
  if source ~= nil then
    obs.obs_source_set_name(source, "Song")
    obs.obs_source_release(source)
    print("renamed Speech to Song")
  end
end
function remove()
  obs.timer_remove(remove)
  local source = obs.obs_get_source_by_name("Song")
  if source ~= nil then
    obs.obs_source_remove(source)
    obs.obs_source_release(source)
    print("removed Song")
  end
end
function script_load(settings)
  obs.timer_add(rename, 4500)
  obs.timer_add(remove, 8500)
end
LUA
# The scene: the media source, the default Corvelle on the left, the
# changed one on the right (wireframe, amplitude 12; key 2 on F9).
cat >"$conf/basic/scenes/Test.json" <<EOF
{
  "name": "Test",
  "current_scene": "Scene",
  "current_program_scene": "Scene",
  "scene_order": [{"name": "Scene"}],
  "sources": [
    {"id": "corvelle_source", "versioned_id": "corvelle_source", "name": "Changed",
     "settings": {"audio_source": "Speech", "width": 320, "height": 240, "display-mode": 2, "amplitude": 12},
     "hotkeys": {"corvelle.key.2": [{"key": "OBS_KEY_F9"}]}},
    {"id": "scene", "versioned_id": "scene", "name": "Scene", "settings": {"id_counter": 3, "items": [
      {"name": "Speech", "id": 1, "visible": true, "pos": {"x": 0, "y": 0}, "scale": {"x": 1, "y": 1}},
      {"name": "Default", "id": 2, "visible": true, "pos": {"x": 0, "y": 0}, "scale": {"x": 1, "y": 1}},
      {"name": "Changed", "id": 3, "visible": true, "pos": {"x": 320, "y": 0}, "scale": {"x": 1, "y": 1}}
    ]}},
    {"id": "corvelle_source", "versioned_id": "corvelle_source", "name": "Default",
     "settings": {"audio_source": "Speech", "width": 320, "height": 240}},
    {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Speech",
     "settings": {"local_file": "$work/scene.wav", "is_local_file": true, "looping": false}}
  ],
  "modules": {"scripts-tool": [{"path": "$work/rename.lua", "settings": {}}]}
}
EOF

# ---- a private X screen and OBS on it, recording from the start; both
# ended on exit, whatever happens
obs_start "$work" || fail "$OBS_FAILURE"
sleep "$(awk -v s="$speech_seconds" 'BEGIN {print 3 + s / 2}')"
# OBS's window in the middle of the speech, for the README.
[ -z "$KEEP" ] || { mkdir -p "$KEEP" && import -window root "$KEEP/obs_window.png" 2>/dev/null; } || true
sleep "$(awk -v s="$speech_seconds" 'BEGIN {print s / 2 + 1}')"
press F9
sleep 2.5
obs_stop || fail "$OBS_FAILURE"

# ---- OBS's log: the plug-in loaded, both sources follow the sound, no GL error, no crash
log=$work/obs.log
for want in "[corvelle] libcorvelle" "'Default' follows the sound of 'Speech'" "'Changed' follows the sound of 'Speech'"; do
  grep -qF "$want" "$log" || fail "OBS's log lacks '$want'"
done
! grep -E "glGetError|GL_INVALID|GL error|^(warning|error): \[corvelle\]" "$log" >"$work/bad" ||
  fail "OBS's log has errors: $(head -5 "$work/bad")"
[ -z "$(ls -A "$conf/crashes" 2>/dev/null)" ] || fail "OBS wrote a crash report: $(ls "$conf/crashes")"
grep -q "Freeing OBS context data" "$log" || fail "OBS did not shut down cleanly: $(tail -5 "$log")"
# OBS saved the scene collection as it ends: each Corvelle source with its
# hotkeys, one per key of the key table (F9 still bound to key 2).
saved=$conf/basic/scenes/Test.json
for key in 1 2 3 4 5 6 7 8 P O Space Left Right Up Down M N A Q E W R + -; do
  [ "$(grep -oF "\"corvelle.key.$key\"" "$saved" | wc -l)" = 2 ] || fail "the saved scene lacks the hotkey corvelle.key.$key of both sources"
done
tr -d ' \n' <"$saved" | grep -qF '"corvelle.key.2":[{"key":"OBS_KEY_F9"}]' || fail "the saved scene lost the F9 binding"
# The rename was followed (and saved), the removal let go of.
grep -qF "renamed Speech to Song" "$log" && grep -qF "removed Song" "$log" || fail "OBS's script did not rename and remove the media source"
[ "$(grep -oF '"audio_source":"Song"' "$saved" | wc -l)" = 2 ] || fail "the sources did not keep the media source's new name"
for name in Default Changed; do
  grep -qF "'$name' lost its sound: 'Song' is gone" "$log" || fail "$name did not let the removed source go"
done

# ---- the recording
rec=$(ls "$work"/rec/*.mkv 2>/dev/null | head -1)
[ -n "$rec" ] || fail "OBS recorded no file in $work/rec"
# Each video frame's time, in order (ffprobe adds empty lines for side data).
ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 "$rec" >"$work/probe" ||
  fail "ffprobe cannot read the recording"
grep -oE '^[0-9]+(\.[0-9]+)?' "$work/probe" >"$work/times"
# The recording's own sound: where the speech starts and ends in it.
ffmpeg -v info -nostdin -i "$rec" -map 0:a -af silencedetect=noise=-45dB:d=0.8 -f null - 2>&1 |
  grep -oE "silence_(start|end): [0-9.]+" >"$work/silence"
onset=$(awk '/silence_end/ {print $2; exit}' "$work/silence")
speech_end=$(awk -v on="${onset:-0}" '/silence_start/ && $2 > on {print $2; exit}' "$work/silence")
[ -n "$onset" ] && [ -n "$speech_end" ] || fail "no speech between silences in the recording's sound: $(cat "$work/silence")"
echo "recording: $(wc -l <"$work/times") frames, speech from ${onset} s to ${speech_end} s"

# ---- corvelle-render's frames (one frame per engine step: 40 fps) of
# silence, with the defaults and with the changed settings (a record: the
# defaults with display-mode 2 and amplitude 12), and of the scene's WAV
sox -n -r 48000 -c 2 -b 16 "$work/silence.wav" trim 0 5 || fail "sox cannot make silence"
printf '\x01\x00\x00\x00\x00\x00\x00\x01\x01\x01\x01\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x0c\x00\x00\x00\x04\x00\x00\x00\x14\x00\x00\x00\x04\x00\x00\x00\x32\x00\x00\x00\x32\x00\x00\x00\x2c\x01\x00\x00\xf0\x00\x00\x00' >"$work/changed.ini"
[ "$(stat -c %s "$work/changed.ini")" = 56 ] || fail "the settings fixture is not 56 bytes"
reference() {  # NAME WAV [corvelle-render options]
  mkdir "$work/ref-$1"
  "$RENDER" "$2" --size 320x240 --fps 40 --quiet --frames "$work/ref-$1" "${@:3}" -o /dev/null \
    >"$work/render.log" 2>&1 || fail "corvelle-render ($1) failed: $(cat "$work/render.log")"
  ls "$work/ref-$1"/frame_*.png >"$work/refs-$1"
}
reference default "$work/silence.wav"
reference changed "$work/silence.wav" --settings "$work/changed.ini"
reference hell "$work/silence.wav" --settings "$work/changed.ini" --keys 0:2
reference default-wav "$work/scene.wav"
wav_onset=$(ffmpeg -v info -nostdin -i "$work/scene.wav" -af silencedetect=noise=-45dB:d=0.8 -f null - 2>&1 |
  grep -oE "silence_end: [0-9.]+" | head -1 | cut -d' ' -f2)
[ -n "$wav_onset" ] || fail "no speech found in the scene's WAV"

# Each frame of the area at X (INDEX TIME BEST_PSNR BEST_REF PSNR_TO_PREVIOUS)
# against the references NAME, over the rows from FROM down (120: the
# landscape's half, where the sound shows).
match() {  # X NAME FROM OUT
  ffmpeg -v error -nostdin -i "$rec" -map 0:v -fps_mode passthrough -vf "crop=320:240:$1:0" -f rawvideo -pix_fmt rgb24 - |
    "$MATCH" 320x240 "$3" $(cat "$work/refs-$2") | paste -d' ' - "$work/times" | awk '{print $1, $5, $2, $3, $4}' >"$4"
  [ -s "$4" ] || fail "no frames of the area at x=$1 in the recording"
}
# The same, with the PSNR to every reference (INDEX TIME PSNR...).
match_all() {  # X NAME FROM OUT
  ffmpeg -v error -nostdin -i "$rec" -map 0:v -fps_mode passthrough -vf "crop=320:240:$1:0" -f rawvideo -pix_fmt rgb24 - |
    "$MATCH" 320x240 "$3" --all $(cat "$work/refs-$2") | paste -d' ' "$work/times" - | awk '{$1 = $2 " " $1; $2 = ""; print}' >"$4"
  [ -s "$4" ] || fail "no frames of the area at x=$1 in the recording"
}
match 0 default 0 "$work/m-default"
match_all 0 default-wav 120 "$work/m-default-wav"
match 320 changed 0 "$work/m-changed"
match 320 default 0 "$work/m-changed-vs-default"
match 320 hell 0 "$work/m-hell"

# silent FILE FROM TO: every frame in [FROM, TO) s is the silent picture (>= 30 dB to one of silence's frames).
silent() {
  awk -v a="$2" -v b="$3" '$2 >= a && $2 < b {n++; if ($3 < 30) {bad++; w = w " " $2 "s:" $3 "dB"}}
    END {if (n < 5) {print "only " n+0 " frames"; exit 1} if (bad) {print bad " of " n " frames are not the silent picture:" w; exit 1}}' "$1"
}
# in_step FILE FROM TO: the frames in [FROM, TO) s are corvelle-render's
# frames of the WAV at the time of the sound heard with them in the
# recording. Over those frames, the mean PSNR to the WAV's frame L steps
# from that time peaks at an L of -4 to 2 (100 ms behind to 50 ms ahead)
# and stands 1.5 dB above its mean at 12 to 20 steps away either side.
in_step() {
  awk -v a="$2" -v b="$3" -v shift="$(awk -v r="$onset" -v w="$wav_onset" 'BEGIN {print w - r}')" '
    $2 >= a && $2 < b {e = int(($2 + shift) * 40 + 0.5); n++
      for (l = -20; l <= 20; l++) if (e + l >= 0 && e + l + 3 <= NF) {sum[l] += $(e + l + 3); cnt[l]++}}
    END {if (n < 10) {print "only " n+0 " frames"; exit 1}
      best = -99; for (l = -20; l <= 20; l++) if (cnt[l]) {m[l] = sum[l] / cnt[l]; if (m[l] > best) {best = m[l]; at = l}}
      far = 0; k = 0; for (l = 12; l <= 20; l++) {if (cnt[l]) {far += m[l]; k++} if (cnt[-l]) {far += m[-l]; k++}}
      far /= k
      printf "peak %.2f dB at %d steps (%d ms), %.2f dB 12 to 20 steps away, over %d frames", best, at, at * 25, far, n
      exit !(at >= -4 && at <= 2 && best >= far + 1.5)}' "$1"
}
first=$(head -1 "$work/times")
last=$(tail -1 "$work/times")
quiet_to=$(awk -v o="$onset" 'BEGIN {print o - 0.15}')
why=$(silent "$work/m-default" "$(awk -v f="$first" 'BEGIN {print f + 1}')" "$quiet_to") ||
  fail "default area during the silence: $why"
why=$(in_step "$work/m-default-wav" "$(awk -v o="$onset" 'BEGIN {print o + 0.2}')" "$(awk -v e="$speech_end" 'BEGIN {print e - 0.1}')") ||
  fail "default area during the speech: $why"
echo "default area: the silent picture, then with the speech: $why"
# The wireframe's thin lines match too loosely for that: its area is the
# silent picture during the silence and leaves it with the speech.
why=$(silent "$work/m-changed" "$(awk -v f="$first" 'BEGIN {print f + 1}')" "$quiet_to") ||
  fail "changed area during the silence: $why"
awk -v a="$(awk -v o="$onset" 'BEGIN {print o + 0.3}')" -v b="$speech_end" '$2 >= a && $2 < b {n++; if ($3 < 35) far++}
  END {exit !(n >= 10 && far >= 0.8 * n)}' "$work/m-changed" || fail "changed area does not move with the speech"
# The changed settings show: its area is the wireframe's silence, not the defaults'.
awk -v a="$(awk -v f="$first" 'BEGIN {print f + 1}')" -v b="$quiet_to" 'NR == FNR {if ($2 >= a && $2 < b) own[$1] = $3; next}
  ($1 in own) {n++; gap += own[$1] - $3} END {exit !(n >= 5 && gap / n >= 4)}' "$work/m-changed" "$work/m-changed-vs-default" ||
  fail "the changed area looks like the defaults' silent picture: display-mode and amplitude from the scene file not taken"
# After the speech: the default area is silent again; the hotkey F9 (key 2,
# Hell's colours) reached the changed source, and only it.
tail_from=$(awk -v l="$last" 'BEGIN {print l - 0.6}')
why=$(silent "$work/m-default" "$tail_from" 99) || fail "default area after the speech: $why"
why=$(silent "$work/m-hell" "$tail_from" 99) || fail "changed area after its hotkey (key 2) is not Hell's silent picture: $why"
awk -v a="$tail_from" '$2 >= a && $3 >= 30 {hit++} END {exit hit > 0}' "$work/m-changed" ||
  fail "changed area still shows the Earth colours after its hotkey"
if [ -n "$KEEP" ]; then
  mkdir -p "$KEEP"
  at=$(awk -v o="$onset" -v e="$speech_end" 'BEGIN {print o + (e - o) * 0.6}')
  ffmpeg -v error -nostdin -y -ss "$at" -i "$rec" -frames:v 1 "$KEEP/obs_scene.png" || fail "cannot keep a frame"
fi
echo "1 passed, 0 failed"
