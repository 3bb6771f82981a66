#include "app/text.h"

#include <cstdio>

#include "app/fatal.h"
#include "app/texts.h"

namespace app {

Text Join(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  Text joined;
  joined.reserve(total);
  for (std::string_view piece : pieces) joined.append(piece);
  return joined;
}

int CompareText(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Text UpperAscii(std::string_view text) {
  Text upper(text);
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const auto byte = static_cast<unsigned char>(upper[i]);
    if (IsGbkLeadByte(byte)) {
      ++i;  // the trail byte may look like a letter; it is not one
    } else if (byte >= 'a' && byte <= 'z') {
      upper[i] = static_cast<char>(byte - 'a' + 'A');
    }
  }
  return upper;
}

Text IntegerToText(std::int64_t value) { return std::to_string(value); }

Text RealToText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.13g", value);
  Text text(buffer);
  return text == "-0" ? Text("0") : text;
}

void TextArray::CheckIndex(std::int32_t index) const {
  if (index < 1) FatalError(4, texts::kFatalIndexOutOfRange);
  CheckUpperBound(index);
}

void TextArray::CheckUpperBound(std::int32_t index) const {
  if (index > Count()) FatalError(1, texts::kFatalIndexOutOfRange);
}

const Text& TextArray::At(std::int32_t index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index - 1)];
}

Text& TextArray::At(std::int32_t index) {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index - 1)];
}

TextArray SplitText(std::string_view text, std::string_view separator) {
  TextArray pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.Append(text);
    return pieces;
  }
  std::size_t pieceStart = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.compare(i, separator.size(), separator) == 0) {
      pieces.Append(text.substr(pieceStart, i - pieceStart));
      i += separator.size();
      pieceStart = i;
    } else {
      i += IsGbkLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    }
  }
  if (pieceStart < text.size()) pieces.Append(text.substr(pieceStart));
  return pieces;
}

ByteString ByteString::Join(std::initializer_list<const ByteString*> pieces) {
  std::vector<std::uint8_t> joined;
  for (const ByteString* piece : pieces) {
    joined.insert(joined.end(), piece->bytes_.begin(), piece->bytes_.end());
  }
  return ByteString(std::move(joined));
}

}  // namespace app
