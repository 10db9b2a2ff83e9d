# obs_session.sh: OBS Studio headless, for the OBS source's test and its
# benchmark (sourced by both, after tests/support/common.sh or their own
# `work`, `on_exit` and `fail`): a private HOME with OBS's global.ini and a
# profile written here and the plug-in in the user's plug-in folder; a
# private Xvfb; OBS without network (a network namespace of its own where
# one can be made, else a proxy that is nowhere, so its services' update
# checks fail at once), recording from its start. Every process started
# here is ended by the caller's on_exit, also on failure.

# obs_home HOME PLUGIN REC_DIR WIDTH HEIGHT FPS: OBS's configuration in HOME
# (exported, with the XDG folders in it); the scene collection "Test" is the
# caller's: $OBS_CONF/basic/scenes/Test.json. Simple output mode, x264 at
# high quality into MKV files in REC_DIR, 4:4:4 full-range colour; F10 stops
# the recording.
obs_home() {
  export HOME=$1 XDG_CONFIG_HOME=$1/.config XDG_CACHE_HOME=$1/.cache
  unset XDG_RUNTIME_DIR PULSE_SERVER DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
  OBS_CONF=$XDG_CONFIG_HOME/obs-studio
  mkdir -p "$OBS_CONF/basic/profiles/Test" "$OBS_CONF/basic/scenes" "$OBS_CONF/plugins" "$3"
  [ -z "$2" ] || ln -s "$2" "$OBS_CONF/plugins/corvelle"
  cat >"$OBS_CONF/global.ini" <<INI
[General]
Pre19Defaults=false
Pre21Defaults=false
Pre23Defaults=false
Pre24.1Defaults=false
FirstRun=true
LastVersion=486539266
EnableAutoUpdates=false

[Basic]
Profile=Test
ProfileDir=Test
SceneCollection=Test
SceneCollectionFile=Test
ConfigOnNewProfile=false
INI
  cat >"$OBS_CONF/basic/profiles/Test/basic.ini" <<INI
[General]
Name=Test

[Video]
BaseCX=$4
BaseCY=$5
OutputCX=$4
OutputCY=$5
FPSType=1
FPSInt=$6
ColorFormat=I444
ColorRange=Full

[Audio]
SampleRate=48000
ChannelSetup=Stereo

[Output]
Mode=Simple

[SimpleOutput]
FilePath=$3
RecFormat=mkv
RecQuality=HQ
RecEncoder=x264

[Hotkeys]
OBSBasic.StopRecording={"bindings":[{"key":"OBS_KEY_F10"}]}
INI
}

# obs_start WORK: a private Xvfb (DISPLAY exported), then OBS recording on it
# ($obs its process, its log WORK/obs.log). --minimize-to-tray is left out:
# under Xvfb it makes OBS 29 crash now and then as it ends. False with
# OBS_FAILURE set when OBS does not start recording within 30 s.
obs_start() {
  mkfifo "$1/xfifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$1/xfifo" >/dev/null 2>&1 &
  xvfb=$!
  on_exit+=("kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null")
  local display
  read -r -t 20 display <"$1/xfifo" || { OBS_FAILURE="cannot start Xvfb"; return 1; }
  export DISPLAY=:$display
  local isolate=()
  if unshare -n true 2>/dev/null; then isolate=(unshare -n)
  else export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 all_proxy=http://127.0.0.1:9; fi
  OBS_LOG=$1/obs.log
  "${isolate[@]}" obs --startrecording --disable-updater --disable-shutdown-check --multi >"$OBS_LOG" 2>&1 &
  obs=$!
  on_exit+=("kill -KILL $obs 2>/dev/null; wait $obs 2>/dev/null")
  wait_log "==== Recording Start" 30 || { OBS_FAILURE="OBS did not start recording: $(tail -20 "$OBS_LOG")"; return 1; }
}

# Presses KEY for a moment, as OBS's hotkey thread sees keys (it polls them).
press() { xdotool keydown "$1" && sleep 0.3 && xdotool keyup "$1"; }

# Waits up to $2 seconds for the text $1 in OBS's log; false when OBS ended.
wait_log() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do grep -qF "$1" "$OBS_LOG" && return 0; kill -0 "$obs" 2>/dev/null || return 1; sleep 0.1; done
  return 1
}

# obs_stop: stops the recording with OBS's hotkey (OBS's own crash seen now
# and then on a SIGINT mid-recording is avoided), then ends OBS with SIGINT
# and waits up to 60 s; false with OBS_FAILURE set when any step fails (a
# hung OBS's threads are in it, where gdb is there).
obs_stop() {
  press F10
  wait_log "==== Recording Stop" 20 || { OBS_FAILURE="OBS did not stop recording on its hotkey: $(tail -20 "$OBS_LOG")"; return 1; }
  kill -INT "$obs"
  local i status
  for ((i = 0; i < 600; i++)); do kill -0 "$obs" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$obs" 2>/dev/null; then
    command -v gdb >/dev/null && timeout 60 gdb -q -batch -p "$obs" -ex "thread apply all bt 10" >"$OBS_LOG.stacks" 2>&1
    OBS_FAILURE="OBS did not end within 60 s of SIGINT; its log ends: $(tail -5 "$OBS_LOG"); its threads: $(grep -E "^(Thread|#)" "$OBS_LOG.stacks" 2>/dev/null | head -80)"
    return 1
  fi
  wait "$obs"
  status=$?
  [ "$status" = 0 ] || { OBS_FAILURE="OBS ended with status $status: $(tail -20 "$OBS_LOG")"; return 1; }
}
