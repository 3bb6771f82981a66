// quill-beacon: stands in for a data centre's quality-of-service beacon in tests and benchmarks.
// A datagram that starts FF FF goes back to its sender with those two bytes set to 00 00; anything
// else is only logged. Answers can be delayed, repeated, dropped or withheld, and the beacon always
// stops by itself after a bounded time.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "udp_util.h"

namespace {

using udp_util::MonotonicUs;
using udp_util::ParseNumber;

constexpr std::string_view kUsage =
    "usage: quill-beacon [options]\n"
    "  --bind ADDR        numeric IPv4 or IPv6 address to listen on (default 0.0.0.0)\n"
    "  --port N           UDP port (default 3075; 0 picks a free one)\n"
    "  --delay-ms D       answer D milliseconds after receiving (default 0)\n"
    "  --duplicates K     send each answer K times (default 1)\n"
    "  --drop LIST        leave these probes unanswered, 1-based and comma-separated (e.g. 3,7)\n"
    "  --silent           never answer\n"
    "  --log FILE         one line per datagram: receive time in microseconds since start\n"
    "                     (CLOCK_MONOTONIC), source address:port, length, payload in hex\n"
    "  --ready-file FILE  written once the socket is bound: its address and the start time\n"
    "  --max-seconds S    stop by itself after S seconds (default 600)\n";

// Caps the answer queue, so memory stays bounded even with a long delay and a flood of probes;
// past this size ReceiveWaiting discards the new answer and says so on stderr.
constexpr size_t kMaxQueuedAnswers = 10000;
// Limits one drain of the socket, so a steady flood cannot keep Run from sending due answers or
// noticing the deadline.
constexpr int kMaxReceivesPerWake = 256;

struct Options {
  std::string bind_address = "0.0.0.0";
  uint16_t port = 3075;
  int64_t delay_ms = 0;
  int duplicates = 1;
  // Indices count probes only (datagrams starting FF FF), not every datagram received; the first
  // probe is 1.
  std::set<uint64_t> dropped_probes;
  bool silent = false;
  std::string log_path;
  std::string ready_path;
  int64_t max_seconds = 600;
};

// due_us is on the MonotonicUs clock; payload is the received datagram with its first two bytes
// zeroed, sent back to the stored sender address.
struct Answer {
  int64_t due_us;
  uint64_t order;  // keeps answers that fall due together in arrival order
  sockaddr_storage to;
  socklen_t to_length;
  std::vector<unsigned char> payload;
};

// priority_queue puts the greatest element on top, so comparing with "later" makes the earliest
// due answer the top; on equal due times the smaller order wins, e.g. (500, order 1) comes out
// before (500, order 3).
struct LaterFirst {
  bool operator()(const Answer& a, const Answer& b) const {
    return a.due_us != b.due_us ? a.due_us > b.due_us : a.order > b.order;
  }
};

// Zero means keep serving; the handler stores the signal number, and Run checks it once per loop
// pass.
volatile sig_atomic_t stop_signal = 0;

void OnStopSignal(int signal_number) { stop_signal = signal_number; }

// Accepts only whole numbers of at least 1 separated by single commas: "3,7" inserts 3 and then 7
// and returns true, while "", "3," and ",3" all return false. Values add to what is already in
// out, so repeated --drop options accumulate and repeats collapse.
bool ParseDropList(std::string_view text, std::set<uint64_t>& out) {
  while (!text.empty()) {
    const size_t comma = text.find(',');
    uint64_t index = 0;
    if (!ParseNumber<uint64_t>(text.substr(0, comma), 1, UINT64_MAX, index)) return false;
    out.insert(index);
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
  return false;
}

// Returns the options, or nothing after telling the user what is wrong.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  // Handled first because it is the only option that takes no value.
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--silent") {
      options.silent = true;
      continue;
    }
    static constexpr std::string_view kTakesValue[] = {"--bind",       "--port",       "--delay-ms",
                                                       "--duplicates", "--drop",       "--log",
                                                       "--ready-file", "--max-seconds"};
    // Anything not in the list, including --help, is rejected here; main answers --help before
    // parsing.
    if (std::find(std::begin(kTakesValue), std::end(kTakesValue), name) == std::end(kTakesValue)) {
      std::fprintf(stderr, "quill-beacon: unknown option %s\n%s", argv[i], kUsage.data());
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "quill-beacon: %s needs a value\n", argv[i]);
      return std::nullopt;
    }
    // Consumes the value, so the loop skips it and argv[i - 1] below names the option.
    const std::string_view value = argv[++i];
    bool good = true;
    if (name == "--bind") {
      options.bind_address = value;
    } else if (name == "--port") {
      // Port 0 is accepted; the kernel then picks the port, and the ready file reports the real
      // one.
      good = ParseNumber<uint16_t>(value, 0, 65535, options.port);
    } else if (name == "--delay-ms") {
      good = ParseNumber<int64_t>(value, 0, 3'600'000, options.delay_ms);
    } else if (name == "--duplicates") {
      good = ParseNumber<int>(value, 1, 1000, options.duplicates);
    } else if (name == "--drop") {
      good = ParseDropList(value, options.dropped_probes);
    } else if (name == "--log") {
      options.log_path = value;
    } else if (name == "--ready-file") {
      options.ready_path = value;
    } else {  // --max-seconds
      good = ParseNumber<int64_t>(value, 1, 86'400, options.max_seconds);
    }
    if (!good) {
      std::fprintf(stderr, "quill-beacon: bad value for %s: %s\n", argv[i - 1], argv[i]);
      return std::nullopt;
    }
  }
  return options;
}

// IPv4 gives "a.b.c.d:port", IPv6 gives "[addr]:port", and any other family gives just "?".
std::string AddressText(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    return std::string(host) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6.sin6_port));
  }
  return host;
}

// Binds a non-blocking UDP socket; the address must be numeric so nothing is ever resolved.
int BindSocket(const Options& options) {
  addrinfo hints{};
  // AF_UNSPEC lets the numeric text decide between IPv4 and IPv6; only the first result is used.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options.port);
  const int status = getaddrinfo(options.bind_address.c_str(), port.c_str(), &hints, &found);
  if (status != 0) {
    std::fprintf(stderr, "quill-beacon: bad address %s: %s\n", options.bind_address.c_str(),
                 gai_strerror(status));
    return -1;
  }
  // Non-blocking is required: ReceiveWaiting keeps calling recvfrom until EAGAIN.
  const int fd = socket(found->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // One check covers both socket and bind failures; errno comes from whichever call failed.
  if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
    std::fprintf(stderr, "quill-beacon: cannot bind %s port %s: %s\n", options.bind_address.c_str(),
                 port.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    freeaddrinfo(found);
    return -1;
  }
  freeaddrinfo(found);
  return fd;
}

// Written to a temporary name and renamed, so whoever waits for the file never reads half of it.
bool WriteReadyFile(const std::string& path, int fd, int64_t start_us) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  // getsockname gives the port actually bound, which matters when --port 0 was given.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return false;
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return false;
  std::fprintf(file, "address %s\nmonotonic_start_us %lld\npid %d\n", AddressText(local).c_str(),
               static_cast<long long>(start_us), static_cast<int>(getpid()));
  // The close result is checked because buffered writes can first fail there; the rename happens
  // only on success.
  const bool written = std::fclose(file) == 0;
  return written && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Runs the serving loop over one bound socket. It neither opens nor closes the socket or the log;
// main does both. It keeps a reference to the options, so they must outlive the object.
class Beacon {
 public:
  Beacon(const Options& options, int fd, FILE* log, int64_t start_us)
      : options_(options), fd_(fd), log_(log), start_us_(start_us) {}

  // Serves until a stop signal or the deadline. Returns false on a socket failure.
  bool Run(const sigset_t& wake_mask) {
    // max_seconds is at most 86400, so the deadline in microseconds fits easily in int64_t.
    const int64_t deadline_us = start_us_ + options_.max_seconds * 1'000'000;
    while (stop_signal == 0) {
      const int64_t now_us = MonotonicUs();
      // Due answers go out before the deadline check, so anything due on the final pass is still
      // sent; answers not yet due at the deadline are never sent.
      SendDueAnswers(now_us);
      if (now_us >= deadline_us) break;
      int64_t wake_us = deadline_us;
      if (!answers_.empty() && answers_.top().due_us < wake_us) wake_us = answers_.top().due_us;
      // Always positive: now is before the deadline, and SendDueAnswers has removed every answer
      // due at or before now. For example, 1'500'000 becomes {1 s, 500'000'000 ns}.
      const int64_t wait_us = wake_us - now_us;
      const timespec timeout{static_cast<time_t>(wait_us / 1'000'000),
                             static_cast<long>(wait_us % 1'000'000) * 1000};
      pollfd watched{fd_, POLLIN, 0};
      // ppoll unblocks the stop signals only while it waits, so none slips in unnoticed.
      const int ready = ppoll(&watched, 1, &timeout, &wake_mask);
      // EINTR means a stop signal ended the wait; the loop condition then sees stop_signal.
      if (ready < 0 && errno != EINTR) {
        std::fprintf(stderr, "quill-beacon: poll: %s\n", std::strerror(errno));
        return false;
      }
      if (ready > 0 && !ReceiveWaiting()) return false;
    }
    return true;
  }

  // sent_ counts every copy that left, so with --duplicates 3 one answered probe adds 3.
  void PrintSummary() const {
    std::fprintf(stderr, "quill-beacon: received %llu datagrams, sent %llu answers\n",
                 static_cast<unsigned long long>(received_),
                 static_cast<unsigned long long>(sent_));
  }

 private:
  bool ReceiveWaiting() {
    for (int i = 0; i < kMaxReceivesPerWake; ++i) {
      sockaddr_storage from{};
      socklen_t from_length = sizeof from;
      const ssize_t length = recvfrom(fd_, buffer_.data(), buffer_.size(), 0,
                                      reinterpret_cast<sockaddr*>(&from), &from_length);
      // The receive time is taken per datagram, after recvfrom, and is both the logged time and
      // the base of the answer's due time.
      const int64_t received_us = MonotonicUs();
      if (length < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return true;
        // An ICMP error reported for an earlier answer is not the beacon's failure.
        if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) continue;
        std::fprintf(stderr, "quill-beacon: recvfrom: %s\n", std::strerror(errno));
        return false;
      }
      ++received_;
      const auto size = static_cast<size_t>(length);
      Log(received_us, from, size);
      // The length check comes before reading the two bytes; empty or one-byte datagrams are
      // logged but never answered.
      const bool probe = size >= 2 && buffer_[0] == 0xFF && buffer_[1] == 0xFF;
      if (!probe) continue;
      // Counted before the silent and drop checks, so --drop indices stay fixed whatever else is
      // withheld.
      ++probes_;
      if (options_.silent || options_.dropped_probes.contains(probes_)) continue;
      if (answers_.size() >= kMaxQueuedAnswers) {
        std::fprintf(stderr, "quill-beacon: too many answers waiting, one is dropped\n");
        continue;
      }
      // Due time is receipt plus the delay, e.g. --delay-ms 250 makes it 250'000 µs after receipt;
      // the payload copies exactly the received length.
      Answer answer{received_us + options_.delay_ms * 1000, next_order_++, from, from_length,
                    std::vector<unsigned char>(buffer_.begin(), buffer_.begin() + length)};
      answer.payload[0] = 0x00;
      answer.payload[1] = 0x00;
      answers_.push(std::move(answer));
    }
    return true;
  }

  void SendDueAnswers(int64_t now_us) {
    // Drains in due order; each answer's copies go out back to back, a failed copy is reported and
    // not retried, and the answer is popped either way.
    while (!answers_.empty() && answers_.top().due_us <= now_us) {
      // The reference stays valid until pop, which comes after all copies.
      const Answer& answer = answers_.top();
      for (int copy = 0; copy < options_.duplicates; ++copy) {
        const ssize_t sent =
            sendto(fd_, answer.payload.data(), answer.payload.size(), 0,
                   reinterpret_cast<const sockaddr*>(&answer.to), answer.to_length);
        if (sent < 0) {
          std::fprintf(stderr, "quill-beacon: answer to %s failed: %s\n",
                       AddressText(answer.to).c_str(), std::strerror(errno));
        } else {
          ++sent_;
        }
      }
      answers_.pop();
    }
  }

  // Times are relative to start_us_, the same origin the ready file reports. Bytes FF 00 become
  // "ff00".
  void Log(int64_t received_us, const sockaddr_storage& from, size_t length) {
    if (log_ == nullptr) return;
    std::string hex;
    hex.reserve(length * 2);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
      hex += kDigits[buffer_[i] >> 4];
      hex += kDigits[buffer_[i] & 0x0F];
    }
    // An empty datagram gets "-", so each line still has four fields.
    if (hex.empty()) hex = "-";
    std::fprintf(log_, "%lld %s %zu %s\n", static_cast<long long>(received_us - start_us_),
                 AddressText(from).c_str(), length, hex.c_str());
    // Flushed per line so a test can read the log while the beacon runs.
    std::fflush(log_);
  }

  const Options& options_;
  const int fd_;
  FILE* const log_;
  const int64_t start_us_;
  // Allocated once; 65536 bytes holds any IPv4 UDP payload, and recvfrom truncates anything
  // longer.
  std::vector<unsigned char> buffer_ = std::vector<unsigned char>(65536);
  std::priority_queue<Answer, std::vector<Answer>, LaterFirst> answers_;
  uint64_t next_order_ = 0;
  uint64_t received_ = 0;
  uint64_t probes_ = 0;
  uint64_t sent_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // --help wins wherever it appears, even among otherwise bad arguments.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help") {
      std::fputs(kUsage.data(), stdout);
      return 0;
    }
  }
  const std::optional<Options> options = ParseOptions(argc, argv);
  // Exit 2 is for bad usage; setup and serving failures return 1.
  if (!options) return 2;

  // The stop signals stay blocked except inside ppoll, where they end the wait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigset_t wake_mask;
  // wake_mask receives the mask from before blocking; ppoll installs it while waiting. Blocking
  // before anything else keeps an early stop signal pending until the first wait.
  sigprocmask(SIG_BLOCK, &stop_signals, &wake_mask);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  // Taken before binding, so the log times, the ready file and the deadline share one origin.
  const int64_t start_us = MonotonicUs();
  FILE* log = nullptr;
  if (!options->log_path.empty()) {
    // Mode "w" truncates any existing log.
    log = std::fopen(options->log_path.c_str(), "w");
    if (log == nullptr) {
      std::fprintf(stderr, "quill-beacon: cannot open log %s: %s\n", options->log_path.c_str(),
                   std::strerror(errno));
      return 1;
    }
  }
  const int fd = BindSocket(*options);
  if (fd < 0) {
    if (log != nullptr) std::fclose(log);
    return 1;
  }
  if (!options->ready_path.empty() && !WriteReadyFile(options->ready_path, fd, start_us)) {
    std::fprintf(stderr, "quill-beacon: cannot write %s\n", options->ready_path.c_str());
    close(fd);
    if (log != nullptr) std::fclose(log);
    return 1;
  }

  Beacon beacon(*options, fd, log, start_us);
  const bool served = beacon.Run(wake_mask);
  beacon.PrintSummary();
  close(fd);
  // A failing close of the log, which may be the final flush, also makes the exit status 1.
  const bool log_closed = log == nullptr || std::fclose(log) == 0;
  return served && log_closed ? 0 : 1;
}
