#include "ui/win32/gbk_text.h"

#include "app/gb18030.h"

namespace ui::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the W functions take UTF-16");

std::wstring ToWide(std::string_view gbk) {
  const std::u16string utf16 = app::TextToUtf16(gbk);
  return std::wstring(utf16.begin(), utf16.end());
}

std::string ToGbk(std::wstring_view wide) {
  return app::TextFromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace ui::win32
