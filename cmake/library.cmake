# The shipped libcorvelle, made from the library's objects (corvelle_library,
# library/CMakeLists.txt) and the engine they pull in, laid out in the build
# as it installs: ${CORVELLE_SDK}/include/corvelle/ (corvelle.h and the
# corvelle_settings.h it includes) and in
# ${CORVELLE_SDK}/lib the shared library with its soname links
# (libcorvelle.so -> libcorvelle.so.1 -> libcorvelle.so.1.X.Y), the static
# libcorvelle.a, pkgconfig/corvelle.pc and cmake/Corvelle/ (find_package).
# The .pc and the CMake package find the rest relative to themselves, so the
# launcher's install and the release archive copy the tree as it is.
# Only the corvelle_* functions are global in either library: the engine's
# gl* names (the command recorder defines glBegin and the rest) and its C++
# symbols stay inside, so a host's own GL calls reach its GL, never the recorder.
# Native builds only, not the sanitizer and fuzz builds.
if(NOT TARGET corvelle_library OR CORVELLE_SANITIZE OR CORVELLE_TSAN)
  return()
endif()

set(CORVELLE_SDK ${CMAKE_BINARY_DIR}/libcorvelle)
set(CORVELLE_SDK_LIB ${CORVELLE_SDK}/lib)
set(CORVELLE_HEADER_NAMES corvelle.h corvelle_settings.h)
set(CORVELLE_EXPORT_MAP ${CMAKE_SOURCE_DIR}/library/corvelle.map)
# What a static link needs besides libcorvelle.a: EGL (the offscreen
# context), libdl (the GL entry points are looked up at run time), the C++
# runtime and the maths and thread libraries. Written once here, for the
# .pc's Libs.private and the CMake package's static target.
set(CORVELLE_PRIVATE_LIBS EGL dl stdc++ m pthread)

# The static libraries (targets) that TARGET links, itself first and each
# once, in link order, into the variable OUT.
function(corvelle_static_closure target out)
  set(seen ${${out}})
  if(NOT TARGET ${target} OR target IN_LIST seen)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(imported ${target} IMPORTED)
  if(NOT type STREQUAL "STATIC_LIBRARY" OR imported)
    return()
  endif()
  list(APPEND seen ${target})
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(link AND NOT link MATCHES "^\\$<")
      corvelle_static_closure(${link} seen)
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()
set(CORVELLE_LIBRARY_PARTS)
corvelle_static_closure(corvelle_library CORVELLE_LIBRARY_PARTS)
# Everything the libraries are made of is compiled with hidden visibility
# (the header marks the corvelle_* functions default), so calls inside the
# shared library go direct; and without unique globals (GCC makes an inline
# function's static STB_GNU_UNIQUE, hidden or not, and no tool can make such
# a symbol local again: it would stay global in libcorvelle.a). The
# programs that link these archives too see no difference.
set_target_properties(${CORVELLE_LIBRARY_PARTS} PROPERTIES
  C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
foreach(part IN LISTS CORVELLE_LIBRARY_PARTS)
  target_compile_options(${part} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-fno-gnu-unique>)
endforeach()

# ---- the shared library: the whole of corvelle_library, what it needs of the
# rest; the version script exports corvelle_* alone; no undefined symbol.
add_library(corvelle SHARED ${CMAKE_SOURCE_DIR}/library/corvelle.map)
set_source_files_properties(${CMAKE_SOURCE_DIR}/library/corvelle.map PROPERTIES HEADER_FILE_ONLY ON)
target_link_libraries(corvelle PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,corvelle_library>")
target_link_options(corvelle PRIVATE -Wl,--version-script=${CORVELLE_EXPORT_MAP}
                    -Wl,-z,defs -Wl,--as-needed -Wl,-z,relro -Wl,-z,now)
set_target_properties(corvelle PROPERTIES
  OUTPUT_NAME corvelle VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINKER_LANGUAGE CXX LIBRARY_OUTPUT_DIRECTORY ${CORVELLE_SDK_LIB}
  LINK_DEPENDS ${CORVELLE_EXPORT_MAP})

# ---- the static library: one relocatable object, a partial link of all of
# corvelle_library and the members of the engine's archives it needs; then
# every global but the corvelle_* functions made local, and the COMDAT
# groups dissolved (a local copy of a template left in a group would be
# thrown away for the host's copy of the same group, and its calls with it).
set(archives)
foreach(part IN LISTS CORVELLE_LIBRARY_PARTS)
  if(NOT part STREQUAL corvelle_library)
    list(APPEND archives $<TARGET_FILE:${part}>)
  endif()
endforeach()
set(partial ${CMAKE_CURRENT_BINARY_DIR}/corvelle_static/corvelle.o)
add_custom_command(
  OUTPUT ${CORVELLE_SDK_LIB}/libcorvelle.a
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/corvelle_static ${CORVELLE_SDK_LIB}
  COMMAND ${CMAKE_LINKER} -r -o ${partial} --whole-archive $<TARGET_FILE:corvelle_library> --no-whole-archive
          --start-group ${archives} --end-group
  COMMAND sh -c "${CMAKE_NM} -g --defined-only -j '${partial}' | grep '^corvelle_' > '${partial}.globals'"
  COMMAND ${CMAKE_OBJCOPY} --remove-section=.group --keep-global-symbols=${partial}.globals ${partial}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CORVELLE_SDK_LIB}/libcorvelle.a
  COMMAND ${CMAKE_AR} rcD ${CORVELLE_SDK_LIB}/libcorvelle.a ${partial}
  COMMAND ${CMAKE_RANLIB} -D ${CORVELLE_SDK_LIB}/libcorvelle.a
  DEPENDS ${CORVELLE_LIBRARY_PARTS}
  COMMENT "Making libcorvelle.a (only corvelle_* global)"
  VERBATIM)

# ---- the header, corvelle.pc and the CMake package, in the installed layout.
set(CORVELLE_PC_PRIVATE_LIBS)
foreach(lib IN LISTS CORVELLE_PRIVATE_LIBS)
  string(APPEND CORVELLE_PC_PRIVATE_LIBS " -l${lib}")
endforeach()
string(STRIP "${CORVELLE_PC_PRIVATE_LIBS}" CORVELLE_PC_PRIVATE_LIBS)
configure_file(${CMAKE_SOURCE_DIR}/cmake/corvelle.pc.in ${CORVELLE_SDK_LIB}/pkgconfig/corvelle.pc @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/CorvelleConfig.cmake.in
               ${CORVELLE_SDK_LIB}/cmake/Corvelle/CorvelleConfig.cmake @ONLY)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${CORVELLE_SDK_LIB}/cmake/Corvelle/CorvelleConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
set(CORVELLE_SDK_HEADERS)
foreach(name IN LISTS CORVELLE_HEADER_NAMES)
  add_custom_command(
    OUTPUT ${CORVELLE_SDK}/include/corvelle/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/include/corvelle/${name} ${CORVELLE_SDK}/include/corvelle/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/include/corvelle/${name} VERBATIM)
  list(APPEND CORVELLE_SDK_HEADERS ${CORVELLE_SDK}/include/corvelle/${name})
endforeach()
# corvelle_sdk: the whole installed layout (what install and package copy).
add_custom_target(corvelle_sdk ALL
  DEPENDS corvelle ${CORVELLE_SDK_LIB}/libcorvelle.a ${CORVELLE_SDK_HEADERS})

# ---- tests: the exported symbols against library/corvelle.symbols, the static
# library's globals and a host's own GL; the examples built against an
# installed copy and run.
add_test(NAME library.abi
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/release/library_abi_test.sh ${CMAKE_SOURCE_DIR} ${CORVELLE_SDK}
                 ${PROJECT_VERSION})
set_tests_properties(library.abi PROPERTIES LABELS "native;library" TIMEOUT 120)
add_test(NAME library.examples
         COMMAND bash ${CMAKE_SOURCE_DIR}/examples/examples_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
set_tests_properties(library.examples PROPERTIES LABELS "native;library" TIMEOUT 300)
