# shellcheck shell=bash
# release.sh: ./corvelle package and the staged release, sourced by
# dev/corvelle-dev (its places, builds and die): the release build, the
# Linux tree as it unpacks (stage_release, which install also takes), the
# Windows zip, the Linux tarball and the Debian packages (dev/deb-package.sh).
# shellcheck source=deb-package.sh
source "$ROOT/dev/deb-package.sh"

# ---------------------------------------------------------------- release
# The native programs, library and plug-ins packaged: the native build (NATIVE_BUILD_TYPE).
RELEASE_BUILD=$NATIVE_BUILD
# The libraries compiled into the archives' binaries whose licenses ask for
# their notice beside them: Debian package|what it is, where. (GCC's libgcc
# and libstdc++ are linked in too; their Runtime Library Exception asks for
# no notice. stb_image_write is taken as public domain.)
WINDOWS_NOTICES=("mingw-w64-i686-dev|the mingw-w64 runtime, linked into vis_corvelle.dll and corvelle-host.exe")
LINUX_NOTICES=("${WINDOWS_NOTICES[@]}"
  "libkissfft-dev|kissfft, compiled into corvelle-host.exe, corvelle-render, corvelle-live and libcorvelle")

# An archive's LICENSE: Corvelle's, then the notices ($@, as in
# WINDOWS_NOTICES) of the libraries in its binaries, from their Debian
# packages' copyright files.
release_license() {
  cat "$ROOT/LICENSE"
  local notice package
  for notice; do
    package=${notice%%|*}
    [ -f "/usr/share/doc/$package/copyright" ] || die "package: no /usr/share/doc/$package/copyright for the LICENSE's notices"
    printf '\n\n==== Third-party notice: %s\n==== (Debian package %s, its copyright file)\n\n' "${notice#*|}" "$package"
    cat "/usr/share/doc/$package/copyright"
  done
}

# The release's programs, in Release: the DLL and the host from the Windows
# build and the native programs, library and plug-ins from the native build
# (both Release: the tests run these very files), and the web page (the
# Debian package corvelle serves it; a build that cannot make it stops here).
build_release() {
  local PACKAGES=("${RELEASE_PACKAGES[@]}")
  install_packages
  build_win_programs
  build_native_at "$RELEASE_BUILD" "$NATIVE_BUILD_TYPE" corvelle_sdk gstcorvelle corvelle_vlc visualization.corvelle corvelle_audacious obs_corvelle
  build_web
}

# The time every packaged file carries: SOURCE_DATE_EPOCH, else the last
# commit's, and never before 1980-01-01 (the first day a zip can hold).
release_epoch() {
  local t=${SOURCE_DATE_EPOCH:-}
  [ -n "$t" ] || t=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null) || t=""
  [[ $t =~ ^[0-9]+$ ]] && [ "$t" -ge 315532800 ] || t=315532800
  echo "$t"
}

# Lays the release out from the builds: in $1 the Linux tree as it unpacks
# (bin/corvelle: the launcher, which finds the rest beside itself;
# lib/corvelle/: its parts, the native programs, the DLL, the host and the
# version; the desktop entry's icon in share/icons; the
# library in include/ and lib/, as the build lays it out; the texts), in $2 the Windows files (the DLL, README.txt, LICENSE, with CR LF).
# The binaries are stripped; the PE header's time stamp stays 0, as linked.
stage_release() {
  local linux=$1 win=$2 lib=$1/lib/corvelle
  mkdir -p "$linux/bin" "$lib/launcher" "$win" "$(dirname "$linux/$ICON_FILE")"
  cp "$ROOT/corvelle" "$linux/bin/corvelle"
  for part in "${LAUNCHER_PART_NAMES[@]}"; do cp "$ROOT/launcher/$part.sh" "$lib/launcher/"; done
  cp "$ROOT/web/serve.py" "$lib/serve.py"  # web's server, for an installed copy's page
  deb_icon "$linux/$ICON_FILE"
  strip -o "$lib/corvelle-render" "$RELEASE_BUILD/corvelle-render"
  strip -o "$lib/corvelle-live" "$RELEASE_BUILD/corvelle-live"
  mkdir -p "$linux/lib/gstreamer-1.0"
  strip -o "$linux/lib/gstreamer-1.0/libgstcorvelle.so" "$RELEASE_BUILD/gst/libgstcorvelle.so"
  mkdir -p "$linux/lib/vlc/plugins/visualization"
  strip -o "$linux/lib/vlc/plugins/visualization/libcorvelle_plugin.so" "$RELEASE_BUILD/vlc/plugins/libcorvelle_plugin.so"
  # The OBS source in OBS's plug-in layout (the launcher's install links OBS's user folder to it).
  mkdir -p "$lib/obs/corvelle/bin/64bit"
  strip -o "$lib/obs/corvelle/bin/64bit/corvelle.so" "$RELEASE_BUILD/obs/corvelle/bin/64bit/corvelle.so"
  cp -R "$ROOT/obs/data" "$lib/obs/corvelle/"
  mkdir -p "$linux/lib/audacious/Visualization"
  for f in corvelle.so corvelle-gtk.so; do strip -o "$linux/lib/audacious/Visualization/$f" "$RELEASE_BUILD/audacious/$f"; done
  # The Kodi add-on's folder as Kodi reads it (kodi/CMakeLists.txt lays it out), its library stripped.
  local addon=$linux/share/kodi/addons/visualization.corvelle so
  mkdir -p "$(dirname "$addon")"
  cp -R "$RELEASE_BUILD/kodi/addons/visualization.corvelle" "$addon"
  for so in "$addon"/visualization.corvelle.so.*; do strip --strip-unneeded "$so"; done
  SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip -o "$lib/vis_corvelle.dll" "$WIN_BUILD/vis_corvelle.dll"
  SOURCE_DATE_EPOCH=0 i686-w64-mingw32-strip -o "$lib/corvelle-host.exe" "$WIN_BUILD/corvelle-host.exe"
  local version
  version=$(corvelle_version)
  echo "$version" >"$lib/version"
  cp -R -P "$RELEASE_BUILD/libcorvelle/include" "$RELEASE_BUILD/libcorvelle/lib" "$linux/"
  strip --strip-unneeded "$linux/lib/libcorvelle.so.$version"
  strip -D --strip-debug "$linux/lib/libcorvelle.a"
  sed "s/@VERSION@/$version/g" "$ROOT/release/README-linux.txt" >"$linux/README.txt"
  cp "$ROOT/CHANGELOG.md" "$linux/"
  release_license "${LINUX_NOTICES[@]}" >"$linux/LICENSE"
  cp "$lib/vis_corvelle.dll" "$win/"
  # Windows' Notepad wants CR LF.
  sed "s/@VERSION@/$version/g; s/\$/\r/" "$ROOT/release/README-windows.txt" >"$win/README.txt"
  release_license "${WINDOWS_NOTICES[@]}" | sed 's/$/\r/' >"$win/LICENSE"
  # The same modes whatever the umask.
  find "$linux" "$win" -type d -exec chmod 755 {} +
  find "$linux" "$win" -type f -exec chmod 644 {} +
  chmod 755 "$linux/bin/corvelle" "$lib/corvelle-render" "$lib/corvelle-live"
}

RENDER_TMP=""
# Sets PARTIAL to a temporary name beside $1 for a file being written; it is
# moved into place by finish_output, and removed when the run fails or is
# stopped (cleanup_package).
PARTIAL=""
PARTIAL_OUTPUTS=()
partial_output() {
  PARTIAL=$(mktemp "$(dirname -- "$1")/.$(basename -- "$1").XXXXXX.partial.${1##*.}") \
    || die "cannot write in '$(dirname "$1")': check its permissions"
  # mktemp makes it private (0600); the finished file gets the mode any new file would.
  chmod "$(printf '%o' $((0666 & ~$(umask))))" "$PARTIAL"
  PARTIAL_OUTPUTS+=("$PARTIAL")
}
finish_output() { mv -f -- "$1" "$2" || die "cannot write '$2': check its permissions"; }

# A package run that did not finish leaves no file that looks like a
# result, nor its temporary folder.
cleanup_package() {
  local f
  for f in "${PARTIAL_OUTPUTS[@]}"; do rm -f -- "$f"; done
  PARTIAL_OUTPUTS=()
  if [ -n "$RENDER_TMP" ]; then rm -rf "$RENDER_TMP"; fi
  RENDER_TMP=""
}

usage_package() {
  cat <<USAGE
usage: ./corvelle package [-o DIR]

Builds the release in Release and writes into DIR (default: dist/ in the
checkout):
  corvelle-VERSION-win32.zip           vis_corvelle.dll, README.txt (for Windows users), LICENSE
  corvelle-VERSION-linux-x86_64.tar.gz the native programs, the DLL and corvelle-host.exe
                                       (for config and --dll, which need the system's Wine),
                                       a corvelle launcher in bin/, libcorvelle for developers (the
                                       header in include/, the libraries, corvelle.pc and the CMake
                                       package in lib/), README.txt, LICENSE, CHANGELOG.md
and the Debian packages (for Debian 12 and its kin, in /usr; each
NAME_VERSION_amd64.deb, their Depends from the binaries, between them exact):
  corvelle                             the programs, the launcher, the DLL and the host, a menu
                                       entry, an icon, AppStream data, the man page and the web
                                       page in /usr/share/corvelle/web; Wine as a Recommends
  libcorvelle1                         the shared library
  libcorvelle-dev                      the header, the .so link, the static library, corvelle.pc
                                       and the CMake package, for programs built against it
  gstreamer1.0-corvelle                the GStreamer element corvelle
Two runs from the same sources give the same bytes: every file carries the
last commit's time (or SOURCE_DATE_EPOCH), in name order, owned by 0.
USAGE
}

cmd_package() {
  local out=$ROOT/dist
  while [ $# -gt 0 ]; do
    case "$1" in
      -h|--help) usage_package; return 0 ;;
      -o|--output) [ $# -ge 2 ] || die "package: -o needs a folder, e.g. -o dist"; out=$2; shift ;;
      *) die "package: unknown argument '$1': see ./corvelle package --help" ;;
    esac
    shift
  done
  [ -z "$INSTALLED_LIB" ] || die "package builds from a checkout of the sources"
  build_release
  local version name epoch
  version=$(corvelle_version)
  [ -n "$version" ] || die "no version in $ROOT/CMakeLists.txt's project()"
  name=corvelle-$version-linux-x86_64
  mkdir -p "$out" || die "cannot make the folder '$out'"
  out=$(realpath -- "$out")
  RENDER_TMP=$(mktemp -d "${TMPDIR:-/tmp}/corvelle-package.XXXXXX")
  trap cleanup_package EXIT
  trap 'interrupted INT 130' INT
  trap 'interrupted TERM 143' TERM
  stage_release "$RENDER_TMP/$name" "$RENDER_TMP/win32"
  epoch=$(release_epoch)
  find "$RENDER_TMP" -exec touch -h -d "@$epoch" {} +
  local tarball zipfile debfile
  partial_output "$out/$name.tar.gz"
  tarball=$PARTIAL
  tar --sort=name --format=gnu --mtime="@$epoch" --owner=0 --group=0 --numeric-owner \
    -C "$RENDER_TMP" -cf - "$name" | gzip -9n >"$tarball"
  partial_output "$out/corvelle-$version-win32.zip"
  zipfile=$PARTIAL
  rm -f "$zipfile"  # zip adds to an archive; this one starts empty
  (cd "$RENDER_TMP/win32" && TZ=UTC zip -q -X -D -9 "$zipfile" LICENSE README.txt vis_corvelle.dll) \
    || die "zip could not write $zipfile"
  mkdir -p "$RENDER_TMP/deb" "$RENDER_TMP/debs"
  local debs=() written=("$out/$name.tar.gz" "$out/corvelle-$version-win32.zip") deb
  mapfile -t debs < <(build_debs "$RENDER_TMP/$name" "$RENDER_TMP/deb" "$RENDER_TMP/debs")
  [ ${#debs[@]} = ${#DEB_PACKAGES[@]} ] || die "package: the Debian packages were not all built"
  local partials=()
  for deb in "${debs[@]}"; do
    partial_output "$out/$(basename "$deb")"
    cp "$deb" "$PARTIAL" || die "cannot write in '$out': check its permissions"
    partials+=("$PARTIAL")
  done
  finish_output "$tarball" "$out/$name.tar.gz"
  finish_output "$zipfile" "$out/corvelle-$version-win32.zip"
  for deb in "${!debs[@]}"; do
    finish_output "${partials[$deb]}" "$out/$(basename "${debs[$deb]}")"
    written+=("$out/$(basename "${debs[$deb]}")")
  done
  cleanup_package
  trap - EXIT INT TERM
  for deb in "${written[@]}"; do say "wrote $deb ($(stat -c %s "$deb") bytes)"; done
}


