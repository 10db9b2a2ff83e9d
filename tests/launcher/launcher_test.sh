#!/usr/bin/env bash
# launcher_test.sh: the launcher as an installed copy (bin/corvelle with its
# parts and this build's programs in lib/corvelle, as the release lays them
# out) meets a system that lacks things, and refuses what it cannot do:
# each refusal is one line with the table's exit status; a Wine without
# 32-bit support names dpkg --add-architecture i386 and wine32:i386 and
# leaves no Wine prefix nor lock behind; a system without EGL or Mesa's DRI
# drivers gets the Debian packages named, not the loader's message.
#   $1 = the sources   $2 = the native build (its corvelle-render and corvelle-live)
set -uo pipefail
ROOT=$1
BUILD=$2
source "$(dirname "$0")/../support/common.sh"
command -v Xvfb >/dev/null || fail "this test needs the Debian package xvfb"
command -v unshare >/dev/null || fail "this test needs the Debian package util-linux (unshare)"

# The installed copy.
copy=$work/copy
mkdir -p "$copy/bin" "$copy/lib/corvelle/launcher" "$work/home"
cp "$ROOT/corvelle" "$copy/bin/"
cp "$ROOT"/launcher/*.sh "$copy/lib/corvelle/launcher/"
"$BUILD/corvelle-render" --version | awk '{print $2}' >"$copy/lib/corvelle/version"
ln -s "$BUILD/corvelle-render" "$BUILD/corvelle-live" "$copy/lib/corvelle/"
touch "$copy/lib/corvelle/vis_corvelle.dll" "$copy/lib/corvelle/corvelle-host.exe"  # Wine never gets to run them here
as_user() { env -u CORVELLE_BUILD -u CORVELLE_WINEPREFIX -u WINEPREFIX HOME="$work/home" XDG_CACHE_HOME= XDG_DATA_HOME= "$@"; }
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=330:duration=1" -ar 44100 -ac 2 "$work/tone.wav"
echo "not sound" >"$work/text.mp3"
head -c 55 /dev/zero >"$work/short.ini"

# Refusals: status, what the one line says, the command (no build, no Wine).
refuses() {
  local status=$1 want=$2
  shift 2
  as_user "$@" >"$work/out" 2>"$work/err" </dev/null
  local rc=$?
  [ $rc = "$status" ] || { cat "$work/err" >&2; fail "'${*#"$copy/bin/"}' exited $rc, not $status"; }
  [ "$(wc -l <"$work/err")" = 1 ] || { cat "$work/err" >&2; fail "'$*' printed more than one line"; }
  grep -qF -- "$want" "$work/err" || { cat "$work/err" >&2; fail "'$*' did not say '$want'"; }
}
c=$copy/bin/corvelle
while IFS='|' read -r status want args; do
  # shellcheck disable=SC2086
  refuses "$status" "$want" $c $args
done <<CASES
2|'rendr' is not a command: did you mean 'render'? (see corvelle --help)|rendr
2|'package' runs in a checkout of the sources|package
2|web: this copy has no web page|web
2|render: give an audio file, e.g. corvelle render song.flac|render
2|output '$work/x.avi' must end in .mp4|render $work/tone.wav -o $work/x.avi
2|bad --fps '0'|render $work/tone.wav -o $work/x.mp4 --fps 0
2|render: unknown option '--frobnicate': see corvelle render --help|render $work/tone.wav --frobnicate
3|input '$work/none.wav' not found|render $work/none.wav -o $work/x.mp4
3|'$work/text.mp3' is not a sound or video file this program reads: give an audio file|render $work/text.mp3 -o $work/x.mp4
3|settings file '$work/short.ini' is not a 56-byte Corvelle.ini record (55 bytes)|render $work/tone.wav -o $work/x.mp4 --settings $work/short.ini
5|output folder '$work/none' does not exist|render $work/tone.wav -o $work/none/x.mp4
CASES
refuses 4 "play needs your desktop" env -u DISPLAY -u WAYLAND_DISPLAY "$c" play "$work/tone.wav"
grep -q "Invalid argument" "$work/err" && fail "a text file gets the decoder's raw error"
[ ! -e "$work/x.mp4" ] || fail "a refused render wrote x.mp4"

# Stand-ins for what Wine installs, before the system's on PATH.
stubs=$work/stubs
mkdir "$stubs"
# dpkg-query: Wine installed; wine32:i386 and libgl1-mesa-dri:i386 as $WINE32 says.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for p; do :; done
case "$p" in
  *:i386) [ "$WINE32" = yes ] && { echo "install ok installed"; exit 0; }; exit 1 ;;
  *) exit 0 ;;
esac
STUB
# A Wine that makes no prefix (as 64-bit Wine alone does for a 32-bit prefix).
for tool in wine wineboot wineserver; do printf '#!/bin/sh\nexit 0\n' >"$stubs/$tool"; done
chmod +x "$stubs"/*
cache=$work/home/.cache/corvelle
wine_case() {
  local wine32=$1 want=$2
  shift 2
  rm -rf "$cache"
  if [ "$wine32" = no ]; then
    refuses 4 "$want" env PATH="$stubs:$PATH" WINE32="$wine32" DISPLAY=:0 "$c" "$@"
  else  # the prefix was begun: said, then why it failed
    as_user env PATH="$stubs:$PATH" WINE32="$wine32" "$c" "$@" >"$work/out" 2>"$work/err" </dev/null
    local rc=$?
    [ $rc = 4 ] && [ "$(wc -l <"$work/err")" = 2 ] && head -n1 "$work/err" | grep -q "making the Wine prefix" \
      && tail -n1 "$work/err" | grep -qF "$want" || { cat "$work/err" >&2; fail "'$*' (status $rc)"; }
  fi
  grep -qF "sudo dpkg --add-architecture i386" "$work/err" && grep -qF "wine32:i386" "$work/err" \
    || fail "'$*' does not name dpkg --add-architecture i386 and wine32:i386: $(cat "$work/err")"
  [ ! -e "$cache" ] || fail "'$*' left in the cache: $(ls -A "$cache")"
}
wine_case no "the Wine path (config, --dll) needs 32-bit Wine" config
wine_case no "the Wine path (config, --dll) needs 32-bit Wine" render "$work/tone.wav" -o "$work/d.mp4" --dll
wine_case yes "Wine could not make the prefix" render "$work/tone.wav" -o "$work/d.mp4" --dll
[ ! -e "$work/d.mp4" ] || fail "a refused --dll render wrote d.mp4"

# No EGL and no DRI drivers (hidden in a mount namespace of the test's own):
# the Debian packages named in one line, for a render and for play --help.
# hide.sh FARM NAMES COMMAND...: runs COMMAND with the libraries' folder
# seen without the entries NAMES (a pattern of find's -name, | between).
hide=$work/hide.sh
cat >"$hide" <<'HIDE'
set -e
lib=/usr/lib/x86_64-linux-gnu farm=$1 names=$2
shift 2
orig=$farm.orig
rm -rf "$farm" && mkdir -p "$farm" "$orig"
mount --bind "$lib" "$orig"
skip=()
IFS='|' read -ra patterns <<<"$names"
for p in "${patterns[@]}"; do skip+=(! -name "$p"); done
find "$orig" -mindepth 1 -maxdepth 1 "${skip[@]}" -exec ln -s -t "$farm" {} +
[ -e "$farm/dri" ] || mkdir "$farm/dri"
mount --bind "$farm" "$lib"
exec "$@"
HIDE
unshare -m bash "$hide" "$work/farm" none true || fail "cannot hide the libraries in a mount namespace of its own (unshare -m needs root)"
every='libEGL.so.1*|libEGL_mesa.so.0*|dri'
refuses 4 "render needs the Debian packages libegl1 libegl-mesa0 libgl1-mesa-dri: sudo apt-get install libegl1 libegl-mesa0 libgl1-mesa-dri" \
  unshare -m bash "$hide" "$work/farm" "$every" "$c" render "$work/tone.wav" -o "$work/x.mp4"
refuses 4 "play needs the Debian packages libegl-mesa0 libgl1-mesa-dri: sudo apt-get install libegl-mesa0 libgl1-mesa-dri" \
  unshare -m bash "$hide" "$work/farm" "$every" "$c" play --help
# One package: "package", not "packages".
refuses 4 "render needs the Debian package libgl1-mesa-dri: sudo apt-get install libgl1-mesa-dri" \
  unshare -m bash "$hide" "$work/farm" dri "$c" render "$work/tone.wav" -o "$work/x.mp4"
[ ! -e "$work/x.mp4" ] || fail "a render without its libraries wrote x.mp4"
echo "launcher: all checks passed"
