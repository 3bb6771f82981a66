// The INI update behind WriteIniValue: setting DataCenterHint in ONLINE in any file.
//
// Input: one byte whose value modulo 32 is the value's length, the value (line breaks dropped),
// then the file's content. The result is read back with a small reader of its own, so the check
// never shares code with the writer. Properties:
// - the update succeeds, and afterwards the first section ONLINE holds DataCenterHint (its first
//   line there reads exactly the value, or "playfab/" and the value when a line of that section
//   held "playfab/" in any ASCII case, not starting at the second byte of a double-byte
//   character; a file with a UTF-8 BOM is UTF-8, where any byte may start it), and the key appears
//   there once more only if it already did before: the update never adds a second key line;
// - every other line is byte-identical, line break included: the lines after the update are the
//   lines before with the key's line replaced, or with the key's line inserted, or with "[ONLINE]"
//   and the key's line appended; only a last line without a line break may gain one, and only when
//   a line is added after it; added lines end in a line break; a UTF-8 BOM stays;
// - a UTF-16 file (by its byte order mark) keeps its mark and byte order, and its text, read
// through
//   the program's codec, has all the properties above (an odd number of bytes is refused);
// - a second update with the same value changes nothing (when the value itself holds no
//   "playfab/", as no code of the region table does);
// - nothing crashes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gb18030.h"
#include "settings/ini_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::string_view kSection = "ONLINE";
constexpr std::string_view kKey = "DataCenterHint";
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kMarker = "playfab/";

struct Line {
  std::string_view text;
  std::string_view lineBreak;  // CR LF, LF, CR, or empty for a last line without one

  bool operator==(const Line&) const = default;
};

std::vector<Line> ReadLines(std::string_view content) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < content.size()) {
    std::size_t end = begin;
    while (end < content.size() && content[end] != '\r' && content[end] != '\n') ++end;
    std::size_t next = end;
    if (next < content.size()) {
      next += content.compare(next, 2, "\r\n") == 0 ? 2 : 1;
    }
    lines.push_back({content.substr(begin, end - begin), content.substr(end, next - end)});
    begin = next;
  }
  return lines;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The name of a section header line ("[" first, up to the first "]" that is not the second byte of
// a double-byte character), or nothing for any other line.
std::optional<std::string_view> HeaderName(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  for (std::size_t i = 1; i < trimmed.size(); ++i) {
    const auto byte = static_cast<unsigned char>(trimmed[i]);
    if (byte >= 0x81 && byte <= 0xFE) {
      ++i;
    } else if (byte == ']') {
      return Trim(trimmed.substr(1, i - 1));
    }
  }
  return std::nullopt;
}

// True when text holds kMarker in any ASCII case, starting at a character's first byte: in GBK a
// lead byte takes the next one with it, in UTF-8 no byte of a longer character is ASCII.
bool Mentions(std::string_view text, bool utf8 = false) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (SameIgnoringAsciiCase(text.substr(i, kMarker.size()), kMarker)) return true;
    if (!utf8 && static_cast<unsigned char>(text[i]) >= 0x81 &&
        static_cast<unsigned char>(text[i]) <= 0xFE) {
      ++i;
    }
  }
  return false;
}

// Where the first section ONLINE is, which of its lines set DataCenterHint, and whether any of
// its lines mentions kMarker.
struct Reading {
  std::optional<std::size_t> header;
  std::vector<std::size_t> keyLines;
  bool marked = false;
};

Reading Read(const std::vector<Line>& lines, bool utf8) {
  Reading reading;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto name = HeaderName(lines[i].text)) {
      if (reading.header) break;
      if (SameIgnoringAsciiCase(*name, kSection)) reading.header = i;
      continue;
    }
    if (!reading.header) continue;
    reading.marked = reading.marked || Mentions(lines[i].text, utf8);
    const std::string_view trimmed = Trim(lines[i].text);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') continue;
    if (SameIgnoringAsciiCase(Trim(trimmed.substr(0, trimmed.find('='))), kKey)) {
      reading.keyLines.push_back(i);
    }
  }
  return reading;
}

// The raw text after the first "=" of a key line.
std::string_view ValueOf(std::string_view line) {
  const std::size_t equals = line.find('=');
  return equals == line.npos ? std::string_view() : line.substr(equals + 1);
}

void CheckLines(std::string_view content, std::string_view updated, std::string_view value,
                std::string_view markedValue) {
  const bool bom = content.starts_with(kBom);
  FUZZ_CHECK(updated.starts_with(kBom) == bom);
  const std::vector<Line> before = ReadLines(content.substr(bom ? kBom.size() : 0));
  const std::vector<Line> after = ReadLines(updated.substr(bom ? kBom.size() : 0));
  const Reading was = Read(before, bom);
  const Reading now = Read(after, bom);

  FUZZ_CHECK(now.header.has_value() && !now.keyLines.empty());
  FUZZ_CHECK(now.keyLines.size() == std::max<std::size_t>(1, was.keyLines.size()));
  const std::size_t keyLine = now.keyLines.front();
  FUZZ_CHECK(ValueOf(after[keyLine].text) == (was.marked ? markedValue : value));

  FUZZ_CHECK(after.size() >= before.size() && after.size() <= before.size() + 2);
  const std::size_t added = after.size() - before.size();
  if (added == 0) {
    // The key's line was replaced in place, keeping its line break.
    FUZZ_CHECK(!was.keyLines.empty() && was.keyLines.front() == keyLine);
    FUZZ_CHECK(after[keyLine].lineBreak == before[keyLine].lineBreak);
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i != keyLine) FUZZ_CHECK(after[i] == before[i]);
    }
    return;
  }

  // Lines were added: the key's line, after the "[ONLINE]" appended at the end when there was none.
  FUZZ_CHECK(was.keyLines.empty());
  std::size_t firstAdded = keyLine;
  if (added == 2) {
    FUZZ_CHECK(!was.header.has_value());
    FUZZ_CHECK(keyLine == after.size() - 1 && now.header == keyLine - 1);
    FUZZ_CHECK(after[keyLine - 1].text == "[ONLINE]");
    firstAdded = keyLine - 1;
  } else {
    FUZZ_CHECK(was.header.has_value() && now.header == was.header);
  }
  for (std::size_t i = firstAdded; i <= keyLine; ++i) FUZZ_CHECK(!after[i].lineBreak.empty());

  std::vector<Line> kept(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(firstAdded));
  kept.insert(kept.end(), after.begin() + static_cast<std::ptrdiff_t>(keyLine) + 1, after.end());
  FUZZ_CHECK(kept.size() == before.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const bool lastGainedBreak = i + 1 == before.size() && i < firstAdded &&
                                 before[i].lineBreak.empty() && !kept[i].lineBreak.empty();
    if (!lastGainedBreak) FUZZ_CHECK(kept[i] == before[i]);
    if (lastGainedBreak) FUZZ_CHECK(kept[i].text == before[i].text);
  }
}

// The UTF-16 code units of bytes in the given byte order.
std::u16string Units(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first));
  }
  return units;
}

// Through the program's codec, as a UTF-16 file holds it: bytes that are no character become
// U+FFFD.
std::string AsInUtf16(std::string_view text) { return app::TextFromUtf16(app::TextToUtf16(text)); }

void CheckUpdate(std::string_view content, const settings::IniValue& value) {
  const std::optional<std::string> updated = settings::SetIniValue(content, kSection, kKey, value);
  const bool bigEndian = content.starts_with("\xFE\xFF");
  if (!bigEndian && !content.starts_with("\xFF\xFE")) {
    FUZZ_CHECK(updated.has_value());
    CheckLines(content, *updated, value.value, value.markedValue);
    return;
  }
  FUZZ_CHECK(updated.has_value() == (content.size() % 2 == 0));
  if (!updated) return;
  FUZZ_CHECK(updated->size() % 2 == 0 && updated->compare(0, 2, content.substr(0, 2)) == 0);
  CheckLines(app::TextFromUtf16(Units(content.substr(2), bigEndian)),
             app::TextFromUtf16(Units(std::string_view(*updated).substr(2), bigEndian)),
             AsInUtf16(value.value), AsInUtf16(value.markedValue));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InstallAbortingToolkit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t valueLength = std::min<std::size_t>(data[0] % 32, size - 1);
  std::string value;
  for (char c : input.substr(1, valueLength)) {
    if (c != '\r' && c != '\n') value += c;
  }
  const std::string_view content = input.substr(1 + valueLength);
  const settings::IniValue choice(value, std::string(kMarker), std::string(kMarker) + value);

  CheckUpdate(content, choice);

  const std::optional<std::string> once = settings::SetIniValue(content, kSection, kKey, choice);
  if (!once) return 0;  // an odd UTF-16 file, refused whole as CheckUpdate saw
  // A value that mentions the marker itself turns into the marked one at the second update. Read as
  // UTF-8 it mentions it wherever it does as GBK, and more: that covers files of either kind.
  if (Mentions(value, true) || Mentions(AsInUtf16(value), true)) return 0;
  const std::optional<std::string> twice = settings::SetIniValue(*once, kSection, kKey, choice);
  FUZZ_CHECK(twice.has_value() && *twice == *once);
  return 0;
}
