#!/usr/bin/env bash
# library_abi_test.sh: the built libcorvelle as it installs (the build's
# libcorvelle/ tree): exactly its files, the soname and its links; the shared
# library exports exactly library/corvelle.symbols (an ABI change is a diff
# of that file) and NEEDs no GL library (it finds GL at run time); the
# static library's only globals are the same corvelle_* functions; a host
# linking either one and libGL calls libGL's glBegin, not the recorder's; and
# a program built with 1.0's header links only CORVELLE_1 symbols and draws
# the same frames as when built with today's.
# usage: library_abi_test.sh SOURCES SDK_TREE VERSION
set -euo pipefail
ROOT=$1
SDK=$2
v=$3
source "$(dirname "$0")/../support/common.sh"
major=${v%%.*}
lib=$SDK/lib

expected=". ./include ./include/corvelle ./include/corvelle/corvelle.h ./include/corvelle/corvelle_settings.h ./lib ./lib/cmake ./lib/cmake/Corvelle
./lib/cmake/Corvelle/CorvelleConfig.cmake ./lib/cmake/Corvelle/CorvelleConfigVersion.cmake ./lib/libcorvelle.a
./lib/libcorvelle.so ./lib/libcorvelle.so.$major ./lib/libcorvelle.so.$v ./lib/pkgconfig ./lib/pkgconfig/corvelle.pc"
[ "$(cd "$SDK" && find . | sort | tr '\n' ' ')" = "$(echo $expected) " ] \
  || fail "the library's tree holds: $(cd "$SDK" && find . | sort | tr '\n' ' ')"
for header in corvelle.h corvelle_settings.h; do
  cmp -s "$ROOT/include/corvelle/$header" "$SDK/include/corvelle/$header" || fail "the tree's $header is not include/corvelle/$header"
done
[ "$(readlink "$lib/libcorvelle.so")" = "libcorvelle.so.$major" ] && [ "$(readlink "$lib/libcorvelle.so.$major")" = "libcorvelle.so.$v" ] \
  || fail "the soname links: $(ls -l "$lib" | grep libcorvelle.so)"
[ -f "$lib/libcorvelle.so.$v" ] && [ ! -L "$lib/libcorvelle.so.$v" ] || fail "libcorvelle.so.$v is no file"
dynamic=$(readelf -d "$lib/libcorvelle.so.$v")
grep -q "Library soname: \[libcorvelle.so.$major\]" <<<"$dynamic" || fail "the soname: $(grep SONAME <<<"$dynamic")"
! grep -qE 'Shared library: \[lib(GL|OpenGL|GLX)[.]' <<<"$dynamic" || fail "the library NEEDs a GL library: $(grep NEEDED <<<"$dynamic")"
! grep -q TEXTREL <<<"$dynamic" || fail "the library has text relocations"
grep -q 'BIND_NOW' <<<"$dynamic" || fail "the library is not linked with -z now"

# The exports, against the committed list.
nm -D --defined-only --with-symbol-versions "$lib/libcorvelle.so.$v" | awk '{ print $2, $3 }' | sort >"$work/exported"
grep -v '^#' "$ROOT/library/corvelle.symbols" | sort >"$work/listed"
diff -u "$work/listed" "$work/exported" >"$work/diff" \
  || { cat "$work/diff" >&2; fail "libcorvelle.so exports other symbols than library/corvelle.symbols lists (the diff: - listed, + built)"; }
# Every function of the headers is exported, and nothing else is (the list's functions are the headers').
cat "$ROOT"/include/corvelle/corvelle.h "$ROOT"/include/corvelle/corvelle_settings.h | grep -o 'CORVELLE_API [^(]*(' | sed 's/.*[ *]\([a-z0-9_]*\)($/\1/' | grep '^corvelle_' | sort >"$work/declared"
grep '^T ' "$work/listed" | sed 's/^T //; s/@.*//' | sort >"$work/listed_functions"
diff -u "$work/declared" "$work/listed_functions" >"$work/diff" \
  || { cat "$work/diff" >&2; fail "library/corvelle.symbols lists other functions than the headers declare (- declared, + listed)"; }

# The static library: its defined globals are exactly the exported functions.
nm -g --defined-only "$lib/libcorvelle.a" | awk 'NF == 3 { print $3 }' | sort >"$work/static_globals"
diff -u "$work/declared" "$work/static_globals" >"$work/diff" \
  || { cat "$work/diff" >&2; fail "libcorvelle.a's globals are not the header's functions (- declared, + global)"; }
nm -g --defined-only "$lib/libcorvelle.a" | awk 'NF == 3 { print $2 }' | sort -u | grep -qvx T \
  && fail "libcorvelle.a has globals other than functions: $(nm -g --defined-only "$lib/libcorvelle.a" | awk 'NF == 3 && $2 != "T"')"

# A host with GL calls of its own, linked with each library and libGL.
export PKG_CONFIG_PATH=$lib/pkgconfig
flags=(-std=gnu99 -Wall -Wextra -Werror "$ROOT/tests/release/gl_isolation.c" $(pkg-config --cflags corvelle))
cc "${flags[@]}" -o "$work/shared_host" $(pkg-config --libs corvelle) -lGL -ldl \
  || fail "a host does not link with libcorvelle.so"
static_libs=$(pkg-config --static --libs corvelle)
cc "${flags[@]}" -o "$work/static_host" ${static_libs/-lcorvelle/-l:libcorvelle.a} -lGL -ldl \
  || fail "a host does not link with libcorvelle.a and pkg-config --static's libraries"
! readelf -d "$work/static_host" | grep -q 'libcorvelle' || fail "the static host NEEDs libcorvelle.so"
for host in shared_host static_host; do
  LD_LIBRARY_PATH=$lib "$work/$host" >"$work/out" 2>&1 || { cat "$work/out" >&2; fail "$host: $(head -n1 "$work/out")"; }
  echo "$host: $(cat "$work/out")"
done
# A program of 1.0's: built with 1.0's header, it needs CORVELLE_1's symbols
# only, and draws what the same source built with today's header draws.
built_with() {  # built_with INCLUDE_DIR OUTPUT
  cc -std=c99 -Wall -Wextra -Werror -I"$1" "$ROOT/tests/release/program_1_0.c" -o "$2" -L"$lib" -lcorvelle -lm \
    || fail "program_1_0.c does not build with the header in $1"
}
built_with "$ROOT/tests/release/corvelle-1.0" "$work/program_1_0"
built_with "$SDK/include" "$work/program_1_1"
versions=$(objdump -T "$work/program_1_0" | awk '/corvelle_/ { print $(NF-1) }' | tr -d '()' | sort -u | tr '\n' ' ')
[ "$versions" = "CORVELLE_1 " ] || fail "the 1.0 program needs the symbol versions: $versions"
objdump -T "$work/program_1_1" | grep -q '(CORVELLE_1)' || fail "the program built with today's header links no CORVELLE_1 symbol"
LD_LIBRARY_PATH=$lib "$work/program_1_0" >"$work/frames_1_0" || fail "the 1.0 program failed on this library"
LD_LIBRARY_PATH=$lib "$work/program_1_1" >"$work/frames_1_1" || fail "the program built with today's header failed"
[ "$(stat -c %s "$work/frames_1_0")" = $((48 * 36 * 4 * 12)) ] || fail "the 1.0 program wrote $(stat -c %s "$work/frames_1_0") bytes"
cmp -s "$work/frames_1_0" "$work/frames_1_1" || fail "the 1.0 program's frames differ from today's build's"
echo "1.0 program: links CORVELLE_1 only, the same 12 frames"

echo "ok: libcorvelle's files, soname, exports, static globals, a host's own GL and a 1.0 program"
