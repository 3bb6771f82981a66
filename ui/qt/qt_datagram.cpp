#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "ui/qt/qt_toolkit.h"

namespace ui::qt {
namespace {

// The system's resolver: the first IPv4 address of the name.
std::string ResolveWithSystem(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return {};
  std::string dotted;
  char text[INET_ADDRSTRLEN] = {};
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) dotted = text;
  freeaddrinfo(found);
  return dotted;
}

// The uptime at which the kernel received the datagram: its receive time is wall-clock time, so
// the wait since then is taken off the uptime now. Without a receive time, now. Datagrams are
// stamped as they come in, on loopback and virtual links too, so time spent queued behind a busy
// event loop is not counted; only for a moment after the first socket of the system asks for
// stamps does the kernel still stamp them as they are read, which comes to the same as now.
std::uint64_t ArrivalTime(msghdr& message, std::uint64_t uptimeNow) {
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS) continue;
    timespec received{};
    std::memcpy(&received, CMSG_DATA(header), sizeof received);
    timespec wallNow{};
    clock_gettime(CLOCK_REALTIME, &wallNow);
    const std::int64_t waitedMicros =
        (static_cast<std::int64_t>(wallNow.tv_sec) - received.tv_sec) * 1000000 +
        (static_cast<std::int64_t>(wallNow.tv_nsec) - received.tv_nsec) / 1000;
    // A wall clock stepped meanwhile gives nonsense: trust only a wait of under a minute.
    if (waitedMicros >= 0 && waitedMicros < 60'000'000 &&
        static_cast<std::uint64_t>(waitedMicros) <= uptimeNow) {
      return uptimeNow - static_cast<std::uint64_t>(waitedMicros);
    }
  }
  return uptimeNow;
}

// Datagrams read for one notification of the socket, at most.
constexpr int kDatagramsPerWakeUp = 64;

}  // namespace

void QtToolkit::OpenSocket(Control& control, int port) {
  // No SO_REUSEADDR: a port that another socket holds must fail, as it does on Windows.
  const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (socket < 0) return;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<std::uint16_t>(port));
  if (port > 0xFFFF ||
      ::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    ::close(socket);
    return;
  }
  // The kernel's receive time of each datagram, so that waiting for dispatch never counts as
  // latency; and room for bursts while a handler runs.
  const int on = 1;
  setsockopt(socket, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  // Beyond the system's limit only with the privilege for it (the program runs elevated).
  const int buffer = 4 << 20;
  if (setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  }
  control.socket = socket;
  auto* notifier = new QSocketNotifier(socket, QSocketNotifier::Read, events_.get());
  const ControlDef* def = control.def;
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [this, def] { ReadDatagram(*def); });
  control.notifier = notifier;
}

void QtToolkit::ReadDatagram(const ControlDef& def) {
  // What is queued now is read in one go (up to a bound, so that a flood cannot starve the timer
  // and the windows); the notifier fires again while more wait.
  static std::array<std::uint8_t, 65536> buffer;
  for (int read = 0; read < kDatagramsPerWakeUp; ++read) {
    Control* control = FindControl(def);
    if (control == nullptr || control->socket < 0 || released_) return;
    iovec data{buffer.data(), buffer.size()};
    alignas(cmsghdr) char ancillary[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = ancillary;
    message.msg_controllen = sizeof ancillary;
    const ssize_t received = ::recvmsg(control->socket, &message, MSG_DONTWAIT);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // Zero-length datagrams and errors (an ICMP port-unreachable among them) are no arrival.
    if (received <= 0) continue;
    control->arrivalMicros = ArrivalTime(message, UptimeMicros());
    Dispatch(def.onEvent);
  }
}

std::uint64_t QtToolkit::ArrivalMicros(const ControlDef& control) const {
  const Control* live = FindControl(control);
  return live != nullptr ? live->arrivalMicros : 0;
}

void QtToolkit::SetDatagramPort(const ControlDef& control, int port) {
  Control* live = FindControl(control);
  if (live == nullptr || control.kind != ControlKind::kDatagram) return;
  const int wanted = port <= 0 ? 1 : port;
  if (wanted == live->port) return;
  CloseControl(*live);
  live->port = wanted;
  OpenSocket(*live, wanted);
}

int QtToolkit::BoundPort(const ControlDef& control) const {
  const Control* live = FindControl(control);
  if (live == nullptr || live->socket < 0) return 0;
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(live->socket, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

std::string QtToolkit::Resolve(const std::string& host) const {
  if (host.empty()) return {};
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) == 1) return host;
  return resolver_ ? resolver_(host) : ResolveWithSystem(host);
}

app::Text QtToolkit::ResolveHost(std::string_view host) { return Resolve(std::string(host)); }

bool QtToolkit::SendDatagram(const ControlDef& control, std::string_view host, int port,
                             const app::ByteString& payload) {
  const Control* live = FindControl(control);
  if (live == nullptr || live->socket < 0) return false;
  const std::string address = Resolve(std::string(host));
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  if (address.empty() || inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1) return false;
  if (payload.Empty()) return true;
  const ssize_t sent = ::sendto(live->socket, payload.Data(), payload.Size(), 0,
                                reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
  return sent == static_cast<ssize_t>(payload.Size());
}

}  // namespace ui::qt
