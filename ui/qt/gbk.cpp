#include "ui/qt/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace ui::qt {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// glibc knows Windows' code page 936 as "CP936" (0x80 is the euro sign there); plain "GBK" stands
// in where a C library lacks it.
iconv_t Open(bool toGbk) {
  iconv_t converter = toGbk ? iconv_open("CP936", "UTF-8") : iconv_open("UTF-8", "CP936");
  if (converter == kNoConverter) {
    converter = toGbk ? iconv_open("GBK", "UTF-8") : iconv_open("UTF-8", "GBK");
  }
  return converter;
}

// Converts input; a sequence that cannot be converted becomes replacement, and skip(rest) bytes of
// the input are passed over.
template <typename Skip>
std::string Convert(iconv_t converter, std::string_view input, std::string_view replacement,
                    Skip skip) {
  std::string output;
  if (converter == kNoConverter) return output;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::vector<char> buffer(input.size() * 4 + 16);
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  while (inLeft > 0) {
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    output.append(buffer.data(), buffer.size() - outLeft);
    if (result != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off by the end of the input.
    output.append(replacement);
    const std::size_t skipped = std::min(inLeft, skip(std::string_view(in, inLeft)));
    in += skipped;
    inLeft -= skipped;
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
  }
  return output;
}

std::size_t OneByte(std::string_view) { return 1; }

std::size_t Utf8SequenceLength(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest.front());
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

QString FromGbk(std::string_view bytes) {
  static const iconv_t converter = Open(false);
  const std::string utf8 = Convert(converter, bytes, "\xEF\xBF\xBD", OneByte);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToGbk(const QString& text) {
  static const iconv_t converter = Open(true);
  const QByteArray utf8 = text.toUtf8();
  return Convert(converter,
                 std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), "?",
                 Utf8SequenceLength);
}

QString DisplayText(std::string_view bytes) {
  QString text = FromGbk(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

}  // namespace ui::qt
