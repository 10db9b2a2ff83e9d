# shellcheck shell=bash
# install.sh: install and uninstall (the manifest), and the desktop entry
# Sourced by the launcher (corvelle), which it shares its places with.

# ---------------------------------------------------------------- install and uninstall
# INSTALL_PREFIX: --prefix DIR from the arguments of $1 (default ~/.local), made absolute.
INSTALL_PREFIX=""
install_options() {
  parse_options "$@"
  INSTALL_PREFIX=$(realpath -m -- "${OPT[prefix]:-$HOME/.local}")
}

# The desktop entry for the launcher $1: it runs listen; $2 is its icon: its
# name in the icon theme, or its file.
desktop_entry() {
  # Exec quoting: the path in double quotes with \ " ` $ escaped, then every
  # backslash doubled for the string; % doubled.
  local exec=$1
  exec=${exec//\\/\\\\}; exec=${exec//\"/\\\"}; exec=${exec//\`/\\\`}; exec=${exec//\$/\\\$}
  exec=${exec//\\/\\\\}; exec=${exec//%/%%}
  cat <<ENTRY
[Desktop Entry]
Type=Application
Name=Corvelle
GenericName=Music visualization
Comment=Shows what the system is playing as a flowing spectrum landscape
Exec="$exec" listen
Terminal=false
StartupWMClass=corvelle-live
Categories=AudioVideo;Audio;
Keywords=visualization;visualizer;spectrum;music;
ENTRY
  [ -z "${2:-}" ] || echo "Icon=$2"
}

# Where install puts the GStreamer element in the prefix $1: for the user's
# own ~/.local the folder GStreamer reads by itself, else lib/gstreamer-1.0.
gst_plugin_dir() {
  if [ "$1" = "$(realpath -m -- "$HOME/.local")" ]; then echo share/gstreamer-1.0/plugins; else echo lib/gstreamer-1.0; fi
}

# The OBS Studio source in the release and in an install: OBS's plug-in
# layout (bin/64bit/corvelle.so, data/ beside it). For the prefix ~/.local,
# install links OBS's user plug-in folder to it.
OBS_PLUGIN_DIR=lib/corvelle/obs/corvelle
OBS_PLUGIN_FILES=(bin/64bit/corvelle.so data/locale/en-US.ini)
# OBS's user plug-in folder for Corvelle, relative to the prefix $1 (the
# link itself, not where it leads).
obs_user_link() {
  realpath -m -s --relative-to="$1" -- "$(realpath -m -- "${XDG_CONFIG_HOME:-$HOME/.config}/obs-studio/plugins")/corvelle"
}

# The Kodi add-on's folder, in the release tree and in a prefix.
KODI_ADDON=share/kodi/addons/visualization.corvelle
# Where install puts the Kodi add-on for the prefix $1: for the user's own
# ~/.local the folder Kodi reads, ~/.kodi/addons/visualization.corvelle
# (from HOME: the manifest's home- lines), else share/kodi/addons in the prefix.
kodi_addon_home() {
  [ "$1" = "$(realpath -m -- "$HOME/.local")" ] && echo .kodi/addons/visualization.corvelle
  return 0
}

# The element in the release laid out in $1 (the archive's tree, or an install's).
gst_plugin_file() {
  local f
  for f in "$1/lib/gstreamer-1.0" "$1/share/gstreamer-1.0/plugins"; do
    [ -f "$f/libgstcorvelle.so" ] && { echo "$f/libgstcorvelle.so"; return; }
  done
  echo "$1/lib/gstreamer-1.0/libgstcorvelle.so"
}

# Adds to install_tree's pairs the Audacious plug-ins (one a toolkit) of
# the release in $1 for the prefix $2: into Audacious's own folder when
# Audacious is installed in the prefix (/usr), else into
# lib/audacious/Visualization, and then AUDACIOUS_NOTE says how to give
# them to the system's Audacious, which reads plug-ins from its own folder only.
AUDACIOUS_NOTE=""
audacious_pairs() {
  local own=("$2"/lib/*/audacious/Visualization) system=(/usr/lib/*/audacious/Visualization)
  local dir=lib/audacious/Visualization f
  if [ -d "${own[0]}" ]; then dir=${own[0]#"$2"/}
  elif [ -d "${system[0]}" ]; then
    AUDACIOUS_NOTE="for Audacious, which reads plug-ins from its own folder only: sudo ln -sf '$2/$dir'/corvelle*.so ${system[0]}/ (or install the Debian package audacious-plugin-corvelle); then tick Corvelle in Audacious's Settings, Plugins, Visualization"
  fi
  for f in corvelle.so corvelle-gtk.so; do pairs+=("$1/lib/audacious/Visualization/$f|$dir/$f"); done
}

# Copies the release laid out in $1 (as stage_release lays it out, or as
# install left it) into the prefix $2, with the desktop entry. Every file it
# writes and every folder it makes is listed in the manifest, each file
# before it is written, so uninstall removes exactly those, even after an
# install that failed half-way.
install_tree() {
  local src=$1 prefix=$2 docs=$1 manifest=$2/$INSTALL_MANIFEST
  [ -f "$docs/LICENSE" ] || docs=$src/share/doc/corvelle
  [ "$(realpath -- "$src")" != "$prefix" ] || die_with "$STATUS_USAGE" "install: this copy is installed in '$prefix' already"
  [ ! -f "$manifest" ] || uninstall_prefix "$prefix"
  # What goes where: FROM|TO in the prefix (FROM - : the desktop entry).
  local pairs=("$src/bin/corvelle|bin/corvelle") f
  for f in corvelle-render corvelle-live vis_corvelle.dll corvelle-host.exe version "${LAUNCHER_PART_NAMES[@]/%/.sh}"; do
    [[ $f != *.sh ]] || f=launcher/$f
    pairs+=("$src/lib/corvelle/$f|lib/corvelle/$f")
  done
  pairs+=("$src/$ICON_FILE|$ICON_FILE")
  for f in "${RELEASE_TEXTS[@]}"; do pairs+=("$docs/$f|share/doc/corvelle/$f"); done
  for f in $(library_files "$(cat "$src/lib/corvelle/version")"); do pairs+=("$src/$f|$f"); done
  pairs+=("$(gst_plugin_file "$src")|$(gst_plugin_dir "$prefix")/libgstcorvelle.so")
  pairs+=("$src/lib/vlc/plugins/visualization/libcorvelle_plugin.so|lib/vlc/plugins/visualization/libcorvelle_plugin.so")
  audacious_pairs "$src" "$prefix"
  for f in "${OBS_PLUGIN_FILES[@]}"; do pairs+=("$src/$OBS_PLUGIN_DIR/$f|$OBS_PLUGIN_DIR/$f"); done
  [ "$prefix" != "$(realpath -m -- "$HOME/.local")" ] || pairs+=("@obs|$(obs_user_link "$prefix")")
  pairs+=("-|share/applications/corvelle.desktop")
  # The Kodi add-on: into the prefix, or (~/.local) into Kodi's own folder in HOME.
  local kodi_home kodi_files=() kodi_src=$src/$KODI_ADDON
  kodi_home=$(kodi_addon_home "$prefix")
  if [ -d "$kodi_src" ]; then
    while IFS= read -r f; do
      if [ -n "$kodi_home" ]; then kodi_files+=("$kodi_src/$f|$kodi_home/$f")
      else pairs+=("$kodi_src/$f|$KODI_ADDON/$f"); fi
    done < <(cd "$kodi_src" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  fi
  local pair from to made
  for pair in "${pairs[@]}"; do
    from=${pair%%|*} to=${pair#*|}
    [[ $from == [-@]* ]] || [ -f "$from" ] || die "install: '$from' is missing: unpack or build the release again"
    [ ! -e "$prefix/$to" ] && [ ! -L "$prefix/$to" ] ||
      die_with "$STATUS_OUTPUT" "install: '$prefix/$to' is there already and not from a Corvelle install: move it away first"
  done
  for pair in "${kodi_files[@]}"; do
    to=${pair#*|}
    [ ! -e "$HOME/$to" ] && [ ! -L "$HOME/$to" ] ||
      die_with "$STATUS_OUTPUT" "install: '$HOME/$to' is there already and not from a Corvelle install: move it away first"
  done
  # The manifest's folder first, then the manifest, then each file after its line.
  made=$(make_dirs "$prefix" "$(dirname "$manifest")") || exit
  printf '%s' "${made:+$made$'\n'}" >"$manifest" || die_with "$STATUS_OUTPUT" "install: cannot write in '$prefix': check its permissions"
  for pair in "${pairs[@]}"; do
    from=${pair%%|*} to=${pair#*|}
    make_dirs "$prefix" "$(dirname "$prefix/$to")" >>"$manifest"
    echo "file $to" >>"$manifest"
    if [ "$from" = - ]; then desktop_entry "$prefix/bin/corvelle" "$prefix/$ICON_FILE" >"$prefix/$to"
    elif [ "$from" = @obs ]; then ln -s -- "$prefix/$OBS_PLUGIN_DIR" "$prefix/$to"
    else cp -P -- "$from" "$prefix/$to"; fi || die_with "$STATUS_OUTPUT" "install: cannot write '$prefix/$to'"
    [ -L "$prefix/$to" ] || chmod "$([ -x "$from" ] && echo 755 || echo 644)" "$prefix/$to"
  done
  for pair in "${kodi_files[@]}"; do
    from=${pair%%|*} to=${pair#*|}
    make_dirs "$HOME" "$(dirname "$HOME/$to")" | sed 's/^dir /home-dir /' >>"$manifest"
    echo "home-file $to" >>"$manifest"
    cp -- "$from" "$HOME/$to" || die_with "$STATUS_OUTPUT" "install: cannot write '$HOME/$to'"
    chmod "$([ -x "$from" ] && echo 755 || echo 644)" "$HOME/$to"
  done
  [ -z "$kodi_home" ] || say "the Kodi add-on is in ~/$kodi_home: in Kodi answer Yes when it asks to enable Corvelle, then pick it in Settings > Player > Music > Visualisation"
  say "installed Corvelle $(cat "$prefix/lib/corvelle/version") in $prefix (the list: $manifest)"
  if [ -L "$prefix/$(obs_user_link "$prefix")" ]; then say "OBS Studio finds the source \"Corvelle\" at its next start"
  else say "for OBS Studio: ln -s '$prefix/$OBS_PLUGIN_DIR' ~/.config/obs-studio/plugins/corvelle"; fi
  [ -z "$AUDACIOUS_NOTE" ] || say "$AUDACIOUS_NOTE"
  say "VLC finds its visualization with VLC_PLUGIN_PATH=$prefix/lib/vlc/plugins vlc --audio-visual=corvelle"
  case ":$PATH:" in *":$prefix/bin:"*) ;; *) say "add $prefix/bin to your PATH to run corvelle by its name" ;; esac
}

# Makes the folder $2 (in the prefix $1, or the prefix itself or one of its
# parents) with its missing parents, outermost first, and prints a manifest
# line for each it made: "dir" and its path from the prefix ("." the
# prefix, ".." its parent).
make_dirs() {
  local dir=$2 made=()
  while [ ! -d "$dir" ]; do made=("$dir" "${made[@]}"); dir=$(dirname -- "$dir"); done
  for dir in "${made[@]}"; do
    mkdir -- "$dir" || die_with "$STATUS_OUTPUT" "install: cannot make '$dir'"
    echo "dir $(realpath -m --relative-to="$1" -- "$dir")"
  done
}

# Removes what the manifest in the prefix $1 lists: its files, then its
# folders, deepest first, each only when empty; then the manifest. A line
# that leads out of the prefix stops it before anything is removed.
uninstall_prefix() {
  local prefix=$1 manifest=$1/$INSTALL_MANIFEST kind rel files=() dirs=() home_files=() home_dirs=()
  [ -f "$manifest" ] || die_with "$STATUS_USAGE" "uninstall: nothing of Corvelle is installed in '$prefix' (no $INSTALL_MANIFEST there): give the --prefix it was installed with"
  while read -r kind rel; do
    # Only the folders install made may lie outside (the prefix's parents), and
    # OBS's user plug-in folder's link with the folders made for it. The
    # home- lines are in HOME (the Kodi add-on), never above it.
    [[ $kind == dir && $rel =~ ^(\.\./)*\.\.$ ]] || [ "$rel" = "$(obs_user_link "$prefix")" ] ||
      [[ $kind == dir && "$(obs_user_link "$prefix")" == "$rel/"* ]] ||
      case "/$rel/" in //|//*|/../*|/*/../*) die "uninstall: '$manifest' names '$rel', outside the prefix: nothing removed" ;; esac
    case "$kind" in
      file) files+=("$rel") ;;
      dir) dirs=("$rel" "${dirs[@]}") ;;
      home-file) home_files+=("$rel") ;;
      home-dir) home_dirs=("$rel" "${home_dirs[@]}") ;;
      *) die "uninstall: '$manifest' has a line this version does not know ('$kind $rel'): nothing removed" ;;
    esac
  done <"$manifest"
  for rel in "${files[@]}"; do rm -f -- "$prefix/$rel"; done
  for rel in "${home_files[@]}"; do rm -f -- "$HOME/$rel"; done
  rm -f -- "$manifest"
  for rel in "${dirs[@]}"; do rmdir -- "$(realpath -m -- "$prefix/$rel")" 2>/dev/null || true; done
  for rel in "${home_dirs[@]}"; do rmdir -- "$HOME/$rel" 2>/dev/null || true; done
}

cmd_install() {
  install_options install "$@"
  if [ -n "$INSTALLED_LIB" ]; then
    install_tree "$(dirname "$ROOT")" "$INSTALL_PREFIX"
    return
  fi
  local stage
  stage=$(mktemp -d "${TMPDIR:-/tmp}/corvelle-install.XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -rf '$stage'" EXIT
  dev stage-release "$stage"
  install_tree "$stage/linux" "$INSTALL_PREFIX"
  rm -rf "$stage"
  trap - EXIT
}

cmd_uninstall() {
  install_options uninstall "$@"
  uninstall_prefix "$INSTALL_PREFIX"
  local settings=${XDG_DATA_HOME:-$HOME/.local/share}/corvelle
  if [ -d "$settings" ]; then
    say "removed Corvelle from $INSTALL_PREFIX; your settings in $settings stay (rm -rf it to remove them)"
  else
    say "removed Corvelle from $INSTALL_PREFIX"
  fi
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/corvelle
  [ ! -d "$cache" ] || say "the Wine prefixes an installed corvelle made are in $cache (rm -rf it to remove them)"
}

