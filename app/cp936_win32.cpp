// Code page 936 from Windows itself, which every Windows carries whatever its ANSI code page.

#include <windows.h>

#include "app/cp936.h"

namespace app::cp936 {

namespace {
constexpr UINT kCodePage = 936;
}  // namespace

char32_t DecodePair(std::uint8_t lead, std::uint8_t trail) {
  const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  wchar_t wide[2] = {};
  const int count = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, 2, wide, 2);
  return count == 1 ? static_cast<char32_t>(wide[0]) : 0;
}

std::uint16_t EncodePair(char32_t c) {
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  const wchar_t wide = static_cast<wchar_t>(c);
  char bytes[2] = {};
  BOOL usedDefault = FALSE;
  const int count = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, 2,
                                        nullptr, &usedDefault);
  if (count != 2 || usedDefault) return 0;
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[0]) << 8 |
                                    static_cast<std::uint8_t>(bytes[1]));
}

}  // namespace app::cp936
