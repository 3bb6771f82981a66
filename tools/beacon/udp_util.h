// Small pieces shared by the beacon stand-in, the one-shot prober (tools/beacon) and the
// benchmarks' reference prober (bench): the program's probe, the monotonic clock in microseconds
// and strict parsing of numeric options.
#pragma once

#include <time.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

namespace udp_util {

// The 16-byte latency probe the program sends.
inline constexpr std::array<unsigned char, 16> kProbe = {
    0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00};

inline int64_t MonotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

// The whole of text as a number in [min, max]; out is left alone otherwise.
template <typename Int>
bool ParseNumber(std::string_view text, Int min, Int max, Int& out) {
  Int value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
    return false;
  }
  out = value;
  return true;
}

}  // namespace udp_util
