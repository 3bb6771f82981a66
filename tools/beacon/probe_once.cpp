// quill-probe-once: sends the latency probe to a host as Quillmere does (from local port 3075 to
// port 3075) and prints every datagram that comes back within a bounded wait. Used by the tests
// of the beacon and the network-namespace harness.
//
// Output, one line each:
//   resolved ADDRESS
//   sent INDEX MICROSECONDS            (time since the first send)
//   answer MICROSECONDS FROM LENGTH HEX
// Exit status: 0 when every probe left, 1 on a failure, 2 on bad usage.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "udp_util.h"

namespace {

using udp_util::kProbe;
using udp_util::MonotonicUs;
using udp_util::ParseNumber;

constexpr std::string_view kUsage =
    "usage: quill-probe-once HOST [--port N] [--source-port N] [--count N] [--interval-ms I]\n"
    "                        [--wait-ms W]\n"
    "  Sends N probes (default 1) I ms apart from local port 3075 (0: any) to HOST port 3075,\n"
    "  then listens W ms (default 2000) after the last one.\n"
    "  A host name is resolved only inside the test network namespace (QM_TEST_NETNS set).\n";

struct Options {
  std::string host;
  uint16_t port = 3075;
  uint16_t source_port = 3075;
  int count = 1;
  int interval_ms = 0;
  int wait_ms = 2000;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (!name.starts_with("--")) {
      if (!options.host.empty()) return false;
      options.host = name;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string_view value = argv[++i];
    bool good = false;
    if (name == "--port") {
      good = ParseNumber<uint16_t>(value, 1, 65535, options.port);
    } else if (name == "--source-port") {
      good = ParseNumber<uint16_t>(value, 0, 65535, options.source_port);
    } else if (name == "--count") {
      good = ParseNumber(value, 1, 100, options.count);
    } else if (name == "--interval-ms") {
      good = ParseNumber(value, 0, 10'000, options.interval_ms);
    } else if (name == "--wait-ms") {
      good = ParseNumber(value, 0, 60'000, options.wait_ms);
    }
    if (!good) return false;
  }
  return !options.host.empty();
}

// The first IPv4 address of the host, as the program takes it. Host names are only looked up
// inside the test's network namespace, whose hosts file and empty resolv.conf keep the lookup on
// this machine; anywhere else a QoS name would reach the real resolver.
bool Resolve(const Options& options, sockaddr_in& out) {
  out = {};
  out.sin_family = AF_INET;
  out.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.host.c_str(), &out.sin_addr) == 1) return true;
  if (std::getenv("QM_TEST_NETNS") == nullptr) {
    std::fprintf(stderr, "quill-probe-once: refusing to resolve %s outside the test namespace\n",
                 options.host.c_str());
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(options.host.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    std::fprintf(stderr, "quill-probe-once: cannot resolve %s: %s\n", options.host.c_str(),
                 gai_strerror(status));
    return false;
  }
  out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

std::string AddressText(const sockaddr_in& address) {
  char host[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

void PrintAnswer(int64_t elapsed_us, const sockaddr_in& from, const unsigned char* data,
                 size_t length) {
  std::printf("answer %lld %s %zu ", static_cast<long long>(elapsed_us), AddressText(from).c_str(),
              length);
  for (size_t i = 0; i < length; ++i) std::printf("%02x", data[i]);
  std::printf("%s\n", length == 0 ? "-" : "");
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  sockaddr_in destination{};
  if (!Resolve(options, destination)) return 1;
  char resolved[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &destination.sin_addr, resolved, sizeof resolved);
  std::printf("resolved %s\n", resolved);

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(options.source_port);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    std::fprintf(stderr, "quill-probe-once: cannot bind port %u: %s\n", options.source_port,
                 std::strerror(errno));
    return 1;
  }

  bool all_sent = true;
  int sent = 0;
  const int64_t first_send_us = MonotonicUs();
  int64_t next_send_us = first_send_us;
  int64_t end_us = first_send_us;
  std::array<unsigned char, 65536> buffer{};
  // Bounded: at most `count` sends, then one wait that ends at a fixed time.
  for (;;) {
    int64_t now_us = MonotonicUs();
    if (sent < options.count && now_us >= next_send_us) {
      const ssize_t result =
          sendto(fd, kProbe.data(), kProbe.size(), 0,
                 reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
      now_us = MonotonicUs();
      if (result != static_cast<ssize_t>(kProbe.size())) {
        std::fprintf(stderr, "quill-probe-once: send failed: %s\n", std::strerror(errno));
        all_sent = false;
      } else {
        std::printf("sent %d %lld\n", sent + 1, static_cast<long long>(now_us - first_send_us));
      }
      ++sent;
      next_send_us += int64_t{options.interval_ms} * 1000;
      end_us = now_us + int64_t{options.wait_ms} * 1000;
    }
    const int64_t wake_us = sent < options.count ? next_send_us : end_us;
    if (sent >= options.count && now_us >= end_us) break;
    pollfd watched{fd, POLLIN, 0};
    const int timeout_ms = static_cast<int>((wake_us - now_us + 999) / 1000);
    if (poll(&watched, 1, timeout_ms) <= 0) continue;
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const ssize_t length = recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&from), &from_length);
    const int64_t received_us = MonotonicUs();
    if (length >= 0) {
      PrintAnswer(received_us - first_send_us, from, buffer.data(), static_cast<size_t>(length));
    }
  }
  close(fd);
  return all_sent ? 0 : 1;
}
