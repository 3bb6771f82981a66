# The unit, scenario and contract tests cross-built for Windows, with GoogleTest built from Debian's
# sources (libgtest-dev) by the same compiler, and tests of the Win32 toolkit and file facilities
# (tests/win32). CTest runs them under Wine in a private prefix (cmake/wine-run.sh).

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)

set(QUILLMERE_TESTS_DIR ${PROJECT_SOURCE_DIR}/tests)
set(QUILLMERE_WINE_RUN ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
set(QUILLMERE_WINE_ROOT ${PROJECT_BINARY_DIR}/wine)

add_library(quill_fake_toolkit STATIC ${QUILLMERE_TESTS_DIR}/support/fake_toolkit.cpp)
target_link_libraries(quill_fake_toolkit PUBLIC quill_core ws2_32)
# Stand-ins for the few POSIX headers that the test sources include.
target_include_directories(quill_fake_toolkit PRIVATE ${PROJECT_SOURCE_DIR}/cmake/wine-shims)

# The POSIX file-system tests and the literal check (through glibc's iconv) stay on Linux.
add_executable(unit_tests
  ${QUILLMERE_TESTS_DIR}/unit/gb18030_test.cpp
  ${QUILLMERE_TESTS_DIR}/unit/ini_golden_test.cpp
  ${QUILLMERE_TESTS_DIR}/unit/ini_file_test.cpp
  ${QUILLMERE_TESTS_DIR}/unit/probe_codec_test.cpp
  ${QUILLMERE_TESTS_DIR}/unit/text_test.cpp)
target_link_libraries(unit_tests PRIVATE quill_logic quill_fake_toolkit gtest_main)
# Where the golden settings files are (tests/golden), as Wine's drive Z: shows them.
target_compile_definitions(unit_tests PRIVATE QUILLMERE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

add_executable(scenario_tests
  ${QUILLMERE_TESTS_DIR}/scenario/latency_test.cpp
  ${QUILLMERE_TESTS_DIR}/scenario/menu_test.cpp
  ${QUILLMERE_TESTS_DIR}/scenario/program_test.cpp
  ${QUILLMERE_TESTS_DIR}/scenario/region_list_test.cpp)
target_link_libraries(scenario_tests PRIVATE quill_program quill_fake_toolkit gtest_main)

foreach(target unit_tests scenario_tests)
  target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
endforeach()

# The tests that end a process expect the Linux status 255 for -1, which Windows reports as
# 0xFFFFFFFF: they run on Linux only.
set(QUILLMERE_WINE_SKIP
    "-TextArrayDeathTest.*:ProgramTest.FatalError*:RegionListTest.MalformedTablesEndTheProgram")
add_test(NAME wine.unit_tests
  COMMAND ${QUILLMERE_WINE_RUN} ${QUILLMERE_WINE_ROOT} 1252 $<TARGET_FILE:unit_tests>
          --gtest_filter=${QUILLMERE_WINE_SKIP})
add_test(NAME wine.scenario_tests
  COMMAND ${QUILLMERE_WINE_RUN} ${QUILLMERE_WINE_ROOT} 1252 $<TARGET_FILE:scenario_tests>
          --gtest_filter=${QUILLMERE_WINE_SKIP})
set_tests_properties(wine.unit_tests wine.scenario_tests PROPERTIES RESOURCE_LOCK wine)

# The Win32 toolkit on real windows and sockets, and the Windows file facilities.
add_executable(win32_tests
  ${QUILLMERE_TESTS_DIR}/win32/toolkit_win32_test.cpp
  ${QUILLMERE_TESTS_DIR}/win32/file_system_win32_test.cpp
  ${QUILLMERE_TESTS_DIR}/win32/session_user_test.cpp)
target_link_libraries(win32_tests PRIVATE quill_logic quill_win32 quill_fake_toolkit gtest_main)
target_link_options(win32_tests PRIVATE -static -static-libgcc -static-libstdc++)
add_test(NAME wine.win32_tests.cp1252
  COMMAND ${QUILLMERE_WINE_RUN} ${QUILLMERE_WINE_ROOT} 1252 $<TARGET_FILE:win32_tests>)
add_test(NAME wine.win32_tests.cp936
  COMMAND ${QUILLMERE_WINE_RUN} ${QUILLMERE_WINE_ROOT} 936 $<TARGET_FILE:win32_tests>)
# The signed-in user's folders with links in them, which the script makes on the Unix side.
add_test(NAME wine.win32_links
  COMMAND bash ${QUILLMERE_TESTS_DIR}/win32/links_test.sh $<TARGET_FILE:win32_tests>
          ${QUILLMERE_WINE_ROOT})
set_tests_properties(wine.win32_tests.cp1252 wine.win32_tests.cp936 wine.win32_links PROPERTIES
  RESOURCE_LOCK wine)

# The writer killed at random moments, 200 times: the settings file is always whole.
add_executable(kill_test ${QUILLMERE_TESTS_DIR}/win32/kill_test_win32.cpp)
target_link_libraries(kill_test PRIVATE quill_logic gtest)
target_link_options(kill_test PRIVATE -municode -static -static-libgcc -static-libstdc++)
add_test(NAME wine.kill_test
  COMMAND ${QUILLMERE_WINE_RUN} ${QUILLMERE_WINE_ROOT} 1252 $<TARGET_FILE:kill_test>)
set_tests_properties(wine.kill_test PROPERTIES RESOURCE_LOCK wine TIMEOUT 400)

# The one contract suite over the fake and the Win32 toolkit (real windows, input messages, sockets
# on 127.0.0.1 and real time), at both code pages. It binds UDP ports (19730 among them).
add_executable(contract_tests
  ${QUILLMERE_TESTS_DIR}/contract/contract_controls_test.cpp
  ${QUILLMERE_TESTS_DIR}/contract/contract_fixture.cpp
  ${QUILLMERE_TESTS_DIR}/contract/contract_network_test.cpp
  ${QUILLMERE_TESTS_DIR}/contract/contract_windows_test.cpp
  ${QUILLMERE_TESTS_DIR}/contract/fake_driver.cpp
  ${QUILLMERE_TESTS_DIR}/contract/win32_driver.cpp)
target_link_libraries(contract_tests PRIVATE quill_win32 quill_logic quill_fake_toolkit gtest_main)
target_link_options(contract_tests PRIVATE -static -static-libgcc -static-libstdc++)
foreach(codepage 1252 936)
  add_test(NAME wine.contract_tests.cp${codepage}
    COMMAND ${QUILLMERE_WINE_RUN} ${QUILLMERE_WINE_ROOT} ${codepage} $<TARGET_FILE:contract_tests>)
  set_tests_properties(wine.contract_tests.cp${codepage} PROPERTIES
    RESOURCE_LOCK "wine;udp_ports" TIMEOUT 300)
endforeach()

# The executable's own properties, read back from the file: imports, manifest, version (the
# project's), icon.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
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

# The driver of the end-to-end scenarios: a Windows program that works Quillmere.exe from outside.
add_executable(e2e_driver ${QUILLMERE_TESTS_DIR}/win32/e2e_driver.cpp)
target_link_libraries(e2e_driver PRIVATE quill_win32 quill_core)
target_link_options(e2e_driver PRIVATE -municode -static -static-libgcc -static-libstdc++)

# A program planted beside Quillmere.exe as explorer.exe: it must never be the one that runs.
add_executable(planted_program ${QUILLMERE_TESTS_DIR}/win32/planted_program.cpp)
target_link_options(planted_program PRIVATE -municode -static -static-libgcc -static-libstdc++)

# The beacon stand-in is a Linux program: built here with the machine's own compiler.
set(QUILLMERE_HOST_BEACON ${PROJECT_BINARY_DIR}/host/quill-beacon)
add_custom_command(
  OUTPUT ${QUILLMERE_HOST_BEACON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/host
  COMMAND c++ -std=c++20 -O2 -o ${QUILLMERE_HOST_BEACON}
          ${PROJECT_SOURCE_DIR}/tools/beacon/beacon.cpp
  DEPENDS ${PROJECT_SOURCE_DIR}/tools/beacon/beacon.cpp
  COMMENT "Building the beacon stand-in for this machine")
add_custom_target(host_beacon ALL DEPENDS ${QUILLMERE_HOST_BEACON})

# Quillmere.exe end to end under Wine + Xvfb, at code page 936 and at 1252 (root; skipped
# elsewhere). Screenshots go to artifacts/wine-e2e/.
foreach(codepage 936 1252)
  add_test(NAME wine.e2e.cp${codepage}
    COMMAND bash ${QUILLMERE_TESTS_DIR}/win32/wine_e2e_test.sh ${codepage}
            $<TARGET_FILE:Quillmere> $<TARGET_FILE:e2e_driver> ${QUILLMERE_HOST_BEACON}
            ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/artifacts/wine-e2e
            $<TARGET_FILE:planted_program>)
  set_tests_properties(wine.e2e.cp${codepage} PROPERTIES
    SKIP_RETURN_CODE 77 RESOURCE_LOCK "netns;wine" TIMEOUT 300)
endforeach()

# Display scaling: the Win32 toolkit's windows at their DPI and through a change of DPI, at both
# code pages (their default GUI fonts differ).
add_executable(display_scaling_tests ${QUILLMERE_TESTS_DIR}/win32/display_scaling_test.cpp)
target_link_libraries(display_scaling_tests PRIVATE quill_logic quill_win32 gtest_main)
target_link_options(display_scaling_tests PRIVATE -static -static-libgcc -static-libstdc++)
foreach(codepage 936 1252)
  add_test(NAME wine.display_scaling_tests.cp${codepage}
    COMMAND ${QUILLMERE_WINE_RUN} ${QUILLMERE_WINE_ROOT} ${codepage}
            $<TARGET_FILE:display_scaling_tests>)
  set_tests_properties(wine.display_scaling_tests.cp${codepage} PROPERTIES RESOURCE_LOCK wine)
endforeach()

# Display scaling: Quillmere.exe under Wine at 96, 144 and 192 DPI (the prefix's LogPixels), read
# from outside by dpi_driver.exe, with a finished latency test against the beacon stand-in (root;
# skipped elsewhere). Screenshots go to artifacts/dpi/windows-<DPI>/.
add_executable(dpi_driver ${QUILLMERE_TESTS_DIR}/win32/dpi_driver.cpp)
target_link_libraries(dpi_driver PRIVATE quill_win32 quill_core)
target_link_options(dpi_driver PRIVATE -municode -static -static-libgcc -static-libstdc++)
add_test(NAME wine.display_scaling
  COMMAND bash ${QUILLMERE_TESTS_DIR}/win32/wine_dpi_test.sh
          $<TARGET_FILE:Quillmere> $<TARGET_FILE:dpi_driver> ${QUILLMERE_HOST_BEACON}
          ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/artifacts/dpi)
set_tests_properties(wine.display_scaling PROPERTIES
  SKIP_RETURN_CODE 77 RESOURCE_LOCK "netns;wine" TIMEOUT 300)
