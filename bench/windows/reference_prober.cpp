// reference-prober.exe: the true round trip of the latency probe as a Windows program sees it, for
// the benchmarks (run under the same Wine and in the same network namespace as Quillmere.exe).
// Sends the program's 16-byte probe from local port 3075 (by default) to a numeric IPv4 address,
// port 3075, and waits for the answer in a blocking receive before the next probe goes out.
//
// rtt_us is QueryPerformanceCounter read right before sendto and right after recvfrom returns,
// in microseconds. Nothing else runs in this process, so the receive returns as soon as the
// system wakes the thread: that wake-up is the least any Windows program pays.
// Output, one line each:  probe INDEX rtt_us R   or   probe INDEX lost
// Exit status: 0 when every probe was answered, 1 when some were lost or on a failure, 2 on bad
// usage. Host names are refused, so nothing is ever looked up.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "udp_util.h"

namespace {

using udp_util::kProbe;
using udp_util::ParseNumber;

constexpr std::string_view kUsage =
    "usage: reference-prober ADDRESS [--port N] [--source-port N] [--count N] [--interval-ms I]\n"
    "                        [--timeout-ms T]\n"
    "  Sends N probes (default 10) from local port N (default 3075; 0: any) to ADDRESS (numeric\n"
    "  IPv4) port 3075, one after the other: the next leaves I ms (default 200) after the answer\n"
    "  or after T ms (default 1000) without one.\n";

struct Options {
  std::string address;
  int port = 3075;
  int sourcePort = 3075;
  int count = 10;
  int intervalMs = 200;
  int timeoutMs = 1000;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (!name.starts_with("--")) {
      if (!options.address.empty()) return false;
      options.address = name;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string_view value = argv[++i];
    bool good = false;
    if (name == "--port") {
      good = ParseNumber(value, 1, 65535, options.port);
    } else if (name == "--source-port") {
      good = ParseNumber(value, 0, 65535, options.sourcePort);
    } else if (name == "--count") {
      good = ParseNumber(value, 1, 10000, options.count);
    } else if (name == "--interval-ms") {
      good = ParseNumber(value, 0, 60'000, options.intervalMs);
    } else if (name == "--timeout-ms") {
      good = ParseNumber(value, 1, 60'000, options.timeoutMs);
    }
    if (!good) return false;
  }
  return !options.address.empty();
}

class Clock {
 public:
  Clock() { QueryPerformanceFrequency(&frequency_); }
  std::int64_t Ticks() const {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
  }
  double Micros(std::int64_t ticks) const {
    return static_cast<double>(ticks) * 1e6 / static_cast<double>(frequency_.QuadPart);
  }
  std::int64_t TicksOfMs(int ms) const { return frequency_.QuadPart * ms / 1000; }

 private:
  LARGE_INTEGER frequency_ = {};
};

// Empties the socket of answers that came too late for their probe.
void DrainLateAnswers(SOCKET handle) {
  u_long nonBlocking = 1;
  ioctlsocket(handle, FIONBIO, &nonBlocking);
  char buffer[2048];
  for (int i = 0; i < 1000 && recv(handle, buffer, sizeof(buffer), 0) >= 0; ++i) {
  }
  nonBlocking = 0;
  ioctlsocket(handle, FIONBIO, &nonBlocking);
}

// Waits in a blocking receive for a non-empty datagram until the deadline; returns the counter
// reading right after it arrived, or 0 when none came.
std::int64_t Receive(SOCKET handle, const Clock& clock, std::int64_t deadlineTicks, int timeoutMs) {
  char buffer[2048];
  for (int attempts = 0; attempts < 1000; ++attempts) {
    const std::int64_t left = deadlineTicks - clock.Ticks();
    if (left <= 0) return 0;
    const int leftMs = static_cast<int>(clock.Micros(left) / 1000) + 1;
    const DWORD wait = static_cast<DWORD>(leftMs < timeoutMs ? leftMs : timeoutMs);
    setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof(wait));
    const int received = recv(handle, buffer, sizeof(buffer), 0);
    const std::int64_t now = clock.Ticks();
    if (received > 0) return now;
    // An ICMP error for an earlier probe, a timeout: look again until the deadline.
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    std::fputs("reference-prober: no Winsock\n", stderr);
    return 1;
  }
  sockaddr_in remote = {};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<u_short>(options.port));
  if (inet_pton(AF_INET, options.address.c_str(), &remote.sin_addr) != 1) {
    std::fprintf(stderr, "reference-prober: %s is not a numeric IPv4 address\n",
                 options.address.c_str());
    return 2;
  }
  const SOCKET handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<u_short>(options.sourcePort));
  if (handle == INVALID_SOCKET ||
      bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
    std::fprintf(stderr, "reference-prober: cannot bind port %d: error %d\n", options.sourcePort,
                 WSAGetLastError());
    return 1;
  }
  const Clock clock;
  int lost = 0;
  for (int index = 1; index <= options.count; ++index) {
    DrainLateAnswers(handle);
    const std::int64_t sent = clock.Ticks();
    const int length = sendto(handle, reinterpret_cast<const char*>(kProbe.data()), kProbe.size(),
                              0, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote));
    if (length != static_cast<int>(kProbe.size())) {
      std::fprintf(stderr, "reference-prober: sendto: error %d\n", WSAGetLastError());
      closesocket(handle);
      return 1;
    }
    const std::int64_t arrived =
        Receive(handle, clock, sent + clock.TicksOfMs(options.timeoutMs), options.timeoutMs);
    if (arrived != 0) {
      std::printf("probe %d rtt_us %.1f\n", index, clock.Micros(arrived - sent));
    } else {
      ++lost;
      std::printf("probe %d lost\n", index);
    }
    std::fflush(stdout);
    if (index < options.count && options.intervalMs > 0)
      Sleep(static_cast<DWORD>(options.intervalMs));
  }
  closesocket(handle);
  WSACleanup();
  return lost == 0 ? 0 : 1;
}
