# shellcheck shell=bash
# deb-package.sh: the Debian package of the release, sourced by
# dev/corvelle-dev (its places, die and release_epoch). stage_deb lays the
# staged Linux tree out as the system's folders, with the desktop entry, an
# icon, the AppStream file, the man page and the Debian texts; build_deb
# computes the Depends with dpkg-shlibdeps and writes the .deb with dpkg-deb.
#
# The library and its pkg-config and CMake files go in /usr/lib, not the
# multiarch folder: corvelle.pc and CorvelleConfig.cmake find the prefix two
# and three folders above themselves, which for /usr/lib/pkgconfig is /usr.

DEB_TEMPLATES=$ROOT/release/debian
DEB_MAINTAINER="Corvelle developers <corvelle@example.org>"
DEB_MULTIARCH=x86_64-linux-gnu
# The AppStream component's id (its file's name); the desktop entry keeps
# the launcher's name, corvelle.desktop.
DEB_APPSTREAM_ID=org.corvelle.Corvelle
# Loaded at run time, not linked: EGL's Mesa vendor and the DRI drivers
# (render and the live window).
DEB_RUNTIME_DEPENDS="libegl-mesa0, libgl1-mesa-dri"
# config and --dll run the DLL under Wine; demo draws its contact sheet with
# ImageMagick in DejaVu; play --dll feeds the file through ffmpeg on a
# private X screen.
DEB_RECOMMENDS="wine, imagemagick, fonts-dejavu-core"
DEB_SUGGESTS="ffmpeg, xvfb"

# The package's icon, 128x128 PNG into $1: the plug-in's emblem on a
# transparent square, with no time stamps in the file.
deb_icon() {
  convert "$ROOT/resources/emblem.bmp" -resize 128x128 -background none -gravity center -extent 128x128 \
    -strip -define png:exclude-chunks=date,time "PNG32:$1" || die "package: ImageMagick could not make the icon"
}

# The Debian changelog of the version $1 dated $2 (RFC 2822): the release's
# entry, pointing at the project's own changelog.
deb_changelog() {
  cat <<CHANGELOG
corvelle ($1) unstable; urgency=medium

  * Corvelle $1; its changes are in /usr/share/doc/corvelle/CHANGELOG.md.gz.

 -- $DEB_MAINTAINER  $2
CHANGELOG
}

# Lays the Debian tree out in $2 from the staged Linux tree $1 (as
# stage_release makes it), with the web site $3 when it is a folder.
stage_deb() {
  local src=$1 deb=$2 site=${3:-} version epoch date
  version=$(cat "$src/lib/corvelle/version")
  epoch=$(release_epoch)
  date=$(date -u -d "@$epoch" +%Y-%m-%d)
  mkdir -p "$deb/usr/bin" "$deb/usr/lib/corvelle" "$deb/usr/lib/$DEB_MULTIARCH/gstreamer-1.0" \
    "$deb/usr/share/applications" "$deb/usr/share/icons/hicolor/128x128/apps" "$deb/usr/share/metainfo" \
    "$deb/usr/share/man/man1" "$deb/usr/share/doc/corvelle" "$deb/DEBIAN"
  cp "$src/bin/corvelle" "$deb/usr/bin/corvelle"
  cp -P "$src"/lib/corvelle/* "$deb/usr/lib/corvelle/"
  cp -R -P "$src/include" "$deb/usr/"
  cp -R -P "$src"/lib/libcorvelle.* "$src/lib/pkgconfig" "$src/lib/cmake" "$deb/usr/lib/"
  cp "$src/lib/gstreamer-1.0/libgstcorvelle.so" "$deb/usr/lib/$DEB_MULTIARCH/gstreamer-1.0/"
  if [ -n "$site" ] && [ -d "$site" ]; then
    mkdir -p "$deb/usr/share/corvelle/web"
    find "$site" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$deb/usr/share/corvelle/web/" \;
  fi
  desktop_entry /usr/bin/corvelle corvelle >"$deb/usr/share/applications/corvelle.desktop"
  deb_icon "$deb/usr/share/icons/hicolor/128x128/apps/corvelle.png"
  sed "s/@VERSION@/$version/g; s/@DATE@/$date/g" "$DEB_TEMPLATES/$DEB_APPSTREAM_ID.metainfo.xml" \
    >"$deb/usr/share/metainfo/$DEB_APPSTREAM_ID.metainfo.xml"
  sed "s/@VERSION@/$version/g; s/@DATE@/$date/g" "$DEB_TEMPLATES/corvelle.1" | gzip -9n >"$deb/usr/share/man/man1/corvelle.1.gz"
  cp "$src/LICENSE" "$deb/usr/share/doc/corvelle/copyright"
  deb_changelog "$version" "$(date -u -R -d "@$epoch")" | gzip -9n >"$deb/usr/share/doc/corvelle/changelog.gz"
  gzip -9n <"$src/CHANGELOG.md" >"$deb/usr/share/doc/corvelle/CHANGELOG.md.gz"
  # libcorvelle's soname for packages built against it; ldconfig after an install.
  echo "libcorvelle ${version%%.*} corvelle (>= $version)" >"$deb/DEBIAN/shlibs"
  echo "activate-noawait ldconfig" >"$deb/DEBIAN/triggers"
  (cd "$deb" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$deb/DEBIAN/md5sums"
  find "$deb" -type d -exec chmod 755 {} +
  find "$deb" -type f -exec chmod 644 {} +
  chmod 755 "$deb/usr/bin/corvelle" "$deb/usr/lib/corvelle/corvelle-render" "$deb/usr/lib/corvelle/corvelle-live"
}

# The Depends of the ELF files in the Debian tree $1 (debian/corvelle in
# the folder $2, where dpkg-shlibdeps wants a debian/control).
deb_shlibs_depends() {
  local deb=$1 work=$2 elves=() f line
  while IFS= read -r -d '' f; do
    [ "$(od -An -N4 -tx1 "$f")" != " 7f 45 4c 46" ] || elves+=("$f")
  done < <(find "$deb/usr" -type f -print0 | sort -z)
  printf 'Source: corvelle\n\nPackage: corvelle\nArchitecture: amd64\n' >"$work/debian/control"
  line=$(cd "$work" && dpkg-shlibdeps -O -xcorvelle "${elves[@]#"$work/"}" 2>"$work/shlibdeps.log") \
    || { cat "$work/shlibdeps.log" >&2; die "package: dpkg-shlibdeps failed on the package's binaries"; }
  line=${line#shlibs:Depends=}
  [ -n "$line" ] || die "package: dpkg-shlibdeps found no dependency of the package's binaries"
  echo "$line"
}

# The control file of the Debian tree $1 (work folder $2) for the version $3.
deb_control() {
  local deb=$1 size depends
  depends=$(deb_shlibs_depends "$deb" "$2")
  size=$(du -k -s --apparent-size --exclude=DEBIAN "$deb" | cut -f1)
  cat <<CONTROL
Package: corvelle
Version: $3
Architecture: amd64
Maintainer: $DEB_MAINTAINER
Installed-Size: $size
Depends: $depends, $DEB_RUNTIME_DEPENDS
Recommends: $DEB_RECOMMENDS
Suggests: $DEB_SUGGESTS
Section: sound
Priority: optional
Description: music visualizer drawing a flowing spectrum landscape
 Corvelle draws music as a flowing spectrum landscape, with clouds, an
 oscilloscope and a swaying tunnel, through OpenGL. The corvelle command
 renders any song offline into a video (corvelle render), plays a song live
 in a window or shows whatever the system plays (corvelle listen).
 .
 The package also holds the GStreamer element corvelle, the C library
 libcorvelle with its header, pkg-config and CMake files, and the original
 Windows plug-in with its stand-in player, which corvelle config and
 --dll run under Wine.
CONTROL
}

# Builds the .deb $3 from the staged Linux tree $1 in the work folder $2
# (its debian/corvelle), every file at the release's time, owned by root.
build_deb() {
  local src=$1 work=$2 out=$3 deb=$2/debian/corvelle version epoch
  version=$(cat "$src/lib/corvelle/version")
  epoch=$(release_epoch)
  stage_deb "$src" "$deb" "$WEB_SITE"
  deb_control "$deb" "$work" "$version" >"$deb/DEBIAN/control.new"
  mv "$deb/DEBIAN/control.new" "$deb/DEBIAN/control"
  chmod 644 "$deb/DEBIAN/control"
  find "$deb" -exec touch -h -d "@$epoch" {} +
  SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$deb" "$out" >/dev/null \
    || die "package: dpkg-deb could not build $out"
}

# ---- kodi-visualization-corvelle: the Kodi add-on as Debian's Kodi add-ons
# lie: its library in Kodi's add-on folder of the multiarch lib, the rest in
# /usr/share/kodi/addons. Kodi finds it there and asks to enable it, as for
# any add-on it finds anew. Depends on the Kodi visualization API it was
# built against (its addon.xml's import), as Debian's own visualizations do.
KODI_DEB=kodi-visualization-corvelle

# The Kodi visualization API version the add-on's addon.xml ($1) imports.
kodi_api_version() {
  sed -n 's/.*import addon="kodi.binary.instance.visualization".* version="\([0-9.]*\)".*/\1/p' "$1" | head -n 1
}

# Lays the add-on's Debian tree out in $2 from the staged Linux tree $1.
stage_kodi_deb() {
  local src=$1 deb=$2 version addon=$1/share/kodi/addons/visualization.corvelle epoch
  version=$(cat "$src/lib/corvelle/version")
  epoch=$(release_epoch)
  local lib=$deb/usr/lib/$DEB_MULTIARCH/kodi/addons/visualization.corvelle share=$deb/usr/share/kodi/addons/visualization.corvelle
  mkdir -p "$lib" "$share" "$deb/usr/share/doc/$KODI_DEB" "$deb/DEBIAN"
  cp "$addon"/visualization.corvelle.so.* "$lib/"
  (cd "$addon" && find . -type f ! -name 'visualization.corvelle.so.*' -exec cp --parents {} "$share/" \;)
  cp "$src/LICENSE" "$deb/usr/share/doc/$KODI_DEB/copyright"
  deb_changelog "$version" "$(date -u -R -d "@$epoch")" | sed "1s/^corvelle /$KODI_DEB /" \
    | gzip -9n >"$deb/usr/share/doc/$KODI_DEB/changelog.gz"
  (cd "$deb" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$deb/DEBIAN/md5sums"
  find "$deb" -type d -exec chmod 755 {} +
  find "$deb" -type f -exec chmod 644 {} +
}

# The add-on's control file for the Debian tree $1 (work folder $2, version $3).
kodi_deb_control() {
  local deb=$1 work=$2 size depends api so major minor
  so=$(find "$deb/usr/lib" -name 'visualization.corvelle.so.*' -type f | head -n 1)
  api=$(kodi_api_version "$deb/usr/share/kodi/addons/visualization.corvelle/addon.xml")
  [ -n "$api" ] || die "package: the Kodi add-on's addon.xml imports no kodi.binary.instance.visualization"
  major=${api%%.*} minor=${api#*.}
  minor=${minor%%.*}
  printf 'Source: corvelle\n\nPackage: %s\nArchitecture: amd64\n' "$KODI_DEB" >"$work/debian/control"
  depends=$(cd "$work" && dpkg-shlibdeps -O -x"$KODI_DEB" "${so#"$work/"}" 2>"$work/shlibdeps.log") \
    || { cat "$work/shlibdeps.log" >&2; die "package: dpkg-shlibdeps failed on the Kodi add-on"; }
  depends=${depends#shlibs:Depends=}
  size=$(du -k -s --apparent-size --exclude=DEBIAN "$deb" | cut -f1)
  cat <<CONTROL
Package: $KODI_DEB
Source: corvelle
Version: $3
Architecture: amd64
Maintainer: $DEB_MAINTAINER
Installed-Size: $size
Depends: $depends, kodi-api-visualization (>= $api), kodi-api-visualization (<< $major.$((minor + 1)).0)
Enhances: kodi
Section: video
Priority: optional
Description: Corvelle music visualization for Kodi
 Corvelle draws the music Kodi plays as a flowing spectrum landscape, with
 clouds, an oscilloscope and a swaying tunnel, in Kodi's own OpenGL. Its
 five colour schemes are the visualization's presets; its settings are the
 classic plug-in's. After installing it, enable it in Kodi (Kodi asks) and
 pick it in Settings > Player > Music > Visualisation.
CONTROL
}

# Builds the add-on's .deb $3 from the staged Linux tree $1 in the work folder $2.
build_kodi_deb() {
  local src=$1 work=$2 out=$3 deb=$2/debian/$KODI_DEB version epoch
  version=$(cat "$src/lib/corvelle/version")
  epoch=$(release_epoch)
  mkdir -p "$work/debian"
  stage_kodi_deb "$src" "$deb"
  kodi_deb_control "$deb" "$work" "$version" >"$deb/DEBIAN/control.new"
  mv "$deb/DEBIAN/control.new" "$deb/DEBIAN/control"
  chmod 644 "$deb/DEBIAN/control"
  find "$deb" -exec touch -h -d "@$epoch" {} +
  SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$deb" "$out" >/dev/null \
    || die "package: dpkg-deb could not build $out"
}
