# The Windows tests: the unit and scenario tests, the contract suite over the fake and the Win32
# toolkit, the Win32 toolkit's and file layer's own tests and the end-to-end drivers, cross-built
# with GoogleTest from Debian's sources (libgtest-dev) by the same compiler, and selftest.exe,
# which runs them all. Together with Quillmere.exe they make the self-test bundle: the folder
# selftest/ of the build, zipped as Quillmere-<version>-selftest-win32.zip. CTest runs that zip
# under Wine (tests/win32/wine_selftest.sh) as it would run on Windows.

enable_language(RC)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)

set(QUILLMERE_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
set(QUILLMERE_BUNDLE_DIR ${PROJECT_BINARY_DIR}/selftest)
set(QUILLMERE_BUNDLE_TESTS ${QUILLMERE_BUNDLE_DIR}/tests)
set(QUILLMERE_SELFTEST_DIR ${QUILLMERE_TESTS_DIR}/selftest)
include(${PROJECT_SOURCE_DIR}/cmake/test-data.cmake)

# A test program of the bundle: in its tests folder, static and stripped (the bundle travels), with
# the manifest of the test programs (the common controls of Quillmere.exe, the rights of whoever
# starts it).
set(QUILLMERE_BUNDLE_PROGRAMS)
function(quillmere_windows_test target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "UNICODE_MAIN" "" "SOURCES;LIBRARIES")
  add_executable(${target} ${ARG_SOURCES} ${QUILLMERE_SELFTEST_DIR}/test_program.rc)
  target_include_directories(${target} PRIVATE ${QUILLMERE_SELFTEST_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBRARIES})
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++ -s
                      $<$<BOOL:${ARG_UNICODE_MAIN}>:-municode>)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLMERE_BUNDLE_TESTS})
  set(QUILLMERE_BUNDLE_PROGRAMS ${QUILLMERE_BUNDLE_PROGRAMS} ${target} PARENT_SCOPE)
endfunction()

add_library(quill_fake_toolkit STATIC ${QUILLMERE_TESTS_DIR}/support/fake_toolkit.cpp)
target_link_libraries(quill_fake_toolkit PUBLIC quill_core ws2_32)
# Stand-ins for the few POSIX headers that the test sources include.
target_include_directories(quill_fake_toolkit PRIVATE ${PROJECT_SOURCE_DIR}/cmake/wine-shims)

# The POSIX file-system tests and the literal check (through glibc's iconv) stay on Linux.
quillmere_windows_test(unit_tests
  SOURCES ${QUILLMERE_TESTS_DIR}/unit/gb18030_test.cpp
          ${QUILLMERE_TESTS_DIR}/unit/ini_golden_test.cpp
          ${QUILLMERE_TESTS_DIR}/unit/ini_file_test.cpp
          ${QUILLMERE_TESTS_DIR}/unit/probe_codec_test.cpp
          ${QUILLMERE_TESTS_DIR}/unit/text_test.cpp
  LIBRARIES quill_logic quill_fake_toolkit gtest_main)
quillmere_test_data(unit_tests)

quillmere_windows_test(scenario_tests
  SOURCES ${QUILLMERE_TESTS_DIR}/scenario/latency_test.cpp
          ${QUILLMERE_TESTS_DIR}/scenario/menu_test.cpp
          ${QUILLMERE_TESTS_DIR}/scenario/program_test.cpp
          ${QUILLMERE_TESTS_DIR}/scenario/region_list_test.cpp
  LIBRARIES quill_program quill_fake_toolkit gtest_main)

# The Win32 toolkit on real windows and sockets, and the Windows file facilities.
quillmere_windows_test(win32_tests
  SOURCES ${QUILLMERE_TESTS_DIR}/win32/toolkit_win32_test.cpp
          ${QUILLMERE_TESTS_DIR}/win32/file_system_win32_test.cpp
          ${QUILLMERE_TESTS_DIR}/win32/session_user_test.cpp
  LIBRARIES quill_logic quill_win32 quill_fake_toolkit gtest_main)

# The writer killed at random moments, 200 times: the settings file is always whole.
quillmere_windows_test(kill_test UNICODE_MAIN
  SOURCES ${QUILLMERE_TESTS_DIR}/win32/kill_test_win32.cpp
  LIBRARIES quill_logic gtest)

# The one contract suite over the fake and the Win32 toolkit (real windows, input messages, sockets
# on 127.0.0.1 and real time). It binds UDP ports (19730 among them).
quillmere_windows_test(contract_tests
  SOURCES ${QUILLMERE_TESTS_DIR}/contract/contract_controls_test.cpp
          ${QUILLMERE_TESTS_DIR}/contract/contract_fixture.cpp
          ${QUILLMERE_TESTS_DIR}/contract/contract_network_test.cpp
          ${QUILLMERE_TESTS_DIR}/contract/contract_windows_test.cpp
          ${QUILLMERE_TESTS_DIR}/contract/fake_driver.cpp
          ${QUILLMERE_TESTS_DIR}/contract/win32_driver.cpp
  LIBRARIES quill_win32 quill_logic quill_fake_toolkit gtest_main)

# Display scaling: the Win32 toolkit's windows at their DPI and through a change of DPI.
quillmere_windows_test(display_scaling_tests
  SOURCES ${QUILLMERE_TESTS_DIR}/win32/display_scaling_test.cpp
  LIBRARIES quill_logic quill_win32 gtest_main)

# The drivers of Quillmere.exe from outside: the end-to-end scenarios, and its display scaling.
quillmere_windows_test(e2e_driver UNICODE_MAIN
  SOURCES ${QUILLMERE_TESTS_DIR}/win32/e2e_driver.cpp
          ${QUILLMERE_TESTS_DIR}/win32/e2e_lock_scenarios.cpp
          ${QUILLMERE_TESTS_DIR}/win32/e2e_session.cpp
  LIBRARIES quill_win32 quill_core)
quillmere_windows_test(dpi_driver UNICODE_MAIN
  SOURCES ${QUILLMERE_TESTS_DIR}/win32/dpi_driver.cpp
  LIBRARIES quill_win32 quill_core)

# A program planted beside Quillmere.exe as explorer.exe: it must never be the one that runs.
quillmere_windows_test(planted_program UNICODE_MAIN
  SOURCES ${QUILLMERE_TESTS_DIR}/win32/planted_program.cpp)

# selftest.exe, at the top of the bundle beside Quillmere.exe (a copy of the program as built).
add_executable(selftest
  ${QUILLMERE_SELFTEST_DIR}/checks.cpp
  ${QUILLMERE_SELFTEST_DIR}/child_process.cpp
  ${QUILLMERE_SELFTEST_DIR}/link_fixture.cpp
  ${QUILLMERE_SELFTEST_DIR}/machine.cpp
  ${QUILLMERE_SELFTEST_DIR}/outcome.cpp
  ${QUILLMERE_SELFTEST_DIR}/report.cpp
  ${QUILLMERE_SELFTEST_DIR}/selftest.cpp
  ${QUILLMERE_SELFTEST_DIR}/selftest.rc)
target_include_directories(selftest PRIVATE ${QUILLMERE_SELFTEST_DIR})
target_compile_definitions(selftest PRIVATE QUILLMERE_VERSION="${PROJECT_VERSION}")
target_link_libraries(selftest PRIVATE quill_win32 quill_core)
target_link_options(selftest PRIVATE -municode -static -static-libgcc -static-libstdc++ -s)
set_target_properties(selftest PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QUILLMERE_BUNDLE_DIR})
add_custom_command(
  OUTPUT ${QUILLMERE_BUNDLE_DIR}/Quillmere.exe
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Quillmere> ${QUILLMERE_BUNDLE_DIR}/Quillmere.exe
  DEPENDS Quillmere $<TARGET_FILE:Quillmere>)

# The bundle zipped: Quillmere-<version>-selftest-win32.zip in the build folder (make
# windows-selftest copies it to dist/).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QUILLMERE_BUNDLE_ZIP ${PROJECT_BINARY_DIR}/Quillmere-${PROJECT_VERSION}-selftest-win32.zip)
file(GLOB_RECURSE QUILLMERE_GOLDEN CONFIGURE_DEPENDS ${QUILLMERE_TESTS_DIR}/golden/*)
add_custom_command(
  OUTPUT ${QUILLMERE_BUNDLE_ZIP}
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/windows/make_selftest_bundle.py
          ${QUILLMERE_BUNDLE_DIR} ${QUILLMERE_BUNDLE_ZIP}
  DEPENDS selftest ${QUILLMERE_BUNDLE_PROGRAMS} unit_tests_data ${QUILLMERE_GOLDEN}
          $<TARGET_FILE:selftest> ${QUILLMERE_BUNDLE_DIR}/Quillmere.exe
          ${PROJECT_SOURCE_DIR}/packaging/windows/make_selftest_bundle.py
  COMMENT "Zipping the self-test bundle")
add_custom_target(selftest_bundle ALL DEPENDS ${QUILLMERE_BUNDLE_ZIP})

# The bundle under Wine at both code pages, its scenarios in a network namespace where the data
# centres' names lead to a beacon stand-in in a namespace of its own (root; without, those are
# skipped), the links of the link tests made on the Unix side and a stand-in browser that
# records what it is given. At code page 936 the display scaling is checked at 144 and 192 DPI
# too. Screenshots go to artifacts/selftest/.
set(QUILLMERE_HOST_BEACON ${PROJECT_BINARY_DIR}/host/quill-beacon)
add_custom_command(
  OUTPUT ${QUILLMERE_HOST_BEACON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host
  COMMAND c++ -std=c++20 -O2 -o ${QUILLMERE_HOST_BEACON}
          ${PROJECT_SOURCE_DIR}/tools/beacon/beacon.cpp
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/beacon/beacon.cpp
  COMMENT "Building the beacon stand-in for this machine")
add_custom_target(host_beacon ALL DEPENDS ${QUILLMERE_HOST_BEACON})
foreach(codepage 936 1252)
  set(dpis)
  if(codepage STREQUAL 936)
    set(dpis 144 192)
  endif()
  add_test(NAME wine.selftest.cp${codepage}
    COMMAND bash ${QUILLMERE_TESTS_DIR}/win32/wine_selftest.sh ${codepage} ${QUILLMERE_BUNDLE_ZIP}
            ${QUILLMERE_HOST_BEACON} ${PROJECT_BINARY_DIR}/wine-selftest
            ${PROJECT_SOURCE_DIR}/artifacts/selftest ${dpis})
  set_tests_properties(wine.selftest.cp${codepage} PROPERTIES
    RESOURCE_LOCK "netns;wine;udp_ports" TIMEOUT 1200)
endforeach()

# The executable's own properties, read back from the file: imports, manifest, version (the
# project's), icon, subsystem version.
add_test(NAME windows.executable_properties
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/windows/check_exe.py
          $<TARGET_FILE:Quillmere> ${QUILLMERE_FILE_VERSION})

# The release (make release) of this build: the zip the same from any folder and as players get it,
# the guide, the sums; and signed with a throwaway certificate, the signature verified and removed
# again (packaging/windows/check_release.py).
foreach(mode unsigned signed)
  add_test(NAME windows.release_${mode}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/packaging/windows/check_release.py ${mode}
            $<TARGET_FILE:Quillmere> ${PROJECT_VERSION} ${PROJECT_HOMEPAGE_URL})
endforeach()

# Quillmere.exe within its size budget (300 KB), and byte-identical when built a second time from a
# copy of the tree in another folder, freshly configured with this build's settings (the second
# build compiles only the program: about 25 s on two cores).
add_test(NAME windows.executable_size
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/windows/check_size.sh $<TARGET_FILE:Quillmere>
          307200)
string(TOUPPER "${CMAKE_BUILD_TYPE}" QUILLMERE_CONFIG)
add_test(NAME windows.reproducible_build
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/windows/check_reproducible.sh ${PROJECT_SOURCE_DIR}
          $<TARGET_FILE:Quillmere> "${CMAKE_GENERATOR}" "${CMAKE_BUILD_TYPE}"
          "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
          "-DCMAKE_CXX_FLAGS_${QUILLMERE_CONFIG}=${CMAKE_CXX_FLAGS_${QUILLMERE_CONFIG}}"
          "-DCMAKE_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}")
set_tests_properties(windows.reproducible_build PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)


# make windows-selftest: the bundle's zip in dist/, beside the release.
add_custom_target(selftest_dist
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/dist
  COMMAND ${CMAKE_COMMAND} -E copy ${QUILLMERE_BUNDLE_ZIP} ${PROJECT_SOURCE_DIR}/dist/
  COMMENT "Copying the self-test bundle to dist/"
  VERBATIM)
add_dependencies(selftest_dist selftest_bundle)
