# shellcheck shell=bash
# system.sh: what the system must hold (an installed copy's checks), a private screen, the Wine prefixes and the builds
# Sourced by the launcher (corvelle), which it shares its places with.

# ---------------------------------------------------------------- an installed copy's checks
# The Debian packages of the libraries the programs link (SONAME|PACKAGE),
# for the line that names what is missing instead of the loader's own.
LINKED_PACKAGES=("libEGL.so.1|libegl1" "libOpenGL.so.0|libopengl0" "libSDL2-2.0.so.0|libsdl2-2.0-0"
  "libpulse.so.0|libpulse0" "libasound.so.2|libasound2" "libavformat.so.59|libavformat59"
  "libavcodec.so.59|libavcodec59" "libavutil.so.57|libavutil57" "libswresample.so.4|libswresample4"
  "libswscale.so.6|libswscale6" "libstdc++.so.6|libstdc++6" "libgcc_s.so.1|libgcc-s1")
# What the programs load at run time, not linked (FILE|PACKAGE): Mesa's EGL
# vendor, and its DRI drivers (the software one among them) that draw.
MESA_LIB=/usr/lib/x86_64-linux-gnu
LOADED_PACKAGES=("$MESA_LIB/libEGL_mesa.so.0|libegl-mesa0" "$MESA_LIB/dri/swrast_dri.so|libgl1-mesa-dri")
# The Wine path (config, --dll) runs the 32-bit DLL and host: 32-bit Wine
# and 32-bit Mesa, from the i386 architecture (PACKAGE, as dpkg names it).
WINE32_PACKAGES=(wine32:i386 libgl1-mesa-dri:i386)

# An installed copy builds nothing: one line when a program is missing.
installed_programs() {
  local f
  for f; do [ -f "$f" ] || die "this copy of Corvelle has no $(basename "$f"): unpack or install the release again"; done
}

# An installed copy names the missing Debian packages of the COMMAND:PACKAGE pairs $@.
installed_need() {
  local pair missing=()
  for pair; do command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}"); done
  [ ${#missing[@]} = 0 ] || die_with "$STATUS_CANNOT_RUN" "this needs $(debian_packages "${missing[@]}")"
}

# The packages of what the programs $@ link or load that the system lacks,
# one a line (a library no table names: its own name).
missing_libraries() {
  local program so row found missing=()
  for program; do
    while read -r so; do
      found=$so
      for row in "${LINKED_PACKAGES[@]}"; do [ "${row%%|*}" != "$so" ] || found=${row#*|}; done
      missing+=("$found")
    done < <(ldd "$program" 2>/dev/null | sed -n 's/^[[:space:]]*\([^[:space:]]*\) => not found$/\1/p')
  done
  for row in "${LOADED_PACKAGES[@]}"; do [ -e "${row%%|*}" ] || missing+=("${row#*|}"); done
  [ ${#missing[@]} = 0 ] || printf '%s\n' "${missing[@]}" | awk '!seen[$0]++'
}

# Exits in one line naming the Debian packages the programs $2... need for
# the command $1, when the system lacks any.
need_libraries() {
  local command=$1 missing
  shift
  missing=$(missing_libraries "$@")
  [ -z "$missing" ] || die_with "$STATUS_CANNOT_RUN" "$command needs $(debian_packages $missing)"
}

# Exits in one line unless the system runs 32-bit Windows programs: Wine, a
# private screen, and on Debian 32-bit Wine and Mesa (the i386 architecture).
need_wine() {
  installed_need wine:wine Xvfb:xvfb
  command -v dpkg-query >/dev/null && dpkg-query -W wine >/dev/null 2>&1 || return 0
  local p missing=()
  for p in "${WINE32_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} = 0 ] || die_with "$STATUS_CANNOT_RUN" "the Wine path (config, --dll) needs 32-bit Wine:" \
    "sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install ${missing[*]}"
}

# What the command $1 (its arguments after it) needs from the system, installed.
installed_preflight() {
  local command=$1
  shift
  case "$command" in
    render|demo) need_libraries "$command" "$NATIVE_RENDER" ;;
    play|listen) need_libraries "$command" "$NATIVE_LIVE" ;;
  esac
  if wants_help "$@"; then return 0; fi
  # The programs decode and encode in process; only play's DLL host is fed by ffmpeg.
  if [ "$command" = play ] && [[ " $* " == *" --dll "* ]]; then installed_need ffmpeg:ffmpeg ffprobe:ffmpeg; fi
  [ "$command" != demo ] || installed_need montage:imagemagick
  [ "$command" != web ] || installed_need python3:python3  # its web server
  if [ "$command" = config ] || [[ " $* " == *" --dll "* ]]; then need_wine; fi
}

# ---------------------------------------------------------------- display, the Wine prefixes and the builds
XVFB_PID=""
# A private screen: Xvfb picks a free display itself (side by side, never shared).
start_xvfb() {
  local fifo n=""
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/corvelle-xvfb.XXXXXX")
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1:-1600x1200x24}" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  XVFB_PID=$!
  read -r -t 20 n <"$fifo" || true
  rm -f "$fifo"
  [ -n "$n" ] && kill -0 "$XVFB_PID" 2>/dev/null || die "could not start Xvfb (a private screen for Wine)"
  export DISPLAY=":$n"
}
stop_xvfb() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  XVFB_PID=""
}

# Runs a command with a private screen when none was started yet.
with_display() {
  if [ -n "$XVFB_PID" ]; then "$@"; return; fi
  start_xvfb
  local rc=0
  "$@" || rc=$?
  stop_xvfb
  return $rc
}

# The dialogs are laid out in MS Sans Serif: Wine's copy (fonts-wine), which
# Debian's Wine does not find by itself, linked into the prefix's Fonts under
# the names its font list gives (96 and 120 dpi); else a wider font cuts texts.
link_dialog_font() {
  local fonts=$1/drive_c/windows/Fonts f
  mkdir -p "$fonts"
  for f in sserife.fon sseriff.fon; do
    [ -e "$fonts/$f" ] || ln -sfn "/usr/share/wine/fonts/$f" "$fonts/$f"
  done
}

# Makes the Wine prefix $1 once (renders side by side wait for the first):
# $WINEPREFIX by wineboot, any other as its hard-linked copy with its own
# registry, .ini files and update stamp ($2 = desktop: managed windows again).
# Made beside, moved in whole; what the folder held (the settings) is kept.
make_prefix() {
  local prefix=$1 base=$WINEPREFIX f
  if [ ! -f "$prefix/.corvelle-ready" ]; then
    need_wine
    [ "$prefix" = "$base" ] || make_prefix "$base"
    mkdir -p "$(dirname "$prefix")"
    local made=0
    (
      flock 9
      [ ! -f "$prefix/.corvelle-ready" ] || exit 0
      say "making the Wine prefix $prefix"
      export WINEPREFIX=$prefix.new
      rm -rf "$WINEPREFIX"
      if [ "$prefix" = "$base" ]; then
        mkdir -p "$WINEPREFIX"
        with_display wineboot -i >/dev/null 2>&1 || true
        link_dialog_font "$WINEPREFIX"
        # No window manager on Xvfb: unmanaged windows are destroyed without the 2 s stall.
        with_display wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
        wineserver -w
        # A Wine that cannot run 32-bit programs makes no registry: said, and nothing kept.
        [ -f "$WINEPREFIX/system.reg" ] || { rm -rf "$WINEPREFIX"; exit "$STATUS_CANNOT_RUN"; }
      else
        cp -al "$base" "$WINEPREFIX" 2>/dev/null || { rm -rf "$WINEPREFIX"; cp -a "$base" "$WINEPREFIX"; }
        for f in "$WINEPREFIX"/*.reg "$WINEPREFIX"/.update-timestamp "$WINEPREFIX"/drive_c/windows/*.ini; do
          [ ! -f "$f" ] || cp --remove-destination "$base/${f#"$WINEPREFIX"/}" "$f"
        done
        rm -f "$WINEPREFIX/drive_c/windows/Corvelle.ini" "$WINEPREFIX/drive_c/windows/Corvelle.ini".*.tmp
        rm -f "$WINEPREFIX/.corvelle-ready"
        if [ "${2:-}" = desktop ]; then
          wine reg delete 'HKCU\Software\Wine\X11 Driver' /v Managed /f >/dev/null 2>&1 || true
          wineserver -w
        fi
      fi
      [ ! -d "$prefix" ] || cp -a --remove-destination "$prefix/." "$WINEPREFIX/"
      rm -rf "$prefix"
      mv "$WINEPREFIX" "$prefix"
      touch "$prefix/.corvelle-ready"
    ) 9>"$prefix.lock" || made=$?
    if [ "$made" != 0 ]; then
      rm -f "$prefix.lock"
      rmdir "$(dirname "$prefix")" 2>/dev/null || true  # (a cache folder made for it alone)
      [ "$made" != "$STATUS_CANNOT_RUN" ] || die_with "$STATUS_CANNOT_RUN" "Wine could not make the prefix $prefix:" \
        "the Wine path (config, --dll) needs 32-bit Wine: sudo dpkg --add-architecture i386 &&" \
        "sudo apt-get update && sudo apt-get install ${WINE32_PACKAGES[*]}"
      die "could not make the Wine prefix $prefix"
    fi
  fi
  link_dialog_font "$prefix"
}

# The DLL and the host: an installed copy's, or built when missing or stale.
build_main_job() {
  if [ -n "$INSTALLED_LIB" ]; then installed_programs "$HOST_EXE" "$WIN_BUILD/vis_corvelle.dll"; return; fi
  dev build-main
}

# The renderer and the live window: an installed copy's, or built when stale.
build_native_render() {
  if [ -n "$INSTALLED_LIB" ]; then installed_programs "$NATIVE_RENDER" "$NATIVE_LIVE"; return; fi
  dev build-native
}

# The DLL, the host and the prefix $1 ($2 as make_prefix takes it).
prepare_main_job() {
  build_main_job
  make_prefix "$1" "${2:-}"
}

