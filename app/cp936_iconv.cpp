// Code page 936 from the C library (glibc's CP936), as tables built on first use.

#include <iconv.h>

#include <array>
#include <cstring>
#include <vector>

#include "app/cp936.h"

namespace app::cp936 {

namespace {

struct Tables {
  std::vector<char32_t> decode = std::vector<char32_t>(0x10000, 0);            // by code
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);  // by character
};

const Tables& Built() {
  static const Tables tables = [] {
    Tables built;
    iconv_t converter = iconv_open("UTF-32LE", "CP936");
    if (converter == reinterpret_cast<iconv_t>(-1)) return built;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char out[8];
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 2;
        std::size_t outLeft = sizeof out;
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
        if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) ||
            outLeft != sizeof out - 4) {
          continue;
        }
        char32_t c = 0;
        std::memcpy(&c, out, 4);
        const unsigned code = lead << 8 | trail;
        built.decode[code] = c;
        if (c < 0x10000 && built.encode[c] == 0) built.encode[c] = static_cast<std::uint16_t>(code);
      }
    }
    iconv_close(converter);
    return built;
  }();
  return tables;
}

}  // namespace

char32_t DecodePair(std::uint8_t lead, std::uint8_t trail) {
  return Built().decode[static_cast<unsigned>(lead) << 8 | trail];
}

std::uint16_t EncodePair(char32_t c) { return c < 0x10000 ? Built().encode[c] : 0; }

}  // namespace app::cp936
