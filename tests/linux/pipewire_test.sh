#!/usr/bin/env bash
# corvelle-live on PipeWire as desktops run it: a private PipeWire with
# WirePlumber and pipewire-pulse on a private D-Bus session, two null sinks,
# a private X screen. listen: the source list, a tone at its bins, many
# default-output switches (WirePlumber moves the stream; the capture follows
# within half a second and never goes silent), the pulse server killed and
# started again, and stalled with SIGSTOP (frames keep coming, silence is
# shown and said, SIGTERM ends the window at once). play: the sound back at
# the sink's monitor after the pulse server restarts, and PipeWire's own
# output when there is no pulse server.
# usage: pipewire_test.sh path/to/corvelle-live
set -uo pipefail
LIVE=$1
. "$(dirname "$0")/desktop_servers.sh"
start_xvfb
start_session_bus
start_pipewire
LIVE_PID=""
STARTED_LIVE() { LIVE_PID=$!; STARTED+=($!); }

# Tones: 1 kHz (position 23) on t1, 4 kHz (position 93) on t2, kept on their
# sinks when the default changes (node.dont-reconnect: WirePlumber moves
# other streams to the new default).
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=120" -ac 2 "$T/low.wav"
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=4000:sample_rate=44100:duration=120" -ac 2 "$T/high.wav"
play_on() { paplay --property=node.dont-reconnect=true --device="$1" "$2" & STARTED+=($!); }
play_on t1 "$T/low.wav"
play_on t2 "$T/high.wav"

# --- listen --list ---
sources=$("$LIVE" listen --list 2>&1)
[[ $sources == *t1.monitor* && $sources == *t2.monitor* ]] && pass "listen --list names both monitors" ||
  fail "listen --list: '$sources'"

# --- the tone at its bins, then many switches of the default output ---
"$LIVE" listen --settings "$T/listen" --dump-vis "$T/switch.txt" 2>"$T/switch.err" &
STARTED_LIVE
frames() { wc -l 2>/dev/null <"$T/switch.txt" || echo 0; }
# The time of the window's frame $1 (its first column), or of the last frame.
frame_time() { if [ -n "${1:-}" ]; then sed -n "${1}p" "$T/switch.txt"; else tail -n1 "$T/switch.txt"; fi | awk '{ print $1 + 0 }'; }
announced() { grep -c 'listening to' "$T/switch.err"; }
# Waits for the window's first 40 frames (up to 60 s: a machine busy with
# other tests starts it late); without them the switches cannot be measured.
for _ in $(seq 600); do [ "$(frames)" -ge 40 ] && break; sleep 0.1; done
[ "$(frames)" -ge 40 ] || { fail "listen drew $(frames) frames in 60 s: $(tail -n 3 "$T/switch.err")"; exit 1; }
# Per switch: the frame at which the server's move is announced (the
# server moves the stream when it gets to it, later on a loaded machine),
# and the frame just before the next switch. The capture follows within
# kFollowSeconds of the move: PipeWire's new link starts in tens of
# milliseconds, but a loaded machine can hold the graph back for a few
# hundred (the picture then keeps the last sound).
kFollowSeconds=0.5
moved=() before=() unannounced=0
before+=("$(frames)")
for i in $(seq 20); do
  for sink in t2 t1; do
    n=$(announced)
    pactl set-default-sink $sink
    for _ in $(seq 150); do [ "$(announced)" -gt "$n" ] && break; sleep 0.02; done
    [ "$(announced)" -gt "$n" ] || unannounced=$((unannounced + 1))
    moved+=("$(frames)")
    # Frames on the new sink until 0.3 s past the follow time (about 9 frames; up to 5 s).
    until_time=$(awk -v t="$(frame_time "${moved[-1]}")" -v f=$kFollowSeconds 'BEGIN { print t + f + 0.3 }')
    for _ in $(seq 250); do awk -v a="$(frame_time)" -v b="$until_time" 'BEGIN { exit !(a >= b) }' && break; sleep 0.02; done
    before+=("$(frames)")
  done
done
summarise "$T/switch.txt" >"$T/switch.sum"
# Before the first switch: the 1 kHz tone, near position 23.
head -n "${before[0]}" "$T/switch.sum" | tail -n +10 | awk '{ n++; if ($3 >= 21 && $3 <= 25) near++ }
  END { printf "%d of %d", near, n; exit !(n > 20 && near == n) }' >"$T/tone.count" &&
  pass "listen: the tone at its bins ($(cat "$T/tone.count") frames near 23)" ||
  fail "listen: the tone is not at its bins: $(cat "$T/tone.count") frames near 23"
# Each switch: from kFollowSeconds after the move the new sink's tone
# only, until the next switch; no frame silent after the start.
late=() silent=()
for ((i = 0; i < ${#moved[@]}; i++)); do
  if ((i % 2 == 0)); then lo=91 hi=95; else lo=21 hi=25; fi
  since=$(awk -v t="$(frame_time "${moved[i]}")" -v f=$kFollowSeconds 'BEGIN { print t + f }')
  off=$(sed -n "$((moved[i] + 1)),${before[i + 1]}p" "$T/switch.sum" |
    awk -v lo=$lo -v hi=$hi -v since="$since" -v first=$((moved[i] + 1)) \
      '$1 > since && ($3 < lo || $3 > hi) { printf "%s%d at %.2f s peak %d", n++ ? ", " : "", first + NR - 1, $1, $3 }')
  [ -z "$off" ] || late+=("switch $((i + 1)) (moved at frame ${moved[i]}, $(frame_time "${moved[i]}") s: $off)")
done
silent=($(tail -n +10 "$T/switch.sum" | awk '$2 == 0 { print NR + 9 }'))
[ "$unannounced" = 0 ] && [ ${#late[@]} = 0 ] &&
  pass "listen: 40 default-output switches, each followed within $kFollowSeconds s of the move" ||
  fail "listen: of 40 switches $unannounced not announced within 3 s, ${#late[@]} not followed within $kFollowSeconds s: ${late[*]}; moves at frames ${moved[*]}; $(grep -v 'listening to' "$T/switch.err" | tail -n3)"
[ ${#silent[@]} = 0 ] && pass "listen: no silent frame across the switches" ||
  fail "listen: ${#silent[@]} silent frames across the switches (frames ${silent[*]}; moves at frames ${moved[*]}): $(grep -v 'listening to' "$T/switch.err" | tail -n3)"

# --- the pulse server killed during listen, then started again ---
stop_pipewire_pulse
for _ in $(seq 30); do grep -q "went away" "$T/switch.err" && break; sleep 0.1; done
sleep 0.3
gone_from=$(wc -l <"$T/switch.txt"); sleep 0.5; gone_to=$(wc -l <"$T/switch.txt")
start_pipewire_pulse
play_on t1 "$T/low.wav"  # the players went with the server
for _ in $(seq 50); do [ "$(tail -n1 "$T/switch.err")" = "corvelle-live: listening to t1.monitor" ] &&
  grep -q "went away" "$T/switch.err" && break; sleep 0.1; done
sleep 0.5
back_from=$(wc -l <"$T/switch.txt")
sleep 0.5
back_to=$(wc -l <"$T/switch.txt")
summarise "$T/switch.txt" >"$T/switch.sum"
sed -n "$((gone_from + 1)),${gone_to}p" "$T/switch.sum" | awk '$2 != 0 { bad++ } END { exit bad > 0 }' &&
  [ "$gone_to" -gt $((gone_from + 5)) ] && pass "listen: frames of silence while the pulse server is gone" ||
  fail "listen: no frames of silence while the pulse server is gone: $(cat "$T/switch.err")"
sed -n "$((back_from + 1)),${back_to}p" "$T/switch.sum" | awk '$3 >= 21 && $3 <= 25 { n++ } END { exit !(n > 5) }' &&
  pass "listen: the tone heard again after the pulse server restarts" ||
  fail "listen: the tone is not heard after the pulse server restarts: $(tail -n3 "$T/switch.err")"

# --- the pulse server stalled (SIGSTOP): frames go on, in silence, and SIGTERM ends the window at once ---
kill -STOP "$PW_PULSE_PID"
sleep 1.5
stall_from=$(wc -l <"$T/switch.txt")
sleep 1
stall_to=$(wc -l <"$T/switch.txt")
began=$(date +%s.%N)
kill -TERM "$LIVE_PID"
for _ in $(seq 100); do kill -0 "$LIVE_PID" 2>/dev/null || break; sleep 0.02; done
took=$(echo "$began $(date +%s.%N)" | awk '{ printf "%.2f", $2 - $1 }')
wait "$LIVE_PID"; status=$?
kill -CONT "$PW_PULSE_PID"
[ $((stall_to - stall_from)) -gt 15 ] && pass "listen: $((stall_to - stall_from)) frames in the stalled server's second" ||
  fail "listen: $((stall_to - stall_from)) frames in the stalled server's second"
summarise "$T/switch.txt" | sed -n "$((stall_from + 1)),${stall_to}p" | awk '$2 != 0 { bad++ } END { exit bad > 0 }' &&
  grep -q "does not answer" "$T/switch.err" && pass "listen: silence shown and said while the server is stalled" ||
  fail "listen: no silence, or no line, while the server is stalled: $(tail -n2 "$T/switch.err")"
awk -v t="$took" 'BEGIN { exit !(t < 0.5) }' && [ "$status" = 143 ] &&
  pass "listen: SIGTERM ends the window in ${took} s with status 143 while the server is stalled" ||
  fail "listen: SIGTERM with the server stalled: ended after ${took} s, status $status"
LIVE_PID=""

# --- play: the pulse server restarted mid-track; the sound is back at t1's monitor ---
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=2000:sample_rate=44100:duration=30" -ac 2 -c:a flac "$T/song.flac"
"$LIVE" play "$T/song.flac" --settings "$T/play" 2>"$T/play.err" &
STARTED_LIVE
sleep 1.5
before=$(mean_volume t1.monitor 0.5)
stop_pipewire_pulse
sleep 0.5
start_pipewire_pulse
sleep 2
after=$(mean_volume t1.monitor 0.7)
kill -INT "$LIVE_PID"; wait "$LIVE_PID"; status=$?; LIVE_PID=""
# The players of the tones went with the first server: t1 holds the song alone.
awk -v a="$before" -v b="$after" 'BEGIN { exit !(a > -40 && b > -40) }' &&
  grep -q "sound output is back" "$T/play.err" && pass "play: the sound is back at the sink after the pulse server restarts (before $before dB, after $after dB)" ||
  fail "play: the sound after the pulse server restarts: before $before dB, after $after dB: $(cat "$T/play.err")"
[ "$status" = 130 ] || fail "play: SIGINT gives status $status, want 130"

# --- play with PipeWire and no pulse server: PipeWire's own output, one line at most ---
stop_pipewire_pulse
"$LIVE" play "$T/song.flac" --settings "$T/play" 2>"$T/native.err" &
STARTED_LIVE
sleep 1.5
links=$(pw-link -l 2>/dev/null | grep -c "|<- corvelle-live play:")
kill -TERM "$LIVE_PID"; wait "$LIVE_PID"; status=$?; LIVE_PID=""
[ "$links" -gt 0 ] && ! grep -q "no audio device\|ALSA" "$T/native.err" &&
  pass "play: PipeWire's own output without a pulse server ($links link lines)" ||
  fail "play: no PipeWire output without a pulse server ($links links): $(cat "$T/native.err")"
[ "$status" = 143 ] || fail "play: SIGTERM gives status $status, want 143"

finish PipeWire
