#pragma once

#include <cstdint>
#include <string_view>

namespace app {

// Ends the program after a broken invariant or exhausted memory: shows a box titled "错误" with the
// error icon, naming the code (unless it is 0) and what went wrong; once the user has dismissed it,
// discards the exit steps without running them, lets the toolkit release what it holds and ends
// the process with exit status -1.
[[noreturn]] void FatalError(std::int32_t code, std::string_view message);

}  // namespace app
