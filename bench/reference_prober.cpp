// reference-prober: the true round trip of the latency probe, for the benchmarks. Sends the same
// 16-byte probe as the program, from local port 3075 (by default) to a numeric IPv4 address, port
// 3075, and waits for the answer in a blocking receive before the next probe goes out.
//
// Two times per probe, both in microseconds:
//   rtt_us         CLOCK_MONOTONIC read right before sendto and right after recvmsg returns
//   kernel_rtt_us  the kernel's receive stamp (SO_TIMESTAMPNS) minus CLOCK_REALTIME right before
//                  sendto: the same interval without the wake-up of this process
// Output, one line each:  probe INDEX rtt_us R kernel_rtt_us K   or   probe INDEX lost
// Exit status: 0 when every probe was answered, 1 when some were lost or on a failure, 2 on bad
// usage. Host names are refused, so nothing is ever looked up.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

constexpr int kMaxCount = 10000;

struct Options {
  std::string address;
  uint16_t port = 3075;
  uint16_t source_port = 3075;
  int count = 10;
  int interval_ms = 200;
  int timeout_ms = 1000;
};

int64_t ClockNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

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
      good = ParseNumber<uint16_t>(value, 1, 65535, options.port);
    } else if (name == "--source-port") {
      good = ParseNumber<uint16_t>(value, 0, 65535, options.source_port);
    } else if (name == "--count") {
      good = ParseNumber<int>(value, 1, kMaxCount, options.count);
    } else if (name == "--interval-ms") {
      good = ParseNumber<int>(value, 0, 60'000, options.interval_ms);
    } else if (name == "--timeout-ms") {
      good = ParseNumber<int>(value, 1, 60'000, options.timeout_ms);
    }
    if (!good) return false;
  }
  return !options.address.empty();
}

// Empties the socket of answers that came too late for their probe.
void DrainLateAnswers(int fd) {
  std::array<unsigned char, 2048> buffer{};
  for (int i = 0; i < 1000; ++i) {
    if (recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) < 0) return;
  }
}

struct Answer {
  bool received = false;
  int64_t user_ns = 0;    // CLOCK_MONOTONIC after the receive returned
  int64_t kernel_ns = 0;  // kernel stamp, CLOCK_REALTIME
};

// Waits up to deadline_ns (CLOCK_MONOTONIC) for a non-empty datagram; ICMP errors are skipped.
Answer Receive(int fd, int64_t deadline_ns) {
  std::array<unsigned char, 2048> buffer{};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(timespec))> control{};
  for (int attempts = 0; attempts < 1000; ++attempts) {
    const int64_t left_ns = deadline_ns - ClockNs(CLOCK_MONOTONIC);
    if (left_ns <= 0) return {};
    // The wait is bounded by a poll timeout; the receive itself does not block.
    pollfd watched{fd, POLLIN, 0};
    const timespec timeout{static_cast<time_t>(left_ns / 1'000'000'000),
                           static_cast<long>(left_ns % 1'000'000'000)};
    if (ppoll(&watched, 1, &timeout, nullptr) <= 0) continue;
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t length = recvmsg(fd, &message, MSG_DONTWAIT);
    const int64_t user_ns = ClockNs(CLOCK_MONOTONIC);
    if (length <= 0) continue;
    Answer answer{true, user_ns, 0};
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
        answer.kernel_ns = int64_t{stamp.tv_sec} * 1'000'000'000 + stamp.tv_nsec;
      }
    }
    return answer;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.address.c_str(), &remote.sin_addr) != 1) {
    std::fprintf(stderr, "reference-prober: %s is not a numeric IPv4 address\n",
                 options.address.c_str());
    return 2;
  }
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    std::perror("reference-prober: socket");
    return 1;
  }
  const int on = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(options.source_port);
  if (setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    std::fprintf(stderr, "reference-prober: cannot bind port %u: %s\n", options.source_port,
                 std::strerror(errno));
    close(fd);
    return 1;
  }

  int lost = 0;
  for (int index = 1; index <= options.count; ++index) {
    DrainLateAnswers(fd);
    const int64_t sent_real_ns = ClockNs(CLOCK_REALTIME);
    const int64_t sent_ns = ClockNs(CLOCK_MONOTONIC);
    const ssize_t sent = sendto(fd, kProbe.data(), kProbe.size(), 0,
                                reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
    if (sent != static_cast<ssize_t>(kProbe.size())) {
      std::fprintf(stderr, "reference-prober: sendto: %s\n", std::strerror(errno));
      close(fd);
      return 1;
    }
    const Answer answer = Receive(fd, sent_ns + int64_t{options.timeout_ms} * 1'000'000);
    if (answer.received) {
      const double kernel_us =
          answer.kernel_ns != 0 ? static_cast<double>(answer.kernel_ns - sent_real_ns) / 1e3 : -1;
      std::printf("probe %d rtt_us %.1f kernel_rtt_us %.1f\n", index,
                  static_cast<double>(answer.user_ns - sent_ns) / 1e3, kernel_us);
    } else {
      ++lost;
      std::printf("probe %d lost\n", index);
    }
    std::fflush(stdout);
    if (index < options.count && options.interval_ms > 0) {
      const timespec pause{options.interval_ms / 1000,
                           static_cast<long>(options.interval_ms % 1000) * 1'000'000};
      nanosleep(&pause, nullptr);
    }
  }
  close(fd);
  return lost == 0 ? 0 : 1;
}
