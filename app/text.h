#pragma once

// Texts are std::string values holding GBK bytes (code page 936). Lengths and positions count
// bytes; an absent text and an empty text are the same value.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace app {

using Text = std::string;

// True for a byte that starts a double-byte GBK character; the byte after it belongs to it.
constexpr bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// One new text of exactly the summed length of the pieces.
Text Join(std::initializer_list<std::string_view> pieces);

// Byte-wise comparison as unsigned values: -1, 0 or 1. A text that ends first is the smaller.
int CompareText(std::string_view a, std::string_view b);

// Upper-cases the ASCII letters only; the second byte of a double-byte character is never touched.
Text UpperAscii(std::string_view text);

// Signed decimal.
Text IntegerToText(std::int64_t value);

// At most 13 significant digits in the shortest form: 47 for 47.0, 46.5, -3 for -3.0.
Text RealToText(double value);

// A growable array of texts indexed from 1. Every access is checked against the bounds first: an
// index below 1 ends the program with code 4, one above the count with code 1.
class TextArray {
 public:
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  void Append(std::string_view text) { items_.emplace_back(text); }

  const Text& At(std::int32_t index) const;
  Text& At(std::int32_t index);

  // Access by a constant index, which cannot be below 1: only the count is tested.
  template <std::int32_t kIndex>
  const Text& AtConstant() const {
    static_assert(kIndex >= 1, "array indices count from 1");
    CheckUpperBound(kIndex);
    return items_[kIndex - 1];
  }

 private:
  void CheckIndex(std::int32_t index) const;
  void CheckUpperBound(std::int32_t index) const;

  std::vector<Text> items_;
};

// Cuts text at every occurrence of separator. A piece is emitted before each separator, empty
// pieces included; the rest after the last separator only when it is not empty. An empty text
// gives no pieces. No match starts at the second byte of a double-byte character.
TextArray SplitText(std::string_view text, std::string_view separator);

// A counted byte buffer. An empty one holds no bytes.
class ByteString {
 public:
  ByteString() = default;
  explicit ByteString(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  std::size_t Size() const { return bytes_.size(); }
  bool Empty() const { return bytes_.empty(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  void Append(std::uint8_t byte) { bytes_.push_back(byte); }

  // Joins the pieces, skipping empty ones; empty when the summed length is 0.
  static ByteString Join(std::initializer_list<const ByteString*> pieces);

  friend bool operator==(const ByteString&, const ByteString&) = default;

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace app
