#!/usr/bin/env bash
# package_test.sh: ./corvelle package gives the same bytes twice (the second
# time from a fresh build in another folder, with another umask and time
# zone); the Windows zip holds exactly the DLL, README.txt and LICENSE; the
# Linux archive holds exactly its tree, owned by 0 with one time stamp; the
# packaged DLL keeps its exports, imports and VERSIONINFO; a program builds
# and runs against the unpacked library; the unpacked
# programs and launcher run from an empty folder outside the checkout, and
# the launcher installs the unpacked copy.
set -euo pipefail
ROOT=$1
BUILD=$2
source "$(dirname "$0")/../support/common.sh"

version=$("$ROOT/corvelle" --version)
[[ $version =~ ^corvelle\ ([0-9]+[.][0-9]+[.][0-9]+)$ ]] || fail "./corvelle --version printed '$version'"
v=${BASH_REMATCH[1]}
grep -q "^project(corvelle VERSION $v " "$ROOT/CMakeLists.txt" || fail "--version $v is not the CMake project's version"
zip=corvelle-$v-win32.zip
tarball=corvelle-$v-linux-x86_64.tar.gz
top=corvelle-$v-linux-x86_64

# Twice: with the test run's builds, then from nothing in another folder.
CORVELLE_BUILD=$BUILD "$ROOT/corvelle" package -o "$work/one" 2>"$work/log" || { cat "$work/log" >&2; fail "package failed"; }
grep -q "wrote $work/one/$zip (" "$work/log" || { cat "$work/log" >&2; fail "package did not say what it wrote"; }
sleep 1
(umask 077 && CORVELLE_BUILD=$work/build TZ=Pacific/Kiritimati "$ROOT/corvelle" package -o "$work/two") 2>"$work/log" \
  || { cat "$work/log" >&2; fail "the second package failed"; }
# (the Debian package beside them has tests of its own: deb_test.sh)
[ "$(LC_ALL=C ls -A "$work/one")" = "$(printf '%s\n' "audacious-plugin-corvelle_${v}_amd64.deb" "$tarball" "$zip" \
  "corvelle_${v}_amd64.deb" "gstreamer1.0-corvelle_${v}_amd64.deb" "kodi-visualization-corvelle_${v}_amd64.deb" \
  "libcorvelle-dev_${v}_amd64.deb" "libcorvelle1_${v}_amd64.deb" "obs-corvelle_${v}_amd64.deb" \
  "vlc-plugin-corvelle_${v}_amd64.deb" | LC_ALL=C sort)" ] \
  || fail "dist holds more than the two archives and the Debian packages: $(ls -A "$work/one")"
for archive in "$zip" "$tarball"; do
  cmp "$work/one/$archive" "$work/two/$archive" || fail "$archive differs between two runs"
  echo "$archive: $(stat -c %s "$work/one/$archive") bytes, the same twice"
done

# The Windows zip: exactly three files, the same DLL as the Linux archive's.
[ "$(unzip -Z1 "$work/one/$zip")" = "$(printf '%s\n' LICENSE README.txt vis_corvelle.dll)" ] \
  || fail "the zip holds: $(unzip -Z1 "$work/one/$zip" | tr '\n' ' ')"
mkdir "$work/win" "$work/unpacked"
unzip -q "$work/one/$zip" -d "$work/win"
tar -xzf "$work/one/$tarball" -C "$work/unpacked"
cmp "$work/win/vis_corvelle.dll" "$work/unpacked/$top/lib/corvelle/vis_corvelle.dll" || fail "the two archives hold different DLLs"
grep -q $'\r$' "$work/win/README.txt" || fail "the Windows README.txt has no CR LF line ends"
for want in "Corvelle $v" Plugins CorvelleGL 'C:\Windows\Corvelle.ini' vis_corvelle.dll; do
  grep -qF "$want" "$work/win/README.txt" || fail "the Windows README.txt does not say '$want'"
done
head -n3 "$work/win/LICENSE" | tr -d '\r' | grep -qx "Copyright (c) the Corvelle developers" || fail "the zip's LICENSE is not Corvelle's"
grep -q "mingw-w64" "$work/win/LICENSE" || fail "the zip's LICENSE has no notice of the runtime in the DLL"

# The packaged DLL: still one export, system imports only, and its VERSIONINFO
# as Windows reads it (the Wine test run beside the packaged binaries).
bash "$ROOT/tests/win32/check_binary.sh" "$work/win/vis_corvelle.dll" >"$work/log" || { cat "$work/log" >&2; fail "binary checks of the packaged DLL"; }
mkdir "$work/versioninfo"
cp "$work/win/vis_corvelle.dll" "$work/unpacked/$top/lib/corvelle/corvelle-host.exe" "$BUILD/win/win32_tests.exe" "$work/versioninfo/"
wine "$work/versioninfo/win32_tests.exe" --gtest_filter='VersionInfo.*' >"$work/log" 2>&1 </dev/null \
  || { cat "$work/log" >&2; fail "the packaged binaries' VERSIONINFO"; }
grep -q "PASSED.* 2 tests" "$work/log" || { cat "$work/log" >&2; fail "the VERSIONINFO tests did not run"; }

# The Linux archive: exactly this tree, owned by 0, every entry at one time.
expected="$top/
$top/CHANGELOG.md
$top/LICENSE
$top/README.txt
$top/bin/
$top/bin/corvelle
$top/include/
$top/include/corvelle/
$top/include/corvelle/corvelle.h
$top/include/corvelle/corvelle_settings.h
$top/lib/
$top/lib/audacious/
$top/lib/audacious/Visualization/
$top/lib/audacious/Visualization/corvelle-gtk.so
$top/lib/audacious/Visualization/corvelle.so
$top/lib/cmake/
$top/lib/cmake/Corvelle/
$top/lib/cmake/Corvelle/CorvelleConfig.cmake
$top/lib/cmake/Corvelle/CorvelleConfigVersion.cmake
$top/lib/corvelle/
$top/lib/corvelle/corvelle-host.exe
$top/lib/corvelle/corvelle-live
$top/lib/corvelle/corvelle-render
$top/lib/corvelle/launcher/
$top/lib/corvelle/launcher/install.sh
$top/lib/corvelle/launcher/live.sh
$top/lib/corvelle/launcher/messages.sh
$top/lib/corvelle/launcher/render.sh
$top/lib/corvelle/launcher/system.sh
$top/lib/corvelle/obs/
$top/lib/corvelle/obs/corvelle/
$top/lib/corvelle/obs/corvelle/bin/
$top/lib/corvelle/obs/corvelle/bin/64bit/
$top/lib/corvelle/obs/corvelle/bin/64bit/corvelle.so
$top/lib/corvelle/obs/corvelle/data/
$top/lib/corvelle/obs/corvelle/data/locale/
$top/lib/corvelle/obs/corvelle/data/locale/en-US.ini
$top/lib/corvelle/serve.py
$top/lib/corvelle/version
$top/lib/corvelle/vis_corvelle.dll
$top/lib/gstreamer-1.0/
$top/lib/gstreamer-1.0/libgstcorvelle.so
$top/lib/libcorvelle.a
$top/lib/libcorvelle.so
$top/lib/libcorvelle.so.${v%%.*}
$top/lib/libcorvelle.so.$v
$top/lib/pkgconfig/
$top/lib/pkgconfig/corvelle.pc
$top/lib/vlc/
$top/lib/vlc/plugins/
$top/lib/vlc/plugins/visualization/
$top/lib/vlc/plugins/visualization/libcorvelle_plugin.so
$top/share/
$top/share/icons/
$top/share/icons/hicolor/
$top/share/icons/hicolor/128x128/
$top/share/icons/hicolor/128x128/apps/
$top/share/icons/hicolor/128x128/apps/corvelle.png
$top/share/kodi/
$top/share/kodi/addons/
$top/share/kodi/addons/visualization.corvelle/
$top/share/kodi/addons/visualization.corvelle/addon.xml
$top/share/kodi/addons/visualization.corvelle/resources/
$top/share/kodi/addons/visualization.corvelle/resources/language/
$top/share/kodi/addons/visualization.corvelle/resources/language/resource.language.en_gb/
$top/share/kodi/addons/visualization.corvelle/resources/language/resource.language.en_gb/strings.po
$top/share/kodi/addons/visualization.corvelle/resources/settings.xml
$top/share/kodi/addons/visualization.corvelle/visualization.corvelle.so.$v"
[ "$(tar -tzf "$work/one/$tarball")" = "$expected" ] || fail "the archive holds: $(tar -tzf "$work/one/$tarball" | tr '\n' ' ')"
[ "$(tar -tvzf "$work/one/$tarball" --numeric-owner | awk '{print $2}' | sort -u)" = 0/0 ] || fail "entries not owned by 0/0"
[ "$(tar -tvzf "$work/one/$tarball" | awk '{print $4, $5}' | sort -u | wc -l)" = 1 ] || fail "entries with different times"
grep -q "^# Changelog" "$work/unpacked/$top/CHANGELOG.md" && grep -q "^## $v" "$work/unpacked/$top/CHANGELOG.md" \
  || fail "CHANGELOG.md has no section for $v"
grep -q "kissfft" "$work/unpacked/$top/LICENSE" || fail "the archive's LICENSE has no notice of kissfft"
# Its README names every Debian package the launcher checks for (but the
# compiler's runtime, which every Debian system has).
for p in $(bash -c 'source "$1/launcher/system.sh"; for r in "${LINKED_PACKAGES[@]}" "${LOADED_PACKAGES[@]}"; do echo "${r#*|}"; done
  echo "${WINE32_PACKAGES[@]}"' _ "$ROOT"); do
  case "$p" in libgcc-s1|libstdc++6) continue ;; esac
  grep -qw -- "$p" "$work/unpacked/$top/README.txt" || fail "the archive's README.txt does not name $p"
done
# The library: stripped, its soname link kept as a link, and usable where it was unpacked (its
# corvelle.pc finds the rest relative to itself): a program built against it runs.
unpacked_lib=$work/unpacked/$top/lib
[ "$(readlink "$unpacked_lib/libcorvelle.so.${v%%.*}")" = "libcorvelle.so.$v" ] || fail "the archive's libcorvelle.so.${v%%.*} is no link"
! readelf -S "$unpacked_lib/libcorvelle.so.$v" | grep -q '[.]debug_' || fail "the archive's libcorvelle.so has debugging sections"
cc -std=c99 -o "$work/offscreen_png" "$ROOT/examples/offscreen_png.c" \
  $(PKG_CONFIG_PATH=$unpacked_lib/pkgconfig pkg-config --cflags --libs corvelle sdl2 stb) \
  || fail "a program does not build against the unpacked library"
mkdir "$work/png"
ffmpeg -v error -nostdin -f lavfi -i "sine=frequency=220:duration=1" -ar 44100 -ac 2 "$work/tone.wav"
LD_LIBRARY_PATH=$unpacked_lib "$work/offscreen_png" "$work/tone.wav" "$work/png" 2 64x48 >"$work/log" 2>&1 \
  || { cat "$work/log" >&2; fail "a program built against the unpacked library failed"; }
[ "$(ls "$work/png" | wc -l)" = 2 ] || fail "the unpacked library's program wrote: $(ls "$work/png")"

# Outside the checkout, from an empty folder, with no build folder to lean on.
mkdir "$work/empty" "$work/home"
cd "$work/empty"
export HOME=$work/home
unset CORVELLE_BUILD
lib=$work/unpacked/$top/lib/corvelle
for program in corvelle-render corvelle-live; do
  out=$("$lib/$program" --version) || fail "$program --version failed"
  [ "$out" = "$program $v" ] || fail "$program --version printed '$out'"
done
GST_PLUGIN_PATH=$work/unpacked/$top/lib/gstreamer-1.0 GST_REGISTRY=$work/gst-registry.bin gst-inspect-1.0 corvelle \
  >"$work/inspect" 2>&1 || true
grep -q "Klass *Visualization" "$work/inspect" || fail "the packaged GStreamer element does not load: $(cat "$work/inspect")"
out=$(wine "$lib/corvelle-host.exe" --version </dev/null 2>/dev/null | tr -d '\r') || fail "corvelle-host.exe --version failed"
[ "$out" = "corvelle-host.exe $v" ] || fail "corvelle-host.exe --version printed '$out'"
launcher=$work/unpacked/$top/bin/corvelle
[ "$("$launcher" --version)" = "corvelle $v" ] || fail "the unpacked launcher's --version: $("$launcher" --version)"
"$launcher" --help | grep -q "installed" || fail "the unpacked launcher's help is not the installed copy's"
# An installed copy calls itself corvelle, in its help and its messages.
"$launcher" render --help >"$work/help" || fail "the unpacked launcher has no render --help"
grep -q "^usage: corvelle render " "$work/help" && grep -q "settings that corvelle config and corvelle play keep" "$work/help" \
  || fail "the unpacked render --help: $(head -n1 "$work/help")"
! "$launcher" demo --help | grep -q "Does all set-up" || fail "the unpacked demo --help promises the set-up"
! grep -q '\./corvelle' "$work/help" || fail "the unpacked render --help names ./corvelle"
"$launcher" render --frobnicate 2>"$work/log" && fail "render took --frobnicate"
grep -qx "corvelle: render: unknown option '--frobnicate': see corvelle render --help" "$work/log" || fail "the refusal: $(cat "$work/log")"
# The developer's commands are a checkout's: one line that says so, for each;
# an unknown command one line with the nearest one (status 2 both).
for command in setup build test fuzz bench package; do
  "$launcher" $command >"$work/out" 2>"$work/log" && fail "the unpacked launcher ran '$command'"
  rc=$?
  [ $rc = 2 ] && [ ! -s "$work/out" ] && [ "$(wc -l <"$work/log")" = 1 ] && grep -q "'$command' runs in a checkout of the sources" "$work/log" \
    || { cat "$work/log" >&2; fail "the unpacked launcher's refusal of '$command' (status $rc)"; }
done
for case in "rendr|render" "lisen|listen" "instal|install" "xyzzy|"; do
  "$launcher" "${case%|*}" >"$work/out" 2>"$work/log" && fail "the unpacked launcher ran '${case%|*}'"
  near=${case#*|}
  want="corvelle: '${case%|*}' is not a command${near:+: did you mean '$near'?} (see corvelle --help)"
  [ "$(cat "$work/log")" = "$want" ] && [ ! -s "$work/out" ] || fail "'${case%|*}': $(cat "$work/out" "$work/log")"
done
! "$launcher" --help | grep -qE "^  web " || fail "the unpacked launcher offers web, with no page"
[ -z "$(ls -A "$work/empty")" ] && [ -z "$(ls -A "$work/home")" ] || fail "the unpacked programs wrote files: $(ls -A "$work/empty" "$work/home")"

# The unpacked launcher installs that copy, and uninstalls it.
"$launcher" install --prefix "$work/prefix" 2>"$work/log" || { cat "$work/log" >&2; fail "install from the archive failed"; }
cmp "$work/prefix/lib/corvelle/corvelle-render" "$lib/corvelle-render" || fail "install from the archive: another corvelle-render"
cmp "$work/prefix/share/doc/corvelle/README.txt" "$work/unpacked/$top/README.txt" || fail "install from the archive: no README.txt"
[ "$("$work/prefix/bin/corvelle" --version)" = "corvelle $v" ] || fail "the installed launcher's --version"
"$work/prefix/bin/corvelle" uninstall --prefix "$work/prefix" 2>"$work/log" || { cat "$work/log" >&2; fail "uninstall failed"; }
[ ! -e "$work/prefix" ] || fail "uninstall left: $(cd "$work/prefix" && find . | sort | tr '\n' ' ')"
echo "ok: package reproducible, archives complete, programs run outside the checkout"
