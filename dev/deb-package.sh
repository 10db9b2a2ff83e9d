# shellcheck shell=bash
# deb-package.sh: the Debian packages of the release, sourced by
# dev/corvelle-dev (its places, die and release_epoch). stage_deb_tree lays
# the staged Linux tree out once as the system's folders (the library in the
# multiarch folder, with a corvelle.pc of plain /usr paths and a CMake
# package that finds /usr four folders above itself); build_debs cuts that tree into the packages of DEB_PACKAGES, each
# with its control file (Depends from dpkg-shlibdeps and the table), its
# texts and its checksums, written with dpkg-deb.
#
# To add a package (a host's plug-in, say): stage its files into the tree in
# stage_deb_tree (or a function it calls), add one row to DEB_PACKAGES, and
# write release/debian/NAME.description (its summary, a blank line, the long
# text). Its Depends on the libraries it links come by themselves; a
# plug-in that links libcorvelle.so.1 gets libcorvelle1 from its shlibs.

DEB_TEMPLATES=$ROOT/release/debian
DEB_MAINTAINER="Corvelle developers <corvelle@example.org>"
DEB_MULTIARCH=x86_64-linux-gnu
DEB_LIBDIR=usr/lib/$DEB_MULTIARCH
# The AppStream component's id (its file's name); the desktop entry keeps
# the launcher's name, corvelle.desktop.
DEB_APPSTREAM_ID=org.corvelle.Corvelle
# Loaded at run time, not linked, by whatever draws: EGL's Mesa vendor and
# the DRI drivers.
DEB_MESA="libegl-mesa0, libgl1-mesa-dri"

# The packages, one row each: NAME|SECTION|MULTI-ARCH|FILES|DEPENDS|RECOMMENDS|SUGGESTS.
# FILES: its paths in the tree (globs; a folder with all it holds).
# DEPENDS: besides the libraries its ELF files link (dpkg-shlibdeps adds
# those); "=NAME" is that package of this very version.
DEB_PACKAGES=(
  # The programs, the launcher, the desktop entry, the man page and the web
  # page. config and --dll run the DLL under 32-bit Wine on a private
  # screen (its 32-bit Mesa, libgl1-mesa-dri:i386, no Recommends can name);
  # demo draws its contact sheet with ImageMagick in DejaVu; play --dll
  # feeds the file through ffmpeg; web serves the page with Python's server.
  "corvelle|sound|foreign|usr/bin usr/lib/corvelle usr/share/applications usr/share/icons usr/share/metainfo usr/share/man usr/share/corvelle|$DEB_MESA|wine, wine32, xvfb, imagemagick, fonts-dejavu-core, python3|ffmpeg"
  # The shared library alone.
  "libcorvelle1|libs|same|$DEB_LIBDIR/libcorvelle.so.*|$DEB_MESA||"
  # What a program built against it needs: the header, the link, the
  # static library (which links EGL itself), corvelle.pc, the CMake package.
  "libcorvelle-dev|libdevel|same|usr/include $DEB_LIBDIR/libcorvelle.so $DEB_LIBDIR/libcorvelle.a $DEB_LIBDIR/pkgconfig $DEB_LIBDIR/cmake|=libcorvelle1, libegl-dev||"
  # The GStreamer element (the library linked in).
  "gstreamer1.0-corvelle|video|same|$DEB_LIBDIR/gstreamer-1.0|$DEB_MESA||"
  # VLC's visualization module (the library linked in); libvlc-bin's trigger
  # refreshes VLC's plug-in cache for the folder.
  "vlc-plugin-corvelle|video|same|$DEB_LIBDIR/vlc/plugins/visualization|$DEB_MESA, vlc-plugin-base||"
  # The Kodi add-on as Debian's Kodi add-ons lie: its library in Kodi's
  # add-on folder of the multiarch lib, the rest in /usr/share/kodi/addons;
  # Kodi finds it there and asks to enable it. @KODI_API@: the visualization
  # API it was built against (kodi_api_depends).
  "kodi-visualization-corvelle|video|same|$DEB_LIBDIR/kodi usr/share/kodi|$DEB_MESA, @KODI_API@||"
  # The OBS Studio source in OBS's system plug-in folders.
  "obs-corvelle|video|same|$DEB_LIBDIR/obs-plugins usr/share/obs|obs-studio, $DEB_MESA||"
  # The Audacious plug-ins (Qt and GTK), in Audacious's own folder.
  "audacious-plugin-corvelle|sound|same|$DEB_LIBDIR/audacious/Visualization|audacious, $DEB_MESA||"
)

# A field of the row $1: 1 name ... 7 suggests.
deb_field() { echo "$1" | cut -d'|' -f"$2"; }

# The package's icon, 128x128 PNG into $1: the plug-in's emblem on a
# transparent square, with no time stamps in the file.
deb_icon() {
  convert "$ROOT/resources/emblem.bmp" -resize 128x128 -background none -gravity center -extent 128x128 \
    -strip -define png:exclude-chunks=date,time "PNG32:$1" || die "package: ImageMagick could not make the icon"
}

# The project's home page (CMakeLists.txt holds it).
deb_homepage() { sed -n 's/^set(CORVELLE_HOMEPAGE "\(.*\)")$/\1/p' "$ROOT/CMakeLists.txt"; }

# The Debian changelog of the version $1 dated $2 (RFC 2822): the release's
# entry, pointing at the project's own changelog.
deb_changelog() {
  cat <<CHANGELOG
corvelle ($1) unstable; urgency=medium

  * Corvelle $1; its changes are in /usr/share/doc/corvelle/CHANGELOG.md.gz.

 -- $DEB_MAINTAINER  $2
CHANGELOG
}

# corvelle.pc and CorvelleConfig.cmake of the staged library (the prefix
# found from where they lie) rewritten for the multiarch folder: the .pc
# with prefix=/usr, the CMake package four folders below the prefix.
deb_library_files() {
  local lib=$1/$DEB_LIBDIR
  sed -e 's|^prefix=.*|prefix=/usr|' -e "s|^libdir=.*|libdir=\${prefix}/lib/$DEB_MULTIARCH|" \
    -e '/^# libcorvelle for pkg-config/,/^# anywhere/d' "$lib/pkgconfig/corvelle.pc" >"$lib/pkgconfig/corvelle.pc.new"
  sed -e 's|^\(get_filename_component(_corvelle_prefix "${CMAKE_CURRENT_LIST_DIR}/\)../../..|\1../../../..|' \
    -e "s|/lib/libcorvelle|/lib/$DEB_MULTIARCH/libcorvelle|g; s|\"lib/libcorvelle|\"lib/$DEB_MULTIARCH/libcorvelle|g" \
    -e 's|^# The prefix is where this file lies.*|# The prefix is where this file lies, four folders up (/usr/lib/MULTIARCH/cmake/Corvelle).|' \
    "$lib/cmake/Corvelle/CorvelleConfig.cmake" >"$lib/cmake/Corvelle/CorvelleConfig.cmake.new"
  mv "$lib/pkgconfig/corvelle.pc.new" "$lib/pkgconfig/corvelle.pc"
  mv "$lib/cmake/Corvelle/CorvelleConfig.cmake.new" "$lib/cmake/Corvelle/CorvelleConfig.cmake"
  grep -qx 'prefix=/usr' "$lib/pkgconfig/corvelle.pc" && ! grep -q 'pcfiledir\|\.\./' "$lib/pkgconfig/corvelle.pc" \
    || die "package: corvelle.pc keeps a relative prefix: $(grep -m1 prefix "$lib/pkgconfig/corvelle.pc")"
  grep -qF '${CMAKE_CURRENT_LIST_DIR}/../../../.." ABSOLUTE)' "$lib/cmake/Corvelle/CorvelleConfig.cmake" \
    && ! grep -q '"lib/libcorvelle\|/lib/libcorvelle' "$lib/cmake/Corvelle/CorvelleConfig.cmake" \
    || die "package: CorvelleConfig.cmake keeps a relative prefix or the plain lib folder"
}

# Lays the system's tree out in $2 from the staged Linux tree $1 (as
# stage_release makes it), with the web site $3 (which must be built).
stage_deb_tree() {
  local src=$1 tree=$2 site=$3 version date
  version=$(cat "$src/lib/corvelle/version")
  date=$(date -u -d "@$(release_epoch)" +%Y-%m-%d)
  [ -f "$site/index.html" ] || die "package: the web page is not built in $site"
  mkdir -p "$tree/usr/bin" "$tree/usr/lib/corvelle" "$tree/$DEB_LIBDIR/gstreamer-1.0" "$tree/usr/share/applications" \
    "$tree/usr/share/metainfo" "$tree/usr/share/man/man1" "$tree/usr/share/corvelle/web"
  cp "$src/bin/corvelle" "$tree/usr/bin/corvelle"
  cp -R -P "$src"/lib/corvelle/. "$tree/usr/lib/corvelle/"
  # The launcher in /usr is the package's to install and remove.
  echo "the Debian package corvelle" >"$tree/usr/lib/corvelle/managed-by"
  cp -R -P "$src/include" "$tree/usr/"
  cp -R -P "$src"/lib/libcorvelle.* "$src/lib/pkgconfig" "$src/lib/cmake" "$tree/$DEB_LIBDIR/"
  deb_library_files "$tree"
  cp "$src/lib/gstreamer-1.0/libgstcorvelle.so" "$tree/$DEB_LIBDIR/gstreamer-1.0/"
  mkdir -p "$tree/$DEB_LIBDIR/vlc/plugins/visualization"
  cp "$src/lib/vlc/plugins/visualization/libcorvelle_plugin.so" "$tree/$DEB_LIBDIR/vlc/plugins/visualization/"
  mkdir -p "$tree/$DEB_LIBDIR/audacious/Visualization"
  cp "$src"/lib/audacious/Visualization/*.so "$tree/$DEB_LIBDIR/audacious/Visualization/"
  # The OBS source: out of the programs' folder into OBS's system plug-in folders.
  local obs=$tree/usr/lib/corvelle/obs/corvelle
  mkdir -p "$tree/$DEB_LIBDIR/obs-plugins" "$tree/usr/share/obs/obs-plugins/corvelle"
  mv "$obs/bin/64bit/corvelle.so" "$tree/$DEB_LIBDIR/obs-plugins/corvelle.so"
  cp -R "$obs/data/." "$tree/usr/share/obs/obs-plugins/corvelle/"
  rm -rf "$tree/usr/lib/corvelle/obs"
  # The Kodi add-on: its library where Kodi looks for add-on libraries, the rest in Kodi's shared add-ons.
  local addon=$src/share/kodi/addons/visualization.corvelle
  mkdir -p "$tree/$DEB_LIBDIR/kodi/addons/visualization.corvelle" "$tree/usr/share/kodi/addons/visualization.corvelle"
  cp "$addon"/visualization.corvelle.so.* "$tree/$DEB_LIBDIR/kodi/addons/visualization.corvelle/"
  (cd "$addon" && find . -type f ! -name 'visualization.corvelle.so.*' -exec cp --parents {} "$tree/usr/share/kodi/addons/visualization.corvelle/" \;)
  find "$site" -maxdepth 1 -type f ! -name '.*' -exec cp {} "$tree/usr/share/corvelle/web/" \;
  cp -R "$src/share/icons" "$tree/usr/share/"
  desktop_entry /usr/bin/corvelle corvelle >"$tree/usr/share/applications/corvelle.desktop"
  sed "s/@VERSION@/$version/g; s/@DATE@/$date/g" "$DEB_TEMPLATES/$DEB_APPSTREAM_ID.metainfo.xml" \
    >"$tree/usr/share/metainfo/$DEB_APPSTREAM_ID.metainfo.xml"
  sed "s/@VERSION@/$version/g; s/@DATE@/$date/g" "$DEB_TEMPLATES/corvelle.1" | gzip -9n >"$tree/usr/share/man/man1/corvelle.1.gz"
}

# Moves the paths (globs) $3... of the tree $1 into the package folder $2.
deb_take_files() {
  local tree=$1 pkg=$2 pattern path
  shift 2
  for pattern; do
    local matched=0
    for path in "$tree"/$pattern; do
      [ -e "$path" ] || [ -L "$path" ] || continue
      matched=1
      mkdir -p "$pkg/$(dirname "${path#"$tree"/}")"
      mv "$path" "$pkg/${path#"$tree"/}"
    done
    [ $matched = 1 ] || die "package: nothing in the tree for '$pattern' of $(basename "$pkg")"
  done
}

# The Depends dpkg-shlibdeps finds for the ELF files of the package NAME
# ($1) in the work folder $2 (its debian/NAME; the packages being built
# beside it give their own shlibs); none for a package with no ELF file.
deb_shlibs_depends() {
  local name=$1 work=$2 elves=() f line
  while IFS= read -r -d '' f; do
    [ "$(od -An -N4 -tx1 "$f")" != " 7f 45 4c 46" ] || elves+=("${f#"$work/"}")
  done < <(find "$work/debian/$name/usr" -type f -print0 | sort -z)
  [ ${#elves[@]} -gt 0 ] || return 0
  line=$(cd "$work" && dpkg-shlibdeps -O -x"$name" "${elves[@]}" 2>"$work/shlibdeps.log") \
    || { cat "$work/shlibdeps.log" >&2; die "package: dpkg-shlibdeps failed on $name's binaries"; }
  echo "${line#shlibs:Depends=}"
}

# The library package's shlibs, symbols and ldconfig trigger, in its
# folder $1 (in the work folder $2) for the version $3. The symbols start
# from release/debian/libcorvelle1.symbols, which says since which version
# each symbol is there: a symbol gone from the library stops the build; one
# new to it takes this version (and belongs in that file).
deb_library_control() {
  local deb=$1 work=$2 version=$3 major=${3%%.*}
  echo "libcorvelle $major libcorvelle1 (>= $version)" >"$deb/DEBIAN/shlibs"
  (cd "$work" && dpkg-gensymbols -q -plibcorvelle1 -P"debian/libcorvelle1" -v"$version" \
    -I"$DEB_TEMPLATES/libcorvelle1.symbols" -O"debian/libcorvelle1/DEBIAN/symbols" >"$work/gensymbols.log" 2>&1) \
    || { cat "$work/gensymbols.log" >&2; die "package: libcorvelle's symbols differ from release/debian/libcorvelle1.symbols"; }
  echo "activate-noawait ldconfig" >"$deb/DEBIAN/triggers"
}

# The control file of the package of the row $1 (its folder $2, the work
# folder $3) for the version $4.
deb_control() {
  local row=$1 deb=$2 work=$3 version=$4 name depends extra size dep recommends suggests description
  name=$(deb_field "$row" 1)
  depends=$(deb_shlibs_depends "$name" "$work")
  extra=$(deb_field "$row" 5)
  IFS=, read -ra extra <<<"$extra"
  for dep in "${extra[@]}"; do
    dep=${dep# }
    [[ $dep != =* ]] || dep="${dep#=} (= $version)"
    [ "$dep" != @KODI_API@ ] || dep=$(kodi_api_depends "$deb")
    depends+=${depends:+, }$dep
  done
  recommends=$(deb_field "$row" 6) suggests=$(deb_field "$row" 7)
  description=$DEB_TEMPLATES/$name.description
  [ -f "$description" ] || die "package: no $description for the package $name"
  size=$(du -k -s --apparent-size --exclude=DEBIAN "$deb" | cut -f1)
  echo "Package: $name"
  echo "Source: corvelle"
  echo "Version: $version"
  echo "Architecture: amd64"
  echo "Multi-Arch: $(deb_field "$row" 3)"
  echo "Maintainer: $DEB_MAINTAINER"
  echo "Installed-Size: $size"
  [ -z "$depends" ] || echo "Depends: $depends"
  [ -z "$recommends" ] || echo "Recommends: $recommends"
  [ -z "$suggests" ] || echo "Suggests: $suggests"
  echo "Section: $(deb_field "$row" 2)"
  echo "Priority: optional"
  echo "Homepage: $(deb_homepage)"
  echo "Description: $(head -n1 "$description")"
  tail -n +3 "$description" | sed 's/^$/./; s/^/ /'
}

# Builds the packages of DEB_PACKAGES from the staged Linux tree $1 in the
# work folder $2, each into the folder $3 as NAME_VERSION_amd64.deb (its
# path also printed), every file at the release's time, owned by root.
build_debs() {
  local src=$1 work=$2 out=$3 version epoch row name deb
  version=$(cat "$src/lib/corvelle/version")
  epoch=$(release_epoch)
  stage_deb_tree "$src" "$work/tree" "$WEB_SITE"
  mkdir -p "$work/debian"
  printf 'Source: corvelle\n' >"$work/debian/control"
  # Each package's files and texts, then (every shlibs known) its control.
  for row in "${DEB_PACKAGES[@]}"; do
    name=$(deb_field "$row" 1) deb=$work/debian/$name
    printf '\nPackage: %s\nArchitecture: amd64\n' "$name" >>"$work/debian/control"
    mkdir -p "$deb/DEBIAN" "$deb/usr/share/doc/$name"
    # shellcheck disable=SC2046
    deb_take_files "$work/tree" "$deb" $(deb_field "$row" 4)
    cp "$src/LICENSE" "$deb/usr/share/doc/$name/copyright"
    deb_changelog "$version" "$(date -u -R -d "@$epoch")" | gzip -9n >"$deb/usr/share/doc/$name/changelog.gz"
    [ "$name" != corvelle ] || gzip -9n <"$src/CHANGELOG.md" >"$deb/usr/share/doc/corvelle/CHANGELOG.md.gz"
    [ "$name" != libcorvelle1 ] || deb_library_control "$deb" "$work" "$version"
  done
  local left
  left=$(cd "$work/tree" && find . -type f -o -type l)
  [ -z "$left" ] || die "package: files of no package: $left"
  for row in "${DEB_PACKAGES[@]}"; do
    name=$(deb_field "$row" 1) deb=$work/debian/$name
    (cd "$deb" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$deb/DEBIAN/md5sums"
    find "$deb" -type d -exec chmod 755 {} +
    find "$deb" -type f -exec chmod 644 {} +
    deb_control "$row" "$deb" "$work" "$version" >"$work/control.$name"
    mv "$work/control.$name" "$deb/DEBIAN/control"
    chmod 644 "$deb/DEBIAN/control"
    deb_executables "$deb"
    find "$deb" -exec touch -h -d "@$epoch" {} +
    SOURCE_DATE_EPOCH=$epoch dpkg-deb --root-owner-group -Zxz --build "$deb" "$out/${name}_${version}_amd64.deb" >/dev/null \
      || die "package: dpkg-deb could not build ${name}_${version}_amd64.deb"
    echo "$out/${name}_${version}_amd64.deb"
  done
}

# The programs and the launcher of the package folder $1 executable.
deb_executables() {
  local f
  for f in usr/bin/corvelle usr/lib/corvelle/corvelle-render usr/lib/corvelle/corvelle-live; do
    [ ! -f "$1/$f" ] || chmod 755 "$1/$f"
  done
}

# The Kodi visualization API version the add-on's addon.xml ($1) imports.
kodi_api_version() {
  sed -n 's/.*import addon="kodi.binary.instance.visualization".* version="\([0-9.]*\)".*/\1/p' "$1" | head -n 1
}

# The Depends on the Kodi visualization API the add-on in the package folder
# $1 was built against (its addon.xml's import), as Debian's own
# visualizations have it: that version up to the next minor one.
kodi_api_depends() {
  local api major minor
  api=$(kodi_api_version "$1/usr/share/kodi/addons/visualization.corvelle/addon.xml")
  [ -n "$api" ] || die "package: the Kodi add-on's addon.xml imports no kodi.binary.instance.visualization"
  major=${api%%.*} minor=${api#*.}
  minor=${minor%%.*}
  echo "kodi-api-visualization (>= $api), kodi-api-visualization (<< $major.$((minor + 1)).0)"
}
