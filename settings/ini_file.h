#pragma once

// The byte-exact INI update behind WriteIniValue in both builds: a pure function from the old
// content of a file to its new content, with the matching rules of the Windows profile functions.

#include <optional>
#include <string>
#include <string_view>

#include "settings/ini_value.h"

namespace settings {

// Returns content with key set to value in section, or nothing when the request cannot be written
// as one line (an empty key, a key with "=", a line break in section, key or the value written).
//
// The value written is value.markedValue when a line of the first matching section after its
// header, comment lines included, contains value.marker ignoring ASCII case (never starting at the
// second byte of a double-byte GBK character); value.value otherwise, and always when the marker is
// empty or the section is missing. The choice is made from content itself, so it is the very
// content being replaced that decides.
//
// A file that starts with a UTF-16 byte order mark (FF FE or FE FF) is updated in UTF-16 of the
// same byte order, as the rules below say of its text; one with an odd number of bytes after the
// mark is refused.
//
// Lines end in CR LF, LF or a lone CR. A section header is a line whose first non-blank byte is
// "[", up to the first "]" (a GBK trail byte is never taken for "]"); the name between them,
// trimmed of blanks, is compared with section ignoring ASCII case (bytes of double-byte GBK
// characters are never folded). A key line is a line in a section that is neither blank nor a
// comment (first non-blank byte ";" or "#"); its key is the part before the first "=" (the whole
// line when there is none), trimmed, compared with key ignoring ASCII case.
//
// - Key present in the first matching section: its first line becomes the file's own spelling of
//   the key, "=" and value, with the line's own ending.
// - Key missing: a line key=value is inserted after the section's last key line (after the header
//   when it has none), so blank lines and comments that lead to the next section stay before it.
// - Section missing: "[section]" and key=value are appended as two lines.
// An inserted key line ends in the break of the line it follows; other new lines end in the file's
// line break (the form of its first one; CR LF when it has none). A last line without a line break
// gets one only when a line is added after it. Every other byte,
// a UTF-8 byte order mark included, stays as it was.
std::optional<std::string> SetIniValue(std::string_view content, std::string_view section,
                                       std::string_view key, const IniValue& value);

}  // namespace settings
