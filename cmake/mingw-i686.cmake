# Cross-building the 32-bit Windows program with Debian's mingw-w64 (i686). The POSIX thread
# model gives the standard library its std::mutex (GoogleTest needs it); it links statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QUILLMERE_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QUILLMERE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUILLMERE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUILLMERE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QUILLMERE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 7 API level; everything links statically so that no DLL beside the program is needed.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE WIN32_LEAN_AND_MEAN
                        NOMINMAX)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Quillmere.exe is one small static file that players download: optimise for size (the later -Os
# wins over the build type's -O3; nothing in the program is bound by CPU time). The prefix maps
# keep the source and build folders out of anything the compiler records (__FILE__, debug
# records), so that two builds in different folders give the same bytes; the build folder, often
# inside the source folder, comes last so that it wins. (C and C++ only: windres takes its own.)
set(QUILLMERE_COMPILER $<COMPILE_LANGUAGE:C,CXX>)
add_compile_options($<$<AND:${QUILLMERE_COMPILER},$<CONFIG:Release>>:-Os>
                    $<${QUILLMERE_COMPILER}:-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.>
                    $<${QUILLMERE_COMPILER}:-ffile-prefix-map=${CMAKE_BINARY_DIR}=build>)

