# The host's portable code and its native tests (included from tests/CMakeLists.txt).
set(HOST_DIR ${CMAKE_SOURCE_DIR}/host)
add_library(corvelle_host_portable STATIC
  ${HOST_DIR}/analysis.cpp ${HOST_DIR}/audio.cpp ${HOST_DIR}/keys.cpp
  ${HOST_DIR}/offline.cpp ${HOST_DIR}/options.cpp ${HOST_DIR}/progress.cpp ${HOST_DIR}/report.cpp ${HOST_DIR}/screenshot.cpp ${HOST_DIR}/render_settings.cpp ${HOST_DIR}/transport.cpp
  ${HOST_DIR}/version.cpp)
target_include_directories(corvelle_host_portable PUBLIC ${CMAKE_SOURCE_DIR})
target_include_directories(corvelle_host_portable SYSTEM PRIVATE /usr/include/kissfft)
target_include_directories(corvelle_host_portable PRIVATE ${CORVELLE_GENERATED})
target_link_libraries(corvelle_host_portable PUBLIC corvelle_portable)

file(GLOB HOST_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${HOST_DIR}/tests/*_test.cpp)
add_executable(host_unit_tests ${HOST_UNIT_TEST_SOURCES})
target_link_libraries(host_unit_tests PRIVATE corvelle_host_portable gtest_main)
gtest_discover_tests(host_unit_tests DISCOVERY_MODE PRE_TEST TEST_PREFIX "host_unit."
                     PROPERTIES LABELS native)
