#pragma once

// The names of the temporary files that replace a settings file, on both builds:
// ".<name>.quillmere-" and six letters or digits, beside the file. The mark keeps a user's own
// ".<name>.backup" safe from the clean-up of leftovers that a killed write left behind.

#include <string>
#include <string_view>

namespace settings {

// The part of a temporary name before its six characters; ".quillmere-" alone when the name is
// too long to be carried within the longest name a folder takes.
std::string TemporaryStem(std::string_view name);

// True for a name made of stem and six letters or digits.
bool IsTemporaryName(std::string_view entryName, std::string_view stem);

}  // namespace settings
