#!/usr/bin/env bash
# deb_test.sh: ./corvelle package's Debian packages (corvelle, libcorvelle1,
# libcorvelle-dev, gstreamer1.0-corvelle, vlc-plugin-corvelle,
# kodi-visualization-corvelle, audacious-plugin-corvelle, obs-corvelle) give the same bytes twice (another
# umask and time zone); each holds its own files, owned by root at one time,
# the library in the multiarch folder with a corvelle.pc of plain /usr paths;
# their Depends come from the binaries and are exact between them; lintian
# finds no error nor warning; the desktop and AppStream files validate.
# Each package is installed alone, with the packages of ours it depends
# on, into a scratch root (dpkg --root; no maintainer scripts), its other
# Depends found on this system: libcorvelle-dev builds the examples,
# gst-inspect-1.0 finds gstreamer1.0-corvelle, the real Kodi finds and
# draws with kodi-visualization-corvelle, corvelle renders, serves its
# web page, calls itself corvelle and offers no install; purged, nothing
# is left.
set -euo pipefail
ROOT=$1
BUILD=$2
source "$(dirname "$0")/../support/common.sh"

v=$("$ROOT/corvelle" --version) && v=${v#corvelle }
packages=(corvelle libcorvelle1 libcorvelle-dev gstreamer1.0-corvelle vlc-plugin-corvelle kodi-visualization-corvelle audacious-plugin-corvelle obs-corvelle)
CORVELLE_BUILD=$BUILD "$ROOT/corvelle" package -o "$work/one" 2>"$work/log1" || { cat "$work/log1" >&2; fail "package failed"; }
sleep 1
(umask 077 && CORVELLE_BUILD=$BUILD TZ=Pacific/Kiritimati "$ROOT/corvelle" package -o "$work/two") 2>"$work/log" \
  || { cat "$work/log" >&2; fail "the second package failed"; }
for p in "${packages[@]}"; do
  deb=${p}_${v}_amd64.deb
  grep -q "wrote $work/one/$deb (" "$work/log1" || { cat "$work/log1" >&2; fail "package did not say it wrote $deb"; }
  cmp "$work/one/$deb" "$work/two/$deb" || fail "$deb differs between two runs"
  echo "$deb: $(stat -c %s "$work/one/$deb") bytes, the same twice"
  dpkg-deb -c "$work/one/$deb" >"$work/contents.$p"
  [ "$(awk '{print $2}' "$work/contents.$p" | sort -u)" = root/root ] || fail "$p: files not owned by root"
  [ "$(awk '{print $4, $5}' "$work/contents.$p" | sort -u | wc -l)" = 1 ] || fail "$p: files with different times"
  for path in usr/share/doc/$p/copyright usr/share/doc/$p/changelog.gz; do
    grep -q " \./$path\$" "$work/contents.$p" || fail "$p has no /$path"
  done
done
deb() { echo "$work/one/${1}_${v}_amd64.deb"; }

# What goes where: each package's own files, and only those.
ma=usr/lib/x86_64-linux-gnu
files_of() { awk '$1 !~ /^d/ {print $6}' "$work/contents.$1" | sed 's|^\./||' | grep -v "^usr/share/doc/$1/" | LC_ALL=C sort | tr '\n' ' '; }
[ "$(files_of libcorvelle1)" = "$ma/libcorvelle.so.${v%%.*} $ma/libcorvelle.so.$v " ] \
  || fail "libcorvelle1 holds: $(files_of libcorvelle1)"
[ "$(files_of libcorvelle-dev)" = "usr/include/corvelle/corvelle.h usr/include/corvelle/corvelle_settings.h $ma/cmake/Corvelle/CorvelleConfig.cmake $ma/cmake/Corvelle/CorvelleConfigVersion.cmake $ma/libcorvelle.a $ma/libcorvelle.so $ma/pkgconfig/corvelle.pc " ] \
  || fail "libcorvelle-dev holds: $(files_of libcorvelle-dev)"
[ "$(files_of gstreamer1.0-corvelle)" = "$ma/gstreamer-1.0/libgstcorvelle.so " ] || fail "gstreamer1.0-corvelle holds: $(files_of gstreamer1.0-corvelle)"
[ "$(files_of vlc-plugin-corvelle)" = "$ma/vlc/plugins/visualization/libcorvelle_plugin.so " ] || fail "vlc-plugin-corvelle holds: $(files_of vlc-plugin-corvelle)"
for path in usr/bin/corvelle usr/lib/corvelle/corvelle-render usr/lib/corvelle/corvelle-live usr/lib/corvelle/launcher/messages.sh \
  usr/lib/corvelle/vis_corvelle.dll usr/lib/corvelle/corvelle-host.exe usr/lib/corvelle/version \
  usr/share/applications/corvelle.desktop usr/share/icons/hicolor/128x128/apps/corvelle.png \
  usr/share/metainfo/org.corvelle.Corvelle.metainfo.xml usr/share/man/man1/corvelle.1.gz usr/share/corvelle/web/index.html; do
  grep -q " \./$path\$" "$work/contents.corvelle" || fail "corvelle has no /$path"
done
for f in "$BUILD"/web/*; do
  grep -q " \./usr/share/corvelle/web/$(basename "$f")\$" "$work/contents.corvelle" || fail "corvelle lacks the site's $(basename "$f")"
done
! grep -q "libcorvelle\|gstreamer-1.0\|usr/include" "$work/contents.corvelle" || fail "corvelle holds the library's or the element's files"

# Depends: from the binaries, exact between ours; Wine only recommended.
depends=$(dpkg-deb -f "$(deb corvelle)" Depends)
for want in libc6 libavcodec59 libavformat59 libswscale6 libsdl2-2.0-0 libpulse0 libegl1 libegl-mesa0 libgl1-mesa-dri libstdc++6; do
  [[ ", $depends," == *", $want "* || ", $depends," == *", $want,"* ]] || fail "corvelle's Depends lacks $want: $depends"
done
[[ $depends != *wine* ]] || fail "Depends names Wine: $depends"
for want in wine wine32 xvfb; do
  [[ ", $(dpkg-deb -f "$(deb corvelle)" Recommends)," == *", $want,"* ]] || fail "corvelle does not recommend $want"
done
[[ ", $(dpkg-deb -f "$(deb libcorvelle-dev)" Depends)," == *", libcorvelle1 (= $v),"* ]] || fail "libcorvelle-dev's Depends: $(dpkg-deb -f "$(deb libcorvelle-dev)" Depends)"
[[ $(dpkg-deb -f "$(deb gstreamer1.0-corvelle)" Depends) == *libgstreamer1.0-0* ]] || fail "the element's Depends lack GStreamer"
dpkg-deb -e "$(deb libcorvelle1)" "$work/libcontrol"
grep -qx "libcorvelle ${v%%.*} libcorvelle1 (>= $v)" "$work/libcontrol/shlibs" || fail "libcorvelle1's shlibs: $(cat "$work/libcontrol/shlibs")"
head -n1 "$work/libcontrol/symbols" | grep -qx "libcorvelle.so.${v%%.*} libcorvelle1 #MINVER#" && grep -q "^ corvelle_create@" "$work/libcontrol/symbols" \
  || fail "libcorvelle1's symbols: $(head -n3 "$work/libcontrol/symbols")"

# lintian: no error, no warning (its notes are fine).
lintian --fail-on error,warning $(for p in "${packages[@]}"; do deb "$p"; done) >"$work/lintian" 2>&1 \
  || { cat "$work/lintian" >&2; fail "lintian found errors or warnings"; }
! grep '^[EW]:' "$work/lintian" || fail "lintian found errors or warnings"
mkdir "$work/x"
dpkg-deb -x "$(deb corvelle)" "$work/x"
desktop-file-validate "$work/x/usr/share/applications/corvelle.desktop" >"$work/log" 2>&1 && [ ! -s "$work/log" ] \
  || { cat "$work/log" >&2; fail "desktop-file-validate"; }
grep -qx 'Exec="/usr/bin/corvelle" listen' "$work/x/usr/share/applications/corvelle.desktop" || fail "the entry's command"
grep -qx "Icon=corvelle" "$work/x/usr/share/applications/corvelle.desktop" || fail "the entry's icon"
file "$work/x/usr/share/icons/hicolor/128x128/apps/corvelle.png" | grep -q "PNG image data, 128 x 128" || fail "the icon is no 128x128 PNG"
appstreamcli validate --no-net "$work/x/usr/share/metainfo/org.corvelle.Corvelle.metainfo.xml" >"$work/log" 2>&1 \
  || { cat "$work/log" >&2; fail "appstreamcli validate"; }
zcat "$work/x/usr/share/man/man1/corvelle.1.gz" | grep -q "^\.TH CORVELLE 1 .*\"Corvelle $v\"" || fail "the man page's version"
! zcat "$work/x/usr/share/man/man1/corvelle.1.gz" | grep -q "^\.B.* install" || fail "the man page offers install"

# Each package alone, with ours it depends on, in a scratch root; the rest
# of its Depends must be on this system.
ours() { local d; for d in $(dpkg-deb -f "$(deb "$1")" Depends | tr ',' '\n' | awk '{print $1}'); do
  case " ${packages[*]} " in *" $d "*) ours "$d"; echo "$d" ;; esac; done; }
install_alone() {
  local p=$1 d
  root=$work/root-$p
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
  for d in $(ours "$p") "$p"; do
    dpkg --root="$root" --log="$work/dpkg.log" --force-depends -i "$(deb "$d")" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "dpkg --root -i $d"; }
  done
  for d in $(dpkg-deb -f "$(deb "$p")" Depends | tr ',' '\n' | awk '{print $1}'); do
    case " ${packages[*]} " in *" $d "*) continue ;; esac
    dpkg-query -W "$d" >/dev/null 2>&1 || fail "$p depends on $d, which this system lacks (the test needs it installed)"
  done
  ! ls "$root/var/lib/dpkg/info" | grep -q '\.\(preinst\|postinst\|prerm\|postrm\|config\)$' || fail "$p has maintainer scripts"
}
purge_alone() {
  local p=$1 d
  for d in "$p" $(ours "$p" | tac); do
    dpkg --root="$root" --log="$work/dpkg.log" --force-depends --purge "$d" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "purge $d"; }
  done
  left=$(cd "$root" && find . -path ./var -prune -o -print | grep -vx '\.' || true)
  [ -z "$left" ] || fail "purging $p left: $left"
}

# libcorvelle-dev: pkg-config gives plain flags; the examples build against it and run.
install_alone libcorvelle-dev
flags=$(PKG_CONFIG_LIBDIR=$root/$ma/pkgconfig pkg-config --cflags --libs corvelle | xargs)
[ "$flags" = "-lcorvelle" ] || fail "pkg-config --cflags --libs corvelle in /usr gives '$flags'"
grep -qx "prefix=/usr" "$root/$ma/pkgconfig/corvelle.pc" || fail "corvelle.pc's prefix: $(grep prefix= "$root/$ma/pkgconfig/corvelle.pc")"
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=330:duration=2" -ar 44100 -ac 2 "$work/tone.wav"
cc -std=c99 -o "$work/png_pc" "$ROOT/examples/offscreen_png.c" \
  $(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$root/$ma/pkgconfig pkg-config --cflags --libs corvelle) \
  $(pkg-config --cflags --libs sdl2 stb) || fail "offscreen_png does not build against libcorvelle-dev"
cmake -S "$ROOT/examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root/usr" >"$work/log" 2>&1 && cmake --build "$work/cmake" >>"$work/log" 2>&1 \
  || { cat "$work/log" >&2; fail "the examples do not build with find_package(Corvelle) from libcorvelle-dev"; }
for program in "$work/png_pc" "$work/cmake/offscreen_png"; do
  rm -rf "$work/png" && mkdir "$work/png"
  LD_LIBRARY_PATH=$root/$ma "$program" "$work/tone.wav" "$work/png" 3 64x48 >"$work/log" 2>&1 \
    || { cat "$work/log" >&2; fail "$program, built against libcorvelle-dev, failed"; }
  [ "$(ls "$work/png" | wc -l)" = 3 ] || fail "$program wrote: $(ls "$work/png")"
done
purge_alone libcorvelle-dev

# gstreamer1.0-corvelle: gst-inspect-1.0 finds it there.
install_alone gstreamer1.0-corvelle
GST_PLUGIN_SYSTEM_PATH_1_0=$root/$ma/gstreamer-1.0 GST_PLUGIN_PATH_1_0= GST_REGISTRY=$work/gst-registry.bin \
  gst-inspect-1.0 corvelle >"$work/inspect" 2>&1 || true
grep -q "Filename *$root/$ma/gstreamer-1.0/libgstcorvelle.so" "$work/inspect" || fail "gst-inspect-1.0 does not find the element: $(cat "$work/inspect")"
purge_alone gstreamer1.0-corvelle

# vlc-plugin-corvelle: VLC's module entry, in VLC's own plug-in folder.
install_alone vlc-plugin-corvelle
nm -D --defined-only "$root/$ma/vlc/plugins/visualization/libcorvelle_plugin.so" | grep -q ' vlc_entry__3_0_0f$' \
  || fail "the packaged VLC module has no vlc_entry__3_0_0f"
[[ $(dpkg-deb -f "$(deb vlc-plugin-corvelle)" Depends) == *libvlccore9* ]] || fail "the VLC module's Depends lack libvlccore9"
purge_alone vlc-plugin-corvelle

# audacious-plugin-corvelle: both plug-ins in Audacious's own folder, each exporting Audacious's entry.
install_alone audacious-plugin-corvelle
for so in corvelle.so corvelle-gtk.so; do
  nm -D --defined-only "$root/$ma/audacious/Visualization/$so" | grep -q ' aud_plugin_instance$' \
    || fail "the packaged Audacious plug-in $so has no aud_plugin_instance"
done
purge_alone audacious-plugin-corvelle

# obs-corvelle: the source in OBS's system plug-in folders, exporting OBS's module entry.
install_alone obs-corvelle
nm -D --defined-only "$root/$ma/obs-plugins/corvelle.so" | grep -qw obs_module_load || fail "the packaged OBS source exports no obs_module_load"
[ -f "$root/usr/share/obs/obs-plugins/corvelle/locale/en-US.ini" ] || fail "obs-corvelle has no /usr/share/obs/obs-plugins/corvelle/locale/en-US.ini"
purge_alone obs-corvelle

# corvelle: renders from an empty folder, serves its web page, names itself
# corvelle and offers no install (its package installs it).
install_alone corvelle
mkdir "$work/empty" "$work/home"
(
  cd "$work/empty"
  export HOME=$work/home
  unset CORVELLE_BUILD
  launcher=$root/usr/bin/corvelle
  [ "$("$launcher" --version)" = "corvelle $v" ] || fail "the installed launcher's --version"
  "$launcher" render "$work/tone.wav" -o song.mp4 --size 64x48 --fps 10 >"$work/log" 2>&1 \
    || { cat "$work/log" >&2; fail "the installed corvelle render failed"; }
  [ "$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 song.mp4)" = 20 ] \
    || fail "the installed render's video has not 20 frames"
  "$launcher" --help >"$work/help"
  ! grep -qE "^  (install|uninstall) " "$work/help" || fail "the package's launcher offers install: $(cat "$work/help")"
  grep -qE "^  web " "$work/help" || fail "the package's launcher does not offer web"
  for command in install uninstall; do
    if "$launcher" $command 2>"$work/log"; then fail "the package's launcher ran $command"; fi
    [ "$(wc -l <"$work/log")" = 1 ] && grep -q "the Debian package corvelle" "$work/log" || { cat "$work/log" >&2; fail "$command's refusal"; }
  done
  "$launcher" render --help | grep -q "^usage: corvelle render " || fail "render --help does not say 'corvelle render'"
  ! "$launcher" render --help | grep -q "\./corvelle" || fail "render --help names ./corvelle"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$launcher" web --port "$port" >"$work/web.out" 2>"$work/web.err" &
  server=$!
  on_exit+=("kill $server 2>/dev/null || true")
  for _ in $(seq 50); do python3 -c 'import sys, urllib.request; open(sys.argv[2], "wb").write(urllib.request.urlopen(sys.argv[1]).read())' \
    "http://127.0.0.1:$port/index.html" "$work/index.html" 2>/dev/null && break; sleep 0.1; done
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  cmp "$work/index.html" "$root/usr/share/corvelle/web/index.html" || fail "corvelle web does not serve /usr/share/corvelle/web: $(cat "$work/web.err")"
)
purge_alone corvelle

# kodi-visualization-corvelle: in Kodi's system add-on folders, Depends on
# the Kodi visualization API its addon.xml imports; the real Kodi finds it
# there (the system's own folders with the package's beside them) and draws with it.
install_alone kodi-visualization-corvelle
lib=$ma/kodi/addons/visualization.corvelle share=usr/share/kodi/addons/visualization.corvelle
for path in "$lib/visualization.corvelle.so.$v" "$share/addon.xml" "$share/resources/settings.xml" \
  "$share/resources/language/resource.language.en_gb/strings.po"; do
  [ -f "$root/$path" ] || fail "kodi-visualization-corvelle has no /$path"
done
depends=$(dpkg-deb -f "$(deb kodi-visualization-corvelle)" Depends)
[[ $depends == *"kodi-api-visualization (>= 4.0.0), kodi-api-visualization (<< 4.1.0)"* ]] \
  || fail "kodi-visualization-corvelle's Depends do not name the Kodi visualization API: $depends"
grep -q "library_linux=\"visualization.corvelle.so.$v\"" "$root/$share/addon.xml" || fail "the installed addon.xml does not name the installed library"
! readelf -S "$root/$lib/visualization.corvelle.so.$v" | grep -q '[.]debug_' || fail "the add-on's library has debugging sections"
command -v kodi >/dev/null || fail "kodi is not installed (Debian package kodi): the packaged add-on cannot be run in Kodi"
system=$work/kodi-system
mkdir -p "$system/share" "$system/lib"
cp -rs /usr/share/kodi "$system/share/kodi" && cp -rs /usr/lib/x86_64-linux-gnu/kodi "$system/lib/kodi"
cp -r "$root/$share" "$system/share/kodi/addons/" && cp -r "$root/$lib" "$system/lib/kodi/addons/"
(  # a scratch folder and an exit trap of its own: everything it starts ends with it
  source "$ROOT/tests/support/common.sh"
  W=320 H=180 KODI_SYSTEM=$system
  source "$ROOT/tests/kodi/kodi_session.sh"
  found=$(rpc Addons.GetAddonDetails '{"addonid":"visualization.corvelle","properties":["path"]}')
  [[ $found == *"$system/share/kodi/addons/visualization.corvelle/"* ]] || fail "Kodi does not find the packaged add-on: $found"
  choose_visualization visualization.corvelle
  python3 -c 'import sys, wave; o = wave.open(sys.argv[1], "wb"); o.setnchannels(2); o.setsampwidth(2); o.setframerate(44100); o.writeframes(bytes(range(256)) * 20670); o.close()' "$work/kodi.wav"
  play_in_visualisation "$work/kodi.wav"
  at 1
  grep -q "AddOnLog: visualization.corvelle: corvelle: drawing into the caller's OpenGL" "$log" || fail "the packaged add-on did not draw in Kodi: $(trace)"
  quit_kodi
  [ "$kodi_status" = 0 ] || fail "Kodi quit with status $kodi_status"
) || exit 1
purge_alone kodi-visualization-corvelle

echo "ok: the Debian packages are reproducible, lint clean, install alone with their Depends, run and purge"
