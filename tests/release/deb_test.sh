#!/usr/bin/env bash
# deb_test.sh: ./corvelle package's Debian package gives the same bytes
# twice (another umask and time zone); it holds the system's folders, owned
# by root at one time, with the web page exactly when the site is built;
# its Depends come from the binaries and Wine is only recommended; lintian
# finds no error (its warnings are printed), desktop-file-validate and
# appstreamcli find nothing; installed into a scratch root with dpkg --root
# (the package has no maintainer scripts), its launcher renders a WAV from
# an empty folder, gst-inspect-1.0 loads its element and pkg-config finds
# its header; purged, it leaves no file behind. The Kodi add-on's package
# kodi-visualization-corvelle: reproducible too, lints without errors, its
# files in Kodi's system add-on folders, its addon.xml naming its library,
# Depends on the Kodi visualization API its addon.xml imports; installed
# in the scratch root, the real Kodi finds it there as in its system folders
# and draws with it; purged.
set -euo pipefail
ROOT=$1
BUILD=$2
source "$(dirname "$0")/../support/common.sh"

v=$("$ROOT/corvelle" --version) && v=${v#corvelle }
deb=corvelle_${v}_amd64.deb
CORVELLE_BUILD=$BUILD "$ROOT/corvelle" package -o "$work/one" 2>"$work/log" || { cat "$work/log" >&2; fail "package failed"; }
grep -q "wrote $work/one/$deb (" "$work/log" || { cat "$work/log" >&2; fail "package did not say it wrote $deb"; }
sleep 1
(umask 077 && CORVELLE_BUILD=$BUILD TZ=Pacific/Kiritimati "$ROOT/corvelle" package -o "$work/two") 2>"$work/log" \
  || { cat "$work/log" >&2; fail "the second package failed"; }
cmp "$work/one/$deb" "$work/two/$deb" || fail "$deb differs between two runs"
deb=$work/one/$deb
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, the same twice"

# The tree: these files among the rest, everything root's, at one time.
dpkg-deb -c "$deb" >"$work/contents"
for path in usr/bin/corvelle usr/lib/corvelle/corvelle-render usr/lib/corvelle/corvelle-live \
  usr/lib/corvelle/vis_corvelle.dll usr/lib/corvelle/corvelle-host.exe usr/lib/corvelle/version \
  usr/include/corvelle/corvelle.h "usr/lib/libcorvelle.so.$v" usr/lib/libcorvelle.a usr/lib/pkgconfig/corvelle.pc \
  usr/lib/cmake/Corvelle/CorvelleConfig.cmake usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstcorvelle.so \
  usr/share/applications/corvelle.desktop usr/share/icons/hicolor/128x128/apps/corvelle.png \
  usr/share/metainfo/org.corvelle.Corvelle.metainfo.xml usr/share/man/man1/corvelle.1.gz \
  usr/share/doc/corvelle/copyright usr/share/doc/corvelle/changelog.gz; do
  grep -q " \./$path\$" "$work/contents" || fail "the package has no /$path"
done
grep -q " \./usr/lib/libcorvelle\.so\.${v%%.*} -> libcorvelle\.so\.$v\$" "$work/contents" || fail "the package's soname link"
[ "$(awk '{print $2}' "$work/contents" | sort -u)" = root/root ] || fail "files not owned by root: $(awk '{print $2}' "$work/contents" | sort -u)"
[ "$(awk '{print $4, $5}' "$work/contents" | sort -u | wc -l)" = 1 ] || fail "files with different times"
if [ -f "$BUILD/web/index.html" ]; then
  for f in "$BUILD"/web/*; do
    grep -q " \./usr/share/corvelle/web/$(basename "$f")\$" "$work/contents" || fail "the package lacks the site's $(basename "$f")"
  done
else
  ! grep -q "usr/share/corvelle/web" "$work/contents" || fail "the package holds a web page, with none built"
fi

# Depends from the binaries (the libraries they link and Mesa's EGL, which
# they load); Wine only recommended.
depends=$(dpkg-deb -f "$deb" Depends)
for want in libc6 libavcodec59 libavformat59 libswscale6 libsdl2-2.0-0 libpulse0 libegl1 libegl-mesa0 \
  libgstreamer1.0-0 libstdc++6; do
  [[ ", $depends," == *", $want "* || ", $depends," == *", $want,"* ]] || fail "Depends lacks $want: $depends"
done
[[ $depends != *wine* ]] || fail "Depends names Wine: $depends"
[[ ", $(dpkg-deb -f "$deb" Recommends)," == *", wine,"* ]] || fail "wine is not recommended: $(dpkg-deb -f "$deb" Recommends)"

# lintian: errors fail, warnings are shown.
lintian --fail-on error "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian" >&2; fail "lintian found errors"; }
grep '^[EW]:' "$work/lintian" || true
mkdir "$work/x"
dpkg-deb -x "$deb" "$work/x"
desktop-file-validate "$work/x/usr/share/applications/corvelle.desktop" >"$work/log" 2>&1 && [ ! -s "$work/log" ] \
  || { cat "$work/log" >&2; fail "desktop-file-validate"; }
grep -qx "StartupWMClass=corvelle-live" "$work/x/usr/share/applications/corvelle.desktop" || fail "the entry's window class"
grep -qx 'Exec="/usr/bin/corvelle" listen' "$work/x/usr/share/applications/corvelle.desktop" || fail "the entry's command"
grep -qx "Icon=corvelle" "$work/x/usr/share/applications/corvelle.desktop" || fail "the entry's icon"
file "$work/x/usr/share/icons/hicolor/128x128/apps/corvelle.png" | grep -q "PNG image data, 128 x 128" || fail "the icon is no 128x128 PNG"
appstreamcli validate --no-net "$work/x/usr/share/metainfo/org.corvelle.Corvelle.metainfo.xml" >"$work/log" 2>&1 \
  || { cat "$work/log" >&2; fail "appstreamcli validate"; }
grep -q "<release version=\"$v\"" "$work/x/usr/share/metainfo/org.corvelle.Corvelle.metainfo.xml" || fail "AppStream has no release $v"
zcat "$work/x/usr/share/man/man1/corvelle.1.gz" | grep -q "^\.TH CORVELLE 1 .*\"Corvelle $v\"" || fail "the man page's version"

# Installed into a scratch root: no maintainer scripts, so dpkg --root runs
# as it would on a system; the Depends are the system's, not the root's.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root() { dpkg --root="$root" --log="$work/dpkg.log" --force-depends "$@"; }
dpkg_root -i "$deb" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "dpkg --root -i"; }
! ls "$root/var/lib/dpkg/info" | grep -q '^corvelle\.\(preinst\|postinst\|prerm\|postrm\|config\)$' \
  || fail "the package has maintainer scripts: $(ls "$root/var/lib/dpkg/info")"
dpkg_root -s corvelle | grep -q "^Status: install ok installed" || fail "dpkg does not list corvelle as installed"
mkdir "$work/empty" "$work/home"
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=330:duration=2" -ar 44100 -ac 2 "$work/tone.wav"
(
  cd "$work/empty"
  export HOME=$work/home
  unset CORVELLE_BUILD
  [ "$("$root/usr/bin/corvelle" --version)" = "corvelle $v" ] || fail "the installed launcher's --version"
  "$root/usr/bin/corvelle" render "$work/tone.wav" -o song.mp4 --size 64x48 --fps 10 >"$work/log" 2>&1 \
    || { cat "$work/log" >&2; fail "the installed corvelle render failed"; }
  [ "$(ffprobe -v error -select_streams v -count_frames -show_entries stream=nb_read_frames -of csv=p=0 song.mp4)" = 20 ] \
    || fail "the installed render's video has not 20 frames"
)
GST_PLUGIN_PATH=$root/usr/lib/x86_64-linux-gnu/gstreamer-1.0 GST_REGISTRY=$work/gst-registry.bin \
  gst-inspect-1.0 corvelle >"$work/inspect" 2>&1 || true
grep -q "Klass *Visualization" "$work/inspect" && grep -q "Filename *$root/usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstcorvelle.so" "$work/inspect" \
  || fail "the installed GStreamer element does not load: $(cat "$work/inspect")"
[ -f "$(PKG_CONFIG_PATH=$root/usr/lib/pkgconfig pkg-config --variable=includedir corvelle)/corvelle/corvelle.h" ] \
  || fail "the installed corvelle.pc does not lead to the header"

# Purged: dpkg's own records are all that is left.
dpkg_root --purge corvelle >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "dpkg --root --purge"; }
left=$(cd "$root" && find . -path ./var -prune -o -print | grep -vx '\.' || true)
[ -z "$left" ] || fail "the purge left: $left"
! dpkg_root -s corvelle >/dev/null 2>&1 || fail "dpkg still lists corvelle after the purge"

# The Kodi add-on's package.
kodi_deb=kodi-visualization-corvelle_${v}_amd64.deb
cmp "$work/one/$kodi_deb" "$work/two/$kodi_deb" || fail "$kodi_deb differs between two runs"
lintian --fail-on error "$work/one/$kodi_deb" >"$work/lintian" 2>&1 || { cat "$work/lintian" >&2; fail "lintian found errors in $kodi_deb"; }
grep '^[EW]:' "$work/lintian" || true
dpkg-deb -c "$work/one/$kodi_deb" >"$work/contents"
lib=usr/lib/x86_64-linux-gnu/kodi/addons/visualization.corvelle share=usr/share/kodi/addons/visualization.corvelle
for path in "$lib/visualization.corvelle.so.$v" "$share/addon.xml" "$share/resources/settings.xml" \
  "$share/resources/language/resource.language.en_gb/strings.po" usr/share/doc/kodi-visualization-corvelle/copyright; do
  grep -q " \./$path\$" "$work/contents" || fail "$kodi_deb has no /$path"
done
[ "$(awk '{print $2}' "$work/contents" | sort -u)" = root/root ] || fail "$kodi_deb: files not owned by root"
depends=$(dpkg-deb -f "$work/one/$kodi_deb" Depends)
[[ $depends == *"kodi-api-visualization (>= 4.0.0), kodi-api-visualization (<< 4.1.0)"* ]] \
  || fail "$kodi_deb's Depends do not name the Kodi visualization API: $depends"
dpkg_root -i "$work/one/$kodi_deb" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "dpkg --root -i $kodi_deb"; }
grep -q "library_linux=\"visualization.corvelle.so.$v\"" "$root/$share/addon.xml" && [ -f "$root/$lib/visualization.corvelle.so.$v" ] \
  || fail "the installed addon.xml does not name the installed library"
! readelf -S "$root/$lib/visualization.corvelle.so.$v" | grep -q '[.]debug_' || fail "the add-on's library has debugging sections"
# The real Kodi finds it in its system folders (the system's own, with the
# package's add-on folders beside them) and draws with it.
if command -v kodi >/dev/null; then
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
    python3 -c 'import sys, wave; o = wave.open(sys.argv[1], "wb"); o.setnchannels(2); o.setsampwidth(2); o.setframerate(44100); o.writeframes(bytes(range(256)) * 2756); o.close()' "$work/kodi.wav"
    play_in_visualisation "$work/kodi.wav"
    at 1
    grep -q "AddOnLog: visualization.corvelle: corvelle: drawing into the caller's OpenGL" "$log" || fail "the packaged add-on did not draw in Kodi: $(trace)"
    quit_kodi
    [ "$kodi_status" = 0 ] || fail "Kodi quit with status $kodi_status"
  ) || exit 1
else
  echo "kodi is not installed (Debian package kodi): the packaged add-on was not run in Kodi"
fi
dpkg_root --purge kodi-visualization-corvelle >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "dpkg --root --purge $kodi_deb"; }
left=$(cd "$root" && find . -path ./var -prune -o -print | grep -vx '\.' || true)
[ -z "$left" ] || fail "the purge of $kodi_deb left: $left"
echo "ok: the Debian packages are reproducible, lint without errors, install, run and purge"
