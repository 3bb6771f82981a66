// SplitText on any text and separator.
//
// Input: one byte whose value modulo 5 is the separator's length (0 to 4), the separator, then the
// text. Properties:
// - the pieces joined with the separator give back the text, minus at most one trailing separator
//   (and a text that keeps its last separator never ends in an empty piece: the empty rest after a
//   last separator is not emitted); an empty text gives no pieces;
// - no piece holds the separator at one of its character boundaries (GBK: a lead byte 0x81-0xFE
//   takes the next byte with it);
// - for a separator made of whole characters, every cut lies on a character boundary of the text:
//   no match ever starts at a trail byte such as 0x5C "\" or 0x7C "|".

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

std::size_t CharacterLength(std::string_view text, std::size_t at) {
  return app::IsGbkLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1;
}

// Which offsets of text (0 to its length) start a character, walking from its first byte.
std::vector<bool> CharacterBoundaries(std::string_view text) {
  std::vector<bool> boundary(text.size() + 1, false);
  std::size_t at = 0;
  while (at < text.size()) {
    boundary[at] = true;
    at += CharacterLength(text, at);
  }
  if (at == text.size()) boundary[at] = true;
  return boundary;
}

// True when the separator does not end inside a double-byte character.
bool WholeCharacters(std::string_view separator) {
  return CharacterBoundaries(separator)[separator.size()];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallAbortingToolkit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t separatorLength = std::min<std::size_t>(data[0] % 5, size - 1);
  const std::string_view separator = input.substr(1, separatorLength);
  const std::string_view text = input.substr(1 + separatorLength);

  const app::TextArray pieces = app::SplitText(text, separator);
  const std::int32_t count = pieces.Count();
  FUZZ_CHECK(text.empty() == (count == 0));

  std::string joined;
  for (std::int32_t i = 1; i <= count; ++i) {
    if (i > 1) joined.append(separator);
    joined.append(pieces.At(i));
  }
  const bool keptTrailingSeparator = joined != text;
  if (keptTrailingSeparator) {
    FUZZ_CHECK(!separator.empty() && joined + std::string(separator) == text);
  } else if (count > 0) {
    FUZZ_CHECK(!pieces.At(count).empty());
  }

  if (separator.empty()) return 0;
  for (std::int32_t i = 1; i <= count; ++i) {
    const std::string_view piece = pieces.At(i);
    for (std::size_t at = 0; at < piece.size(); at += CharacterLength(piece, at)) {
      FUZZ_CHECK(piece.compare(at, separator.size(), separator) != 0);
    }
  }

  if (!WholeCharacters(separator)) return 0;
  const std::vector<bool> boundary = CharacterBoundaries(text);
  const std::int32_t cuts = keptTrailingSeparator ? count : count - 1;
  std::size_t at = 0;
  for (std::int32_t i = 1; i <= cuts; ++i) {
    at += pieces.At(i).size();
    FUZZ_CHECK(boundary[at]);
    at += separator.size();
  }
  return 0;
}
