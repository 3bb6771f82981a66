// Datagram controls: one UDP socket each, read by a thread of its own that notes when each
// datagram reached the socket and hands it to the GUI thread, where its event is dispatched.
//
// Reading on the GUI thread would time a datagram by when the event loop got round to it: a
// handler, a redraw or other datagrams ahead of it would all count as network latency. The
// receive thread only stamps the arrival and posts one message per datagram to the hidden sink
// window; every handler still runs on the GUI thread.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
// clang-format on

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "ui/win32/win32_toolkit.h"

namespace ui::win32 {

namespace {

constexpr UINT kDatagramMessage = WM_APP + 1;

// Arrivals waiting for the GUI thread, per control, at most: more than the socket's 4 MiB buffer
// holds of small datagrams. Beyond it a datagram is dropped, as a full buffer drops it.
constexpr std::size_t kMaxWaiting = 65536;

// Datagrams read between two looks at the stop request.
constexpr int kReadsBetweenStopChecks = 64;

std::uint32_t lastReceiverId = 0;  // GUI thread only

int EffectivePort(int port) { return port <= 0 ? 1 : port; }

std::uint64_t Counter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart);
}

app::Text Dotted(in_addr address) {
  const unsigned char* b = &address.S_un.S_un_b.s_b1;
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) text.push_back('.');
    text += std::to_string(static_cast<unsigned>(b[i]));
  }
  return text;
}

}  // namespace

// Shared by the GUI thread and the receive thread. The GUI thread owns it and the socket: it
// stops the thread and waits for it to end before it closes the socket, so the thread never
// reads a socket that is gone, nor one that took the closed socket's handle.
struct DatagramReceiver {
  std::uint32_t id = 0;
  SOCKET socket = INVALID_SOCKET;
  HWND sink = nullptr;
  HANDLE readable = nullptr;  // set by Winsock when datagrams wait (WSAEventSelect, FD_READ)
  HANDLE stop = nullptr;      // set by the GUI thread to end the thread
  HANDLE thread = nullptr;

  SRWLOCK lock = SRWLOCK_INIT;
  std::deque<std::uint64_t> waiting;  // counter readings of the arrivals not yet reported
  bool notified = false;              // a message for the GUI thread is on its way

  char buffer[65536];  // the receive thread's; what arrives is not kept

  DatagramReceiver() = default;
  DatagramReceiver(const DatagramReceiver&) = delete;
  DatagramReceiver& operator=(const DatagramReceiver&) = delete;
  ~DatagramReceiver() {
    for (const HANDLE handle : {thread, stop, readable}) {
      if (handle != nullptr) CloseHandle(handle);
    }
  }

  // Receive thread: keeps the arrival for the GUI thread and wakes it unless a message is on its
  // way already (each message reports one arrival and asks for the next).
  void Keep(std::uint64_t counter) {
    AcquireSRWLockExclusive(&lock);
    if (waiting.size() < kMaxWaiting) waiting.push_back(counter);
    if (!notified) notified = PostMessageW(sink, kDatagramMessage, id, 0) != FALSE;
    ReleaseSRWLockExclusive(&lock);
  }

  // GUI thread: the oldest arrival not yet reported; false when none waits.
  bool Take(std::uint64_t& counter) {
    AcquireSRWLockExclusive(&lock);
    const bool any = !waiting.empty();
    if (any) {
      counter = waiting.front();
      waiting.pop_front();
    }
    notified = !waiting.empty() && PostMessageW(sink, kDatagramMessage, id, 0) != FALSE;
    ReleaseSRWLockExclusive(&lock);
    return any;
  }

  static DWORD WINAPI Run(void* parameter) {
    static_cast<DatagramReceiver*>(parameter)->Receive();
    return 0;
  }

  void Receive() {
    const HANDLE events[] = {stop, readable};
    for (;;) {
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
      // The first datagram of a wake-up was there when the event was set: it takes the time of
      // the wake-up. Those read after it take the time they were read.
      std::uint64_t woke = Counter();
      for (int reads = 1;; ++reads) {
        const int received = recv(socket, buffer, sizeof(buffer), 0);
        const std::uint64_t now = Counter();
        // Empty: wait for the next FD_READ, which each receive asks for again. An error (such
        // as an ICMP port-unreachable, if the system reports one): the same.
        if (received == SOCKET_ERROR) break;
        if (CountsAsArrival(received)) Keep(woke != 0 ? woke : now);
        woke = 0;
        if (reads % kReadsBetweenStopChecks == 0 && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
          return;
        }
      }
    }
  }
};

bool Win32Toolkit::EnsureWinsock() {
  if (winsockStarted_) return true;
  WSADATA data;
  winsockStarted_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  return winsockStarted_;
}

void Win32Toolkit::CloseSocket(LiveControl& control) {
  DatagramSocket& socket = control.socket;
  if (socket.receiver != nullptr) {
    // Arrivals not yet reported go with it, and messages still on their way find no receiver.
    SetEvent(socket.receiver->stop);
    WaitForSingleObject(socket.receiver->thread, INFINITE);
    socket.receiver.reset();
  }
  if (socket.handle == INVALID_SOCKET) return;
  closesocket(socket.handle);
  socket.handle = INVALID_SOCKET;
}

bool Win32Toolkit::StartReceiver(LiveControl& control, SOCKET handle) {
  auto receiver = std::make_shared<DatagramReceiver>();
  receiver->id = ++lastReceiverId;
  receiver->socket = handle;
  receiver->sink = socketSink_;
  receiver->readable = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  receiver->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (socketSink_ == nullptr || receiver->readable == nullptr || receiver->stop == nullptr ||
      WSAEventSelect(handle, receiver->readable, FD_READ) != 0) {
    return false;
  }
  receiver->thread = CreateThread(nullptr, 0, DatagramReceiver::Run, receiver.get(), 0, nullptr);
  if (receiver->thread == nullptr) return false;
  // It only stamps and hands over: let it run as soon as a datagram is there.
  SetThreadPriority(receiver->thread, THREAD_PRIORITY_ABOVE_NORMAL);
  control.socket.receiver = std::move(receiver);
  return true;
}

void Win32Toolkit::BindSocket(LiveControl& control, int port) {
  CloseSocket(control);
  control.socket.port = EffectivePort(port);
  if (released_ || !EnsureWinsock()) return;
  const SOCKET handle = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (handle == INVALID_SOCKET) return;
  // An ICMP port-unreachable for an earlier send must not show up as a failed receive.
  BOOL reportResets = FALSE;
  DWORD returned = 0;
  WSAIoctl(handle, SIO_UDP_CONNRESET, &reportResets, sizeof(reportResets), nullptr, 0, &returned,
           nullptr, nullptr);
  // Room for bursts while a handler runs.
  const int buffer = 4 << 20;
  setsockopt(handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer), sizeof(buffer));
  sockaddr_in local = {};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<u_short>(control.socket.port));
  if (bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
      !StartReceiver(control, handle)) {
    closesocket(handle);
    return;
  }
  control.socket.handle = handle;
}

void Win32Toolkit::SetDatagramPort(const ControlDef& control, int port) {
  LiveControl* live = ControlOf(control);
  if (live == nullptr || live->def->kind != ControlKind::kDatagram) return;
  // The port last asked for is not tried again, whether its bind worked or not.
  if (EffectivePort(port) == live->socket.port) return;
  BindSocket(*live, port);
}

app::Text Win32Toolkit::ResolveHost(std::string_view host) {
  // An empty host must never become INADDR_NONE, the broadcast address.
  if (host.empty() || !EnsureWinsock()) return app::Text();
  const std::string name(host);
  const unsigned long dotted = inet_addr(name.c_str());
  if (dotted != INADDR_NONE || name == "255.255.255.255") {
    in_addr address = {};
    address.s_addr = dotted;
    return Dotted(address);
  }
  if (resolver_) return app::Text(resolver_(name));
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    return app::Text();
  }
  app::Text result;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && entry->ai_addr != nullptr) {
      result = Dotted(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
      break;
    }
  }
  freeaddrinfo(found);
  return result;
}

bool Win32Toolkit::SendDatagram(const ControlDef& control, std::string_view host, int port,
                                const app::ByteString& payload) {
  const LiveControl* live = ControlOf(control);
  if (live == nullptr || live->socket.handle == INVALID_SOCKET) return false;
  const app::Text address = ResolveHost(host);
  if (address.empty()) return false;
  if (payload.Empty()) return true;
  sockaddr_in remote = {};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = inet_addr(address.c_str());
  remote.sin_port = htons(static_cast<u_short>(port));
  const int size = static_cast<int>(payload.Size());
  const int sent = sendto(live->socket.handle, reinterpret_cast<const char*>(payload.Data()), size,
                          0, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote));
  return sent == size;
}

LRESULT CALLBACK Win32Toolkit::SocketSinkProc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  Win32Toolkit* self = Instance();
  if (message == kDatagramMessage && self != nullptr) {
    self->OnDatagramQueued(static_cast<std::uint32_t>(wParam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32Toolkit::OnDatagramQueued(std::uint32_t receiverId) {
  for (const std::shared_ptr<LiveWindow>& window : windows_) {
    if (window->destroyed) continue;
    for (LiveControl& control : window->controls) {
      DatagramReceiver* receiver = control.socket.receiver.get();
      if (receiver == nullptr || receiver->id != receiverId) continue;
      std::uint64_t counter = 0;
      if (!receiver->Take(counter)) return;
      control.socket.arrivalMicros = MicrosOf(counter);
      // Keep the window's state while the handler runs; it may close the window.
      const std::shared_ptr<LiveWindow> keep = window;
      RunHandler(control.def->onEvent);
      return;
    }
  }
}

int Win32Toolkit::BoundPort(const ControlDef& control) const {
  const LiveControl* live = ControlOf(control);
  if (live == nullptr || live->socket.handle == INVALID_SOCKET) return 0;
  sockaddr_in local = {};
  int size = sizeof(local);
  if (getsockname(live->socket.handle, reinterpret_cast<sockaddr*>(&local), &size) != 0) return 0;
  return ntohs(local.sin_port);
}

void Win32Toolkit::SetNameResolver(NameResolver resolver) { resolver_ = std::move(resolver); }

std::uint64_t Win32Toolkit::ArrivalMicros(const ControlDef& control) const {
  const LiveControl* live = ControlOf(control);
  return live != nullptr ? live->socket.arrivalMicros : 0;
}

}  // namespace ui::win32
