#include "settings/ini_file.h"

#include <cstddef>
#include <vector>

#include "app/gb18030.h"
#include "app/text.h"

namespace settings {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One line of the file: [begin, end) is its text, [end, next) its line break (empty for a last
// line without one). Offsets count from the start of the whole content.
struct Line {
  std::size_t begin;
  std::size_t end;
  std::size_t next;
};

std::string_view TextOf(std::string_view content, const Line& line) {
  return content.substr(line.begin, line.end - line.begin);
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\t' || byte == '\v' || byte == '\f'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// Position of the first occurrence of what in text that starts at a character's first byte: the
// second byte of a double-byte character (which may be 0x5D "]" or a letter) never starts one.
std::size_t FindInGbk(std::string_view text, std::string_view what) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, what.size(), what) == 0) return i;
    if (app::IsGbkLeadByte(static_cast<unsigned char>(text[i]))) ++i;
  }
  return text.npos;
}

std::size_t FindClosingBracket(std::string_view text) { return FindInGbk(text, "]"); }

// ASCII case-insensitive equality; bytes of double-byte characters compare exactly.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && app::UpperAscii(a) == app::UpperAscii(b);
}

// The lines of content from offset start on. A line break at the very end opens no further line.
std::vector<Line> SplitLines(std::string_view content, std::size_t start) {
  std::vector<Line> lines;
  std::size_t begin = start;
  while (begin < content.size()) {
    std::size_t end = content.find_first_of("\r\n", begin);
    if (end == content.npos) {
      lines.push_back({begin, content.size(), content.size()});
      break;
    }
    std::size_t next = end + 1;
    if (content[end] == '\r' && next < content.size() && content[next] == '\n') ++next;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}

// The form of the file's first line break; CR LF for a file without any.
std::string_view LineBreakStyle(std::string_view content) {
  const std::size_t at = content.find_first_of("\r\n");
  if (at == content.npos) return "\r\n";
  if (content[at] == '\n') return "\n";
  return at + 1 < content.size() && content[at + 1] == '\n' ? std::string_view("\r\n")
                                                            : std::string_view("\r");
}

enum class LineKind { kBlank, kComment, kSection, kKey };

struct ParsedLine {
  LineKind kind;
  std::string_view name;  // the section's name or the key, trimmed
};

ParsedLine ParseLine(std::string_view text) {
  const std::string_view trimmed = Trim(text);
  if (trimmed.empty()) return {LineKind::kBlank, {}};
  if (trimmed.front() == ';' || trimmed.front() == '#') return {LineKind::kComment, {}};
  if (trimmed.front() == '[') {
    const std::string_view inside = trimmed.substr(1);
    const std::size_t close = FindClosingBracket(inside);
    if (close != inside.npos) return {LineKind::kSection, Trim(inside.substr(0, close))};
    // Without "]" the line is no header; like Windows, it reads as a key line.
  }
  return {LineKind::kKey, Trim(trimmed.substr(0, trimmed.find('=')))};
}

bool CanWrite(std::string_view section, std::string_view key) {
  if (HasLineBreak(section) || HasLineBreak(key)) return false;
  if (FindClosingBracket(section) != section.npos) return false;
  const std::string_view keyName = Trim(key);
  if (keyName.empty() || key.find('=') != key.npos) return false;
  // A key that would read back as a header or a comment.
  return keyName.front() != '[' && keyName.front() != ';' && keyName.front() != '#';
}

// The lines of the first section of that name: its header's index and the index after its last
// line; both lines.size() when there is none.
struct Section {
  std::size_t header;
  std::size_t end;
};

Section FindSection(std::string_view content, const std::vector<Line>& lines,
                    std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ParsedLine parsed = ParseLine(TextOf(content, lines[i]));
    if (parsed.kind != LineKind::kSection || !SameName(parsed.name, name)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() &&
           ParseLine(TextOf(content, lines[end])).kind != LineKind::kSection) {
      ++end;
    }
    return {i, end};
  }
  return {lines.size(), lines.size()};
}

// True when text holds marker, ASCII letters in either case. In a UTF-8 file (one with its byte
// order mark) every byte is looked at, since ASCII never occurs inside a UTF-8 character; elsewhere
// the second byte of a double-byte character never starts the marker, nor is folded.
bool MentionsMarker(std::string_view text, std::string_view marker, bool utf8) {
  if (!utf8) return FindInGbk(app::UpperAscii(text), app::UpperAscii(marker)) != text.npos;
  const auto upper = [](char byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
  };
  for (std::size_t i = 0; i + marker.size() <= text.size(); ++i) {
    std::size_t same = 0;
    while (same < marker.size() && upper(text[i + same]) == upper(marker[same])) ++same;
    if (same == marker.size()) return true;
  }
  return false;
}

// The value that the section's own lines, comments included, ask for.
std::string_view ChooseValue(std::string_view content, const std::vector<Line>& lines,
                             Section section, const IniValue& value) {
  if (value.marker.empty() || section.header == lines.size()) return value.value;
  const bool utf8 = content.starts_with(kUtf8Bom);
  for (std::size_t i = section.header + 1; i < section.end; ++i) {
    if (MentionsMarker(TextOf(content, lines[i]), value.marker, utf8)) return value.markedValue;
  }
  return value.value;
}

std::optional<std::string> SetInText(std::string_view content, std::string_view section,
                                     std::string_view key, const IniValue& choice) {
  const std::string_view keyName = Trim(key);
  const std::string_view eol = LineBreakStyle(content);
  const std::size_t bodyStart = content.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
  const std::vector<Line> lines = SplitLines(content, bodyStart);
  const Section found = FindSection(content, lines, Trim(section));
  const std::string_view value = ChooseValue(content, lines, found, choice);
  if (HasLineBreak(value)) return std::nullopt;

  std::string updated;
  if (found.header == lines.size()) {
    updated.append(content);
    if (!lines.empty() && lines.back().next == lines.back().end) updated.append(eol);
    updated.append("[").append(section).append("]").append(eol);
    updated.append(key).append("=").append(value).append(eol);
    return updated;
  }

  const Line* insertAfter = &lines[found.header];  // the header or the section's last key line
  for (std::size_t i = found.header + 1; i < found.end; ++i) {
    const Line& line = lines[i];
    const ParsedLine parsed = ParseLine(TextOf(content, line));
    if (parsed.kind != LineKind::kKey) continue;
    if (SameName(parsed.name, keyName)) {
      updated.append(content.substr(0, line.begin));
      updated.append(parsed.name).append("=").append(value);
      updated.append(content.substr(line.end));
      return updated;
    }
    insertAfter = &line;
  }

  // The new line takes the break of the line it follows, so that a lone CR can never meet the LF
  // of the next line and swallow it.
  const std::string_view ownBreak =
      content.substr(insertAfter->end, insertAfter->next - insertAfter->end);
  updated.append(content.substr(0, insertAfter->next));
  if (ownBreak.empty()) updated.append(eol);  // the last line had none
  updated.append(key).append("=").append(value).append(ownBreak.empty() ? eol : ownBreak);
  updated.append(content.substr(insertAfter->next));
  return updated;
}

// A UTF-16 file (little- or big-endian by its byte order mark) is updated in its own encoding: its
// text goes through the program's codec, which is lossless both ways, so every other line keeps
// its bytes.
std::optional<std::string> SetInUtf16(std::string_view content, bool bigEndian,
                                      std::string_view section, std::string_view key,
                                      const IniValue& value) {
  const std::string_view body = content.substr(2);
  if (body.size() % 2 != 0) return std::nullopt;  // not UTF-16 after all
  std::u16string units(body.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(body[2 * i]);
    const auto second = static_cast<unsigned char>(body[2 * i + 1]);
    units[i] = static_cast<char16_t>(bigEndian ? first << 8 | second : second << 8 | first);
  }
  const std::optional<std::string> updated =
      SetInText(app::TextFromUtf16(units), section, key, value);
  if (!updated) return std::nullopt;
  std::string result(content.substr(0, 2));
  for (const char16_t unit : app::TextToUtf16(*updated)) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    result.push_back(bigEndian ? high : low);
    result.push_back(bigEndian ? low : high);
  }
  return result;
}

}  // namespace

std::optional<std::string> SetIniValue(std::string_view content, std::string_view section,
                                       std::string_view key, const IniValue& value) {
  if (!CanWrite(section, key)) return std::nullopt;
  if (content.starts_with("\xFF\xFE")) return SetInUtf16(content, false, section, key, value);
  if (content.starts_with("\xFE\xFF")) return SetInUtf16(content, true, section, key, value);
  return SetInText(content, section, key, value);
}

}  // namespace settings
