#!/usr/bin/env bash
# install_test.sh: ./corvelle install --prefix puts exactly the launcher, the
# programs, the texts, the desktop entry, the GStreamer element, the OBS source (linked from OBS's user plug-in
# folder for ~/.local), the VLC module, the Audacious plug-ins, the Kodi add-on's
# folder and the library (header, libraries, soname links, corvelle.pc, CMake package) there, with a
# manifest of them;
# a program builds against the installed library through corvelle.pc and
# runs; the installed launcher renders a short WAV from another folder,
# natively and through the installed DLL under Wine, without the checkout; a
# second install replaces the first; a file that is not ours is never
# overwritten; uninstall leaves nothing behind, also for the default prefix ~/.local.
set -euo pipefail
ROOT=$1
BUILD=$2
source "$(dirname "$0")/../support/common.sh"
render_prefix=$BUILD/install-test-render-prefix.$$  # beside the test prefix: hard links work
base_prefix=$BUILD/install-test-base-prefix.$$
on_exit+=('WINEPREFIX=$render_prefix wineserver -k >/dev/null 2>&1 || true' 'rm -rf "$render_prefix" "$render_prefix.lock" "$base_prefix"')
export CORVELLE_BUILD=$BUILD
v=$("$ROOT/corvelle" --version)
v=${v#corvelle }

prefix=$work/prefix/sub  # neither folder exists: install makes both
"$ROOT/corvelle" install --prefix "$prefix" 2>"$work/log" || { cat "$work/log" >&2; fail "install failed"; }
installed=". ./bin ./bin/corvelle ./lib ./lib/corvelle ./lib/corvelle/corvelle-host.exe ./lib/corvelle/corvelle-live
./lib/corvelle/corvelle-render ./lib/corvelle/install-manifest ./lib/corvelle/launcher ./lib/corvelle/launcher/install.sh
./lib/corvelle/launcher/live.sh ./lib/corvelle/launcher/messages.sh ./lib/corvelle/launcher/render.sh ./lib/corvelle/launcher/system.sh
./share/icons ./share/icons/hicolor ./share/icons/hicolor/128x128 ./share/icons/hicolor/128x128/apps ./share/icons/hicolor/128x128/apps/corvelle.png ./lib/corvelle/version ./lib/corvelle/vis_corvelle.dll
./lib/corvelle/obs ./lib/corvelle/obs/corvelle ./lib/corvelle/obs/corvelle/bin ./lib/corvelle/obs/corvelle/bin/64bit
./lib/corvelle/obs/corvelle/bin/64bit/corvelle.so ./lib/corvelle/obs/corvelle/data ./lib/corvelle/obs/corvelle/data/locale
./lib/corvelle/obs/corvelle/data/locale/en-US.ini
./lib/gstreamer-1.0 ./lib/gstreamer-1.0/libgstcorvelle.so ./lib/audacious ./lib/audacious/Visualization
./lib/audacious/Visualization/corvelle.so ./lib/audacious/Visualization/corvelle-gtk.so ./share ./share/applications ./share/applications/corvelle.desktop ./share/doc ./share/doc/corvelle
./share/doc/corvelle/CHANGELOG.md ./share/doc/corvelle/LICENSE ./share/doc/corvelle/README.txt
./include ./include/corvelle ./include/corvelle/corvelle.h ./include/corvelle/corvelle_settings.h ./lib/libcorvelle.a ./lib/libcorvelle.so ./lib/libcorvelle.so.${v%%.*}
./lib/libcorvelle.so.$v ./lib/pkgconfig ./lib/pkgconfig/corvelle.pc ./lib/cmake ./lib/cmake/Corvelle
./lib/cmake/Corvelle/CorvelleConfig.cmake ./lib/cmake/Corvelle/CorvelleConfigVersion.cmake
./lib/vlc ./lib/vlc/plugins ./lib/vlc/plugins/visualization ./lib/vlc/plugins/visualization/libcorvelle_plugin.so"
kodi=./share/kodi/addons/visualization.corvelle
installed+=" ./share/kodi ./share/kodi/addons $kodi $kodi/addon.xml $kodi/visualization.corvelle.so.$v $kodi/resources
$kodi/resources/settings.xml $kodi/resources/language $kodi/resources/language/resource.language.en_gb
$kodi/resources/language/resource.language.en_gb/strings.po"
installed=$(echo $installed | tr ' ' '\n' | sort | tr '\n' ' ')
[ "$(cd "$prefix" && find . | sort | tr '\n' ' ')" = "$installed" ] \
  || fail "install put there: $(cd "$prefix" && find . | sort | tr '\n' ' ')"
# The manifest: every file but itself, every folder install made (the prefix and its parent too).
[ "$(grep -c '^file ' "$prefix/lib/corvelle/install-manifest")" = 35 ] || fail "the manifest lists: $(cat "$prefix/lib/corvelle/install-manifest")"
for dir in .. . bin lib lib/corvelle lib/corvelle/obs/corvelle/bin/64bit lib/corvelle/obs/corvelle/data/locale lib/gstreamer-1.0 lib/audacious lib/audacious/Visualization share share/applications share/doc share/doc/corvelle include include/corvelle \
  lib/pkgconfig lib/cmake lib/cmake/Corvelle lib/vlc lib/vlc/plugins lib/vlc/plugins/visualization \
  share/kodi/addons/visualization.corvelle/resources/language; do
  grep -qx "dir $dir" "$prefix/lib/corvelle/install-manifest" || fail "the manifest does not list the folder $dir"
done
entry=$prefix/share/applications/corvelle.desktop
grep -qx "Name=Corvelle" "$entry" && grep -qx "Type=Application" "$entry" || fail "desktop entry: $(cat "$entry")"
grep -qx "Exec=\"$prefix/bin/corvelle\" listen" "$entry" || fail "desktop entry's Exec: $(grep Exec "$entry")"
grep -qx "Icon=$prefix/share/icons/hicolor/128x128/apps/corvelle.png" "$entry" || fail "desktop entry's Icon: $(grep Icon "$entry")"
[ -x "$prefix/bin/corvelle" ] && [ -x "$prefix/lib/corvelle/corvelle-render" ] || fail "the launcher or the renderer is not executable"
# The library as installed: the soname links, and a program built and run against it through its corvelle.pc.
[ "$(readlink "$prefix/lib/libcorvelle.so")" = "libcorvelle.so.${v%%.*}" ] \
  && [ "$(readlink "$prefix/lib/libcorvelle.so.${v%%.*}")" = "libcorvelle.so.$v" ] || fail "the installed soname links"
cc -std=c99 -o "$work/offscreen_png" "$ROOT/examples/offscreen_png.c" \
  $(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs corvelle sdl2 stb) \
  || fail "a program does not build against the installed library"
mkdir "$work/png"
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=220:duration=1" -ar 44100 -ac 2 "$work/tone.wav"
LD_LIBRARY_PATH=$prefix/lib "$work/offscreen_png" "$work/tone.wav" "$work/png" 3 64x48 >"$work/log" 2>&1 \
  || { cat "$work/log" >&2; fail "a program built against the installed library failed"; }
[ "$(ls "$work/png")" = "$(printf 'frame_%06d.png\n' 0 1 2)" ] || fail "the installed library's program wrote: $(ls "$work/png")"

# The installed launcher from another folder, with nothing of the checkout:
# another HOME, no build folder, no settings.
mkdir "$work/elsewhere" "$work/home"
cd "$work/elsewhere"
ffmpeg -v error -nostdin -y -f lavfi -i "sine=frequency=330:duration=1" -ar 44100 -ac 2 one.wav
as_user() { env -u CORVELLE_BUILD HOME="$work/home" CORVELLE_USER_PREFIX="$work/no-settings" "$@"; }
as_user "$prefix/bin/corvelle" render one.wav -o one.mp4 --size 160x120 --fps 20 2>"$work/log" \
  || { cat "$work/log" >&2; fail "the installed launcher's render failed"; }
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 one.mp4)
[ "$frames" = 20 ] || fail "the installed render made $frames frames, not 20"
[ -z "$(ls -A "$work/home")" ] || fail "a native render wrote into HOME: $(cd "$work/home" && find .)"
# The desktop entry's command, as the menu runs it: here without a desktop.
exec_line=$(sed -n 's/^Exec="\(.*\)" listen$/\1/p' "$entry")
if env -u DISPLAY -u WAYLAND_DISPLAY "$exec_line" listen >/dev/null 2>"$work/log"; then fail "listen ran without a desktop"; fi
grep -q "listen needs your desktop" "$work/log" || { cat "$work/log" >&2; fail "the desktop entry's command: $(cat "$work/log")"; }
# Through the installed DLL and host under Wine, in a render prefix of its own
# (Wine makes empty menu folders in its HOME: another one).
mkdir "$work/wine-home"
# The Wine tests beside this one change their prefix's Windows directory (the
# settings file) as they run: the render prefix is made from a still copy.
cp -al "$WINEPREFIX" "$base_prefix" 2>/dev/null || true
[ -f "$base_prefix/.corvelle-ready" ] || fail "cannot copy the tests' Wine prefix $WINEPREFIX"
as_user HOME="$work/wine-home" CORVELLE_WINEPREFIX="$base_prefix" CORVELLE_RENDER_PREFIX="$render_prefix" \
  "$prefix/bin/corvelle" render one.wav -o dll.mp4 --size 160x120 --fps 20 --dll 2>"$work/log" \
  || { cat "$work/log" >&2; fail "the installed launcher's render --dll failed"; }
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 dll.mp4)
[ "$frames" = 20 ] || fail "the installed render --dll made $frames frames, not 20"

# Again over itself: replaced, the same files.
"$ROOT/corvelle" install --prefix "$prefix" 2>"$work/log" || { cat "$work/log" >&2; fail "the second install failed"; }
[ "$(cd "$prefix" && find . | sort | tr '\n' ' ')" = "$installed" ] || fail "the second install left another tree"
# A file of someone else's is never overwritten, and nothing is installed.
mkdir -p "$work/other/bin"
echo "someone else's" >"$work/other/bin/corvelle"
if "$ROOT/corvelle" install --prefix "$work/other" 2>"$work/log"; then fail "install overwrote another program"; fi
grep -q "not from a Corvelle install" "$work/log" || { cat "$work/log" >&2; fail "the refusal did not say why"; }
[ "$(cd "$work/other" && find . | sort | tr '\n' ' ')" = ". ./bin ./bin/corvelle " ] || fail "a refused install left files"
grep -qx "someone else's" "$work/other/bin/corvelle" || fail "the other program was changed"

# Uninstall, by the installed launcher itself: nothing left, not even the folders install made.
"$prefix/bin/corvelle" uninstall --prefix "$prefix" 2>"$work/log" || { cat "$work/log" >&2; fail "uninstall failed"; }
[ ! -e "$work/prefix" ] || fail "uninstall left: $(cd "$work/prefix" && find . | sort | tr '\n' ' ')"
if "$ROOT/corvelle" uninstall --prefix "$prefix" 2>"$work/log"; then fail "a second uninstall succeeded"; fi
[ "$(wc -l <"$work/log")" = 1 ] && grep -q "nothing of Corvelle is installed" "$work/log" || { cat "$work/log" >&2; fail "a second uninstall's message"; }
# A folder that was there before stays, with what else it holds.
mkdir -p "$work/kept/bin" && touch "$work/kept/bin/mine"
"$ROOT/corvelle" install --prefix "$work/kept" 2>/dev/null && "$ROOT/corvelle" uninstall --prefix "$work/kept" 2>/dev/null \
  || fail "install and uninstall in a used prefix"
[ "$(cd "$work/kept" && find . | sort | tr '\n' ' ')" = ". ./bin ./bin/mine " ] || fail "uninstall in a used prefix: $(cd "$work/kept" && find . | sort | tr '\n' ' ')"

# The default prefix, ~/.local.
HOME=$work/home "$ROOT/corvelle" install 2>"$work/log" || { cat "$work/log" >&2; fail "install to ~/.local failed"; }
[ -x "$work/home/.local/bin/corvelle" ] && [ -f "$work/home/.local/share/applications/corvelle.desktop" ] \
  && [ -f "$work/home/.local/share/gstreamer-1.0/plugins/libgstcorvelle.so" ] \
  && [ -f "$work/home/.kodi/addons/visualization.corvelle/addon.xml" ] \
  && [ -f "$work/home/.kodi/addons/visualization.corvelle/visualization.corvelle.so.$v" ] \
  && [ ! -e "$work/home/.local/share/kodi" ] \
  || fail "install to ~/.local: $(cd "$work/home" && find . | sort | tr '\n' ' ')"
grep -q "answer Yes when it asks to enable Corvelle" "$work/log" || fail "install does not say how to turn the Kodi add-on on: $(cat "$work/log")"
[ "$(HOME=$work/home "$work/home/.local/bin/corvelle" --version)" = "corvelle $v" ] || fail "the launcher in ~/.local"
HOME=$work/home GST_REGISTRY=$work/registry.bin gst-inspect-1.0 corvelle >"$work/inspect" 2>&1 || true
grep -q "Klass *Visualization" "$work/inspect" \
  || fail "GStreamer does not find the element installed in ~/.local: $(cat "$work/inspect")"
# OBS's user plug-in folder: linked to the installed OBS source, as OBS looks for it.
[ -L "$work/home/.config/obs-studio/plugins/corvelle" ] && [ -f "$work/home/.config/obs-studio/plugins/corvelle/bin/64bit/corvelle.so" ] \
  && [ -f "$work/home/.config/obs-studio/plugins/corvelle/data/locale/en-US.ini" ] \
  || fail "install to ~/.local: no OBS plug-in folder: $(cd "$work/home" && find . | sort | tr '\n' ' ')"
nm -D --defined-only "$work/home/.config/obs-studio/plugins/corvelle/bin/64bit/corvelle.so" | grep -qw obs_module_load \
  || fail "the installed OBS source exports no obs_module_load"
HOME=$work/home "$work/home/.local/bin/corvelle" uninstall 2>"$work/log" || { cat "$work/log" >&2; fail "uninstall from ~/.local failed"; }
# (no settings there: none spoken of)
! grep -q "your settings" "$work/log" || fail "uninstall speaks of settings that are not there: $(cat "$work/log")"
[ -z "$(ls -A "$work/home")" ] || fail "uninstall from ~/.local left: $(cd "$work/home" && find . | sort | tr '\n' ' ')"
echo "ok: install, the installed launcher's renders, uninstall"
