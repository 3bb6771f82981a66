#include "settings/temporary_name.h"

namespace settings {

namespace {
constexpr std::string_view kMark = ".quillmere-";
constexpr std::size_t kLongestName = 255;  // bytes on Linux; UTF-16 units, never more, on Windows
constexpr std::size_t kRandomCharacters = 6;
}  // namespace

std::string TemporaryStem(std::string_view name) {
  if (1 + name.size() + kMark.size() + kRandomCharacters > kLongestName) return std::string(kMark);
  std::string stem = ".";
  stem.append(name).append(kMark);
  return stem;
}

bool IsTemporaryName(std::string_view entryName, std::string_view stem) {
  if (entryName.size() != stem.size() + kRandomCharacters || !entryName.starts_with(stem)) {
    return false;
  }
  for (const char c : entryName.substr(stem.size())) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace settings
