#pragma once

// Where a test program finds the data it reads: beside itself, where the build puts it and where
// the Windows self-test bundle carries it, never in a source tree.

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tests {

// The folder of the running test program.
inline std::filesystem::path ProgramFolder() {
#ifdef _WIN32
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
#else
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
#endif
  return std::filesystem::path(path).parent_path();
}

// The settings files before and after the lock (tests/golden/ini in the source).
inline std::filesystem::path GoldenIniFolder() { return ProgramFolder() / "golden" / "ini"; }

}  // namespace tests
