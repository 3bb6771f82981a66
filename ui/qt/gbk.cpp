#include "ui/qt/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace ui::qt {
namespace {

// glibc knows Windows' code page 936 as "CP936" (0x80 is the euro sign there); plain "GBK" is the
// fallback for a C library without it.
iconv_t OpenConverter(const char* to, const char* from936) {
  iconv_t converter = iconv_open(to, from936);
  if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open(to, "GBK");
  return converter;
}

// Runs the converter over input; on a sequence it cannot convert it emits replacement and skips
// skip(input) bytes.
template <typename Skip>
std::string Convert(iconv_t converter, std::string_view input, std::string_view replacement,
                    Skip skip) {
  std::string output;
  if (converter == reinterpret_cast<iconv_t>(-1)) return output;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> buffer(input.size() * 4 + 16);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  while (inLeft > 0) {
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    output.append(buffer.data(), buffer.size() - outLeft);
    if (result != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a lead byte at the very end.
    output.append(replacement);
    const std::size_t skipped = std::min(inLeft, skip(std::string_view(in, inLeft)));
    in += skipped;
    inLeft -= skipped;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  return output;
}

std::size_t Utf8SequenceLength(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest.front());
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  return std::min(length, rest.size());
}

}  // namespace

QString FromGbk(std::string_view bytes) {
  static const iconv_t converter = OpenConverter("UTF-8", "CP936");
  const std::string utf8 =
      Convert(converter, bytes, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; });
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToGbk(const QString& text) {
  static const iconv_t converter = [] {
    iconv_t converter = iconv_open("CP936", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("GBK", "UTF-8");
    return converter;
  }();
  const QByteArray utf8 = text.toUtf8();
  return Convert(converter, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                 "?", Utf8SequenceLength);
}

QString DisplayText(std::string_view bytes) {
  QString text = FromGbk(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

}  // namespace ui::qt
