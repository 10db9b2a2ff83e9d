#!/usr/bin/env bash
# Binary checks of the plug-in DLL: PE32 i386, the library name and the one
# undecorated export, imports from system DLLs only, and none of the
# threading library linked in (the plug-in makes no threads of its own; a
# guard object in the wrong place drags in the C++ exception runtime and
# winpthreads under it, about 250 KB).
set -u
dll=$1
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; else echo "ok: $1"; fi; }

dump=$("$objdump" -p "$dll") || { echo "FAIL: objdump could not read $dll"; exit 1; }

check "PE32 i386 DLL" "file -b '$dll' | grep -q 'PE32 executable (DLL).*Intel 80386'"
check "export table names the library corvelle.dll" \
  "grep -q 'Name .*corvelle.dll' <<<\"\$dump\""
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^[[:space:]]*\[/{print $NF} f&&/^$/{f=0}' <<<"$dump")
check "exports exactly winampVisGetHeader (got: $(echo $exports))" "[ \"\$exports\" = winampVisGetHeader ]"
imports=$(awk '/DLL Name:/{print tolower($3)}' <<<"$dump" | sort -u)
allowed="kernel32.dll user32.dll gdi32.dll opengl32.dll comctl32.dll msvcrt.dll advapi32.dll"
bad=""
for dll_name in $imports; do
  case " $allowed " in *" $dll_name "*) ;; *) bad="$bad $dll_name" ;; esac
done
check "imports only system DLLs (got: $(echo $imports))" "[ -z \"\$bad\" ]"
check "no C++ runtime DLL imported" "! grep -qiE 'libstdc|libgcc|libwinpthread' <<<\"\$imports\""
nm=${NM:-i686-w64-mingw32-nm}
check "no threading library linked in (winpthreads' symbols: $("$nm" "$dll" 2>/dev/null | grep -ci pthread))" \
  "! \"\$nm\" '$dll' 2>/dev/null | grep -qi pthread"
check "the configuration dialog registers the trackbar class itself (imports InitCommonControlsEx)" \
  "grep -q 'InitCommonControlsEx' <<<\"\$dump\""
exit $fail
