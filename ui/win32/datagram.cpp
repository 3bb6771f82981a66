// Datagram controls: one UDP socket each, with arrivals reported through WSAAsyncSelect to a
// hidden message window, so they come as events of the GUI thread.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
// clang-format on

#include <string>
#include <utility>

#include "ui/win32/win32_toolkit.h"

namespace ui::win32 {

namespace {

constexpr UINT kSocketMessage = WM_APP + 1;

int EffectivePort(int port) { return port <= 0 ? 1 : port; }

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

bool Win32Toolkit::EnsureWinsock() {
  if (winsockStarted_) return true;
  WSADATA data;
  winsockStarted_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  return winsockStarted_;
}

void Win32Toolkit::CloseSocket(LiveControl& control) {
  if (control.socket.handle == INVALID_SOCKET) return;
  closesocket(control.socket.handle);
  control.socket.handle = INVALID_SOCKET;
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
      WSAAsyncSelect(handle, socketSink_, kSocketMessage, FD_READ) != 0) {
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
  if (message == kSocketMessage && self != nullptr) {
    if (WSAGETSELECTEVENT(lParam) == FD_READ) self->OnSocketEvent(static_cast<SOCKET>(wParam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32Toolkit::OnSocketEvent(SOCKET socket) {
  for (const std::shared_ptr<LiveWindow>& window : windows_) {
    for (LiveControl& control : window->controls) {
      if (window->destroyed || control.socket.handle != socket) continue;
      // One datagram per notification: Winsock notifies again while more are queued.
      char buffer[65536];
      sockaddr_in from = {};
      int fromLength = sizeof(from);
      const int received = recvfrom(socket, buffer, sizeof(buffer), 0,
                                    reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (!CountsAsArrival(received)) return;
      control.socket.arrivalMicros = UptimeMicros();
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
