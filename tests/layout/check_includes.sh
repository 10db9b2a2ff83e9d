#!/usr/bin/env bash
# check_includes.sh [ROOT [FILE...]]: every #include of a project file points
# down the stack engine <- app <- library <- front ends, and the DLL's Win32
# files take only the engine. Prints each include that points up or sideways
# as FILE:LINE: what it includes (and why not), and fails on any; the engine
# also takes no OS or media header. Tests and benchmarks (bench/, win32/bench/)
# may include anything.
# FILEs (paths from ROOT) are checked instead of every source git knows of in
# ROOT (or, outside a git checkout, every source under it).
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
[ $# -eq 0 ] || shift
cd "$root"

# The files to check, one a line, as paths from the top.
sources() {
  if [ $# -gt 0 ]; then printf '%s\n' "$@"
  elif git rev-parse --show-toplevel >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
    git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp'
  else
    find . \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -type f | sed 's|^\./||' | sort
  fi
}

# The folders a folder's files may include from (besides their own folder).
allowed() {
  case "$1" in
    engine) echo "engine" ;;
    include | resources) echo "" ;;
    app) echo "engine app" ;;
    library | library/egl) echo "engine app library corvelle" ;;
    win32) echo "engine win32 resources" ;;
    win32/host) echo "engine app win32/host" ;;
    linux | gst | web | examples | obs | kodi | vlc | audacious) echo "engine app library corvelle $1" ;;
    *) echo "?" ;;
  esac
}

bad=0
while IFS= read -r file; do
  dir=$(dirname "$file")
  case "$dir" in tests* | bench* | */bench | */bench/* | build* | */node_modules*) continue ;; esac
  top=${dir%%/*}
  case "$dir" in win32/host* ) folder=win32/host ;; library/egl*) folder=library/egl ;; *) folder=$top ;; esac
  may=$(allowed "$folder")
  if [ "$may" = "?" ]; then
    echo "$file: a source folder the stack does not name (add it to tests/layout/check_includes.sh)"
    bad=1
    continue
  fi
  if [ ! -f "$file" ]; then
    echo "$file: no such file"
    bad=1
    continue
  fi
  lineno=0
  while IFS= read -r line; do
    lineno=$((lineno + 1))
    [[ "$line" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*([\"\<])([^\"\>]+)[\"\>] ]] || continue
    quote=${BASH_REMATCH[1]} inc=${BASH_REMATCH[2]}
    if [ "$folder" = engine ] && [[ "$inc" =~ ^(windows\.h|commctrl\.h|EGL/|GLES|SDL|pulse/|libav|libsw|gst/|glib|emscripten|obs|kodi|vlc|libaudcore|X11/) ]]; then
      echo "$file:$lineno: includes <$inc>: the engine takes no OS or media header"
      bad=1
      continue
    fi
    # Project files are included with quotes by their path from the top (the
    # library's public header also as <corvelle/corvelle.h>); the rest are
    # system headers.
    [ "$quote" = '"' ] || [[ "$inc" == corvelle/* ]] || continue
    first=${inc%%/*}
    [ "$first" != "$inc" ] || continue
    target=$(dirname "$inc")
    ok=0
    for m in $may; do
      # a folder's sub-folders are its own (library/egl/ is the library's)
      if [ "$target" = "$m" ] || [[ "$target" == "$m"/* && "$m" != win32 ]]; then ok=1; fi
    done
    if [ $ok = 0 ]; then
      echo "$file:$lineno: includes \"$inc\": $folder/ takes only $may"
      bad=1
    fi
  done < "$file"
done < <(sources "$@")
exit $bad
