#!/usr/bin/env bash
# latency_bench.sh: from sound to picture in the live window. A private
# PulseAudio daemon with a null sink; clicks (50 ms of 1 kHz, a second apart)
# played into it; corvelle-live's --dump-vis stamps every frame with the
# monotonic time it was shown, the probe stamps every click with the time it
# is heard (bench/latency_probe.cpp). The latency of a click is the first
# frame whose spectrum shows it, less the time it was heard.
#   listen: the probe plays the clicks, the window records the sink's monitor.
#   play:   the window plays a WAV of clicks into the sink (SDL's PulseAudio
#           output), the probe records the monitor to learn when each was heard.
# With CORVELLE_LATENCY_SERVER=pipewire the server is a private PipeWire
# (WirePlumber and pipewire-pulse on a private D-Bus session; the null sink
# made with pw-cli) instead, and the rows say so.
# usage: latency_bench.sh LIVE PROBE WORKDIR   (DISPLAY must be a screen)
# Prints the markdown table's rows (with its header unless
# CORVELLE_LATENCY_ROWS=1) on standard output.
set -uo pipefail
LIVE=$1 PROBE=$2 WORK=$3
CLICKS=${CORVELLE_LATENCY_CLICKS:-10}
mkdir -p "$WORK"
T=$(mktemp -d "$WORK/latency.XXXXXX")
PA_PID="" LIVE_PID="" SERVER_PIDS=""
cleanup() {
  for pid in $LIVE_PID $PA_PID $SERVER_PIDS; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ "${CORVELLE_LATENCY_KEEP:-0}" = 1 ] && say "kept $T" || rm -rf "$T"
}
trap cleanup EXIT
say() { echo "bench: $*" >&2; }

mkdir -p "$T/home"
SERVER=${CORVELLE_LATENCY_SERVER:-pulseaudio}
if [ "$SERVER" = pipewire ]; then
  mkdir -m 700 "$T/run"
  export HOME=$T/home XDG_RUNTIME_DIR=$T/run DBUS_SESSION_BUS_ADDRESS=unix:path=$T/run/bus
  unset PULSE_SERVER
  dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" >"$T/dbus.log" 2>&1 &
  SERVER_PIDS="$SERVER_PIDS $!"
  sleep 0.3
  pipewire >"$T/pipewire.log" 2>&1 &
  SERVER_PIDS="$SERVER_PIDS $!"
  for _ in $(seq 50); do [ -S "$T/run/pipewire-0" ] && break; sleep 0.1; done
  wireplumber >"$T/wireplumber.log" 2>&1 &
  SERVER_PIDS="$SERVER_PIDS $!"
  pipewire-pulse >"$T/pipewire-pulse.log" 2>&1 &
  SERVER_PIDS="$SERVER_PIDS $!"
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=bench media.class=Audio/Sink
    object.linger=true audio.position=[FL FR] }' >/dev/null
  for _ in $(seq 50); do pactl list short sinks 2>/dev/null | grep -q bench && break; sleep 0.1; done
  pactl list short sinks 2>/dev/null | grep -q bench || { say "cannot start a private PipeWire: $(tail -n3 "$T/pipewire-pulse.log")"; exit 1; }
  ON=" on PipeWire 0.3 (pipewire-pulse)"
else
ON=""
export HOME=$T/home XDG_RUNTIME_DIR=$T/home PULSE_SERVER=unix:$T/pulse.sock
pulseaudio --daemonize=no -n --exit-idle-time=-1 --system=false --disallow-exit --use-pid-file=false \
  --load="module-null-sink sink_name=bench" \
  --load="module-native-protocol-unix socket=$T/pulse.sock auth-anonymous=1" >"$T/pulse.log" 2>&1 &
PA_PID=$!
for _ in $(seq 100); do [ -S "$T/pulse.sock" ] && break; sleep 0.1; done
[ -S "$T/pulse.sock" ] || { say "cannot start a PulseAudio daemon: $(cat "$T/pulse.log")"; exit 1; }
fi

# Frame onsets: the shown time of each frame with a spectrum after one without.
frame_onsets() {
  awk '{ s = 0; for (i = 4; i <= NF; i++) s += $i; if (s > 0 && last == 0) print $3; last = s }' "$1"
}
# Pairs each heard time (file 1) with the first frame onset after it less
# 0.2 s (file 2; a frame cannot show a click 0.2 s early) and prints the
# latencies in ms.
pair() {
  awk 'NR == FNR { heard[n++] = $1; next } { shown[m++] = $1 }
    END { j = 0; for (i = 0; i < n; i++) { while (j < m && shown[j] < heard[i] - 0.2) j++;
      if (j < m && shown[j] < heard[i] + 0.5) printf "%.1f\n", 1000 * (shown[j] - heard[i]) } }' "$1" "$2"
}
# median, worst (largest magnitude), count
stats() {
  sort -g "$1" | awk '{ v[NR] = $1; a = $1 < 0 ? -$1 : $1; if (a > worst) { worst = a; w = $1 } }
    END { if (NR == 0) { print "- - 0"; exit } m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.1f %.1f %d\n", m, w, NR }'
}

# --- listen ---
say "live latency: listen, $CLICKS clicks into a null sink"
"$LIVE" listen --source bench.monitor --settings "$T/settings" --dump-vis "$T/listen.txt" 2>"$T/listen.err" &
LIVE_PID=$!
sleep 2
"$PROBE" clicks bench "$CLICKS" 1.0 >"$T/listen.heard" 2>>"$T/probe.err" || say "probe failed: $(cat "$T/probe.err")"
sleep 0.5
kill -TERM $LIVE_PID; wait $LIVE_PID 2>/dev/null; LIVE_PID=""
frame_onsets "$T/listen.txt" >"$T/listen.shown"
pair "$T/listen.heard" "$T/listen.shown" >"$T/listen.ms"
read -r LISTEN_MEDIAN LISTEN_WORST LISTEN_N <<<"$(stats "$T/listen.ms")"

# --- play ---
say "live latency: play, a WAV of $CLICKS clicks through SDL into a null sink"
ffmpeg -v error -nostdin -y -f lavfi \
  -i "aevalsrc=if(gte(t\,1)*lt(mod(t\,1)\,0.05)\,0.5*sin(2*PI*1000*t)\,0):s=44100:d=$CLICKS.5" \
  -ac 2 -c:a pcm_s16le "$T/clicks.wav"
"$PROBE" onsets bench.monitor $((CLICKS + 4)) >"$T/play.heard" 2>>"$T/probe.err" &
probe=$!
sleep 0.5
SDL_AUDIODRIVER=pulseaudio PULSE_SINK=bench "$LIVE" play "$T/clicks.wav" --settings "$T/settings" \
  --dump-vis "$T/play.txt" 2>"$T/play.err"
wait $probe
frame_onsets "$T/play.txt" >"$T/play.shown"
pair "$T/play.heard" "$T/play.shown" >"$T/play.ms"
read -r PLAY_MEDIAN PLAY_WORST PLAY_N <<<"$(stats "$T/play.ms")"
grep -q "no audio device" "$T/play.err" && say "play had no audio device: $(cat "$T/play.err")"

verdict() { awk -v w="$1" 'BEGIN { if (w == "-") print "-"; else if ((w < 0 ? -w : w) < 100) print "met"; else print "**missed**" }'; }
if [ "${CORVELLE_LATENCY_ROWS:-0}" != 1 ]; then
  echo "| Measure | Median (ms) | Worst (ms) | Clicks seen | Target | Verdict |"
  echo "| --- | ---: | ---: | ---: | --- | --- |"
fi
echo "| **listen$ON: a click heard at a null sink's monitor → the first frame whose spectrum shows it** | $LISTEN_MEDIAN | $LISTEN_WORST | $LISTEN_N of $CLICKS | < 100 ms | $(verdict "$LISTEN_WORST") |"
echo "| **play$ON: a click of the song heard at the null sink → the first frame whose spectrum shows it** | $PLAY_MEDIAN | $PLAY_WORST | $PLAY_N of $CLICKS | < 100 ms either way | $(verdict "$PLAY_WORST") |"
