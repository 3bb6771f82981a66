#include "ui/qt/gbk.h"

#include "app/gb18030.h"

namespace ui::qt {

QString FromGbk(std::string_view bytes) {
  const std::u16string utf16 = app::TextToUtf16(bytes);
  return QString(reinterpret_cast<const QChar*>(utf16.data()),
                 static_cast<qsizetype>(utf16.size()));
}

std::string ToGbk(const QString& text) {
  return app::TextFromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                static_cast<std::size_t>(text.size())));
}

QString DisplayText(std::string_view bytes) {
  QString text = FromGbk(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

}  // namespace ui::qt
