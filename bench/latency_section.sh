# shellcheck shell=bash
# latency_section.sh: sourced by run_bench.sh. The live latency's section of
# BENCHMARKS.md (latency_section, from bench/latency_bench.sh's rows); with
# CORVELLE_BENCH_ONLY=latency that section alone is measured, put into
# BENCH_OUT in place of the old one, and the run ends.
# From sound to picture in the live window (bench/latency_bench.sh).
LIVE=$BENCH_BUILD/corvelle-live
PROBE=$BENCH_BUILD/corvelle_latency_probe
latency_section() {
  local table pipewire
  echo "## Live latency"
  echo
  if [ -x "$LIVE" ] && [ -x "$PROBE" ] && table=$(bash "$ROOT/bench/latency_bench.sh" "$LIVE" "$PROBE" "$WORK"); then
    # The same two rows on a private PipeWire (pipewire-pulse), where it starts.
    if pipewire=$(CORVELLE_LATENCY_SERVER=pipewire CORVELLE_LATENCY_ROWS=1 \
      bash "$ROOT/bench/latency_bench.sh" "$LIVE" "$PROBE" "$WORK"); then table="$table"$'\n'"$pipewire"; fi
    echo "corvelle-live (Release) on a private PulseAudio daemon's null sink and a private Xvfb, $(date -u '+%Y-%m-%d %H:%M UTC'), load average $(cut -d' ' -f1-3 /proc/loadavg) at its end."
    echo
    echo "$table"
    echo
    echo "- Clicks: 50 ms of 1 kHz, a second apart. Heard: when the click's first sample passes the null sink, from the stream's sample count and the latency PulseAudio reports (the median of one estimate per 3 ms chunk after the first second; bench/latency_probe.cpp). Shown: corvelle-live's --dump-vis stamps each frame with CLOCK_MONOTONIC after its buffer swap. The latency of a click: its first frame with a spectrum, less when it was heard."
    echo "- listen: the probe plays the clicks into the sink; corvelle-live records its monitor (256-frame fragments) and analyses the newest 576 frames each frame. play: corvelle-live plays a WAV of clicks through SDL's PulseAudio output into the sink (PULSE_SINK), each frame analysing the track at the position heard (frames handed to the device, less those queued and the device's buffer); the probe records the sink's monitor. A negative figure: the picture came before the sound."
    echo "- A frame is drawn every 25 ms (the module's delay) plus its drawing time, so half a frame period on average is in every figure. A real sound card adds its own output latency to play's sound (not to listen's, which hears what the server plays); a null sink has none."
  else
    echo "Not measured on the last run: corvelle-live or the latency probe was not built, or the PulseAudio daemon would not start."
  fi
}
if [ "${CORVELLE_BENCH_ONLY:-}" = latency ]; then
  section=$(latency_section)
  echo "$section"
  if [ -f "$BENCH_OUT" ] && grep -q '^## Live latency$' "$BENCH_OUT"; then
    # Replace the section: from its heading to the next heading.
    awk -v file=<(echo "$section") 'BEGIN { while ((getline line < file) > 0) text = text line "\n" }
      /^## / { skipping = ($0 == "## Live latency") ; if (skipping) printf "%s\n", text }
      !skipping' "$BENCH_OUT" >"$BENCH_OUT.new" && mv "$BENCH_OUT.new" "$BENCH_OUT"
  elif [ -f "$BENCH_OUT" ] && grep -q '^## Where the time goes$' "$BENCH_OUT"; then
    # Where a whole run puts it: before the split.
    awk -v file=<(echo "$section") 'BEGIN { while ((getline line < file) > 0) text = text line "\n" }
      $0 == "## Where the time goes" { printf "%s\n", text } 1' "$BENCH_OUT" >"$BENCH_OUT.new" &&
      mv "$BENCH_OUT.new" "$BENCH_OUT"
  else
    { [ -f "$BENCH_OUT" ] && cat "$BENCH_OUT" && echo; echo "$section"; } >"$BENCH_OUT.new" && mv "$BENCH_OUT.new" "$BENCH_OUT"
  fi
  say "wrote the live latency into $BENCH_OUT"
  exit 0
fi

