#pragma once

// The part of the POSIX header that the test sources use, for their Windows build: Winsock's
// inet_pton. Declared here rather than through <winsock2.h>, whose <windows.h> macros (FindWindow
// and the like) would rename the tests' own functions.

#include <cstdint>

#ifndef AF_INET
#define AF_INET 2
#endif

struct in_addr {
  std::uint32_t s_addr;
};

extern "C" __declspec(dllimport) int __stdcall inet_pton(int family, const char* text,
                                                         void* address);
