// first-paint: starts a program under X and reports when its window with a given title is first
// drawn, measured from just before the exec. Every top-level window created after the start is
// watched with the DAMAGE extension; the first damage to a window with the title is its first
// paint. Then, after a settling pause, the program's peak resident memory is read from /proc and
// the program is stopped (SIGTERM, then SIGKILL after two seconds).
//
//   first-paint --title TITLE [--settle-ms S] [--timeout-ms T] -- COMMAND [ARG...]
//
// Output, one line each (microseconds since the exec):
//   mapped_us M     the window was mapped
//   painted_us P    its first drawing
//   vm_hwm_kb H     VmHWM of the process (the command must exec the program in place, as
//                   `ip netns exec` does)
// Exit status: 0 when the window was painted, 1 otherwise, 2 on bad usage.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kUsage =
    "usage: first-paint --title TITLE [--settle-ms S] [--timeout-ms T] -- COMMAND [ARG...]\n";

int64_t MonotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}

bool ParseInt(std::string_view text, int min, int max, int& out) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < min || value > max) {
    return false;
  }
  out = value;
  return true;
}

xcb_atom_t Atom(xcb_connection_t* x, std::string_view name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      x, xcb_intern_atom(x, 0, static_cast<uint16_t>(name.size()), name.data()), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

std::string Property(xcb_connection_t* x, xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(x, xcb_get_property(x, 0, window, name, type, 0, 1024), nullptr);
  std::string value;
  if (reply != nullptr) {
    value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                 static_cast<size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return value;
}

std::string PeakMemoryKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) {
      const size_t digits = line.find_first_of("0123456789");
      return digits == std::string::npos ? "?"
                                         : line.substr(digits, line.find(' ', digits) - digits);
    }
  }
  return "?";
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10'000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string title;
  int settle_ms = 500;
  int timeout_ms = 20'000;
  int command_at = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--") {
      command_at = i + 1;
      break;
    }
    if (i + 1 >= argc) break;
    const std::string_view value = argv[++i];
    bool good = false;
    if (name == "--title") {
      title = value;
      good = true;
    } else if (name == "--settle-ms") {
      good = ParseInt(value, 0, 60'000, settle_ms);
    } else if (name == "--timeout-ms") {
      good = ParseInt(value, 1, 120'000, timeout_ms);
    }
    if (!good) break;
  }
  if (title.empty() || command_at < 0 || command_at >= argc) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }

  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x) != 0) {
    std::fputs("first-paint: cannot connect to the X server\n", stderr);
    return 1;
  }
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(x, &xcb_damage_id);
  if (damage == nullptr || damage->present == 0) {
    std::fputs("first-paint: the X server has no DAMAGE extension\n", stderr);
    return 1;
  }
  std::free(xcb_damage_query_version_reply(
      x, xcb_damage_query_version(x, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
  const xcb_atom_t net_wm_name = Atom(x, "_NET_WM_NAME");
  const xcb_atom_t utf8 = Atom(x, "UTF8_STRING");
  xcb_flush(x);

  const int64_t start_us = MonotonicUs();
  const pid_t child = fork();
  if (child == 0) {
    execvp(argv[command_at], argv + command_at);
    std::perror("first-paint: exec");
    _exit(127);
  }
  if (child < 0) {
    std::perror("first-paint: fork");
    return 1;
  }

  std::map<xcb_window_t, int64_t> mapped_us;
  int64_t painted_us = -1;
  int64_t window_mapped_us = -1;
  const int64_t deadline_us = start_us + int64_t{timeout_ms} * 1000;
  while (painted_us < 0 && MonotonicUs() < deadline_us) {
    xcb_generic_event_t* event = xcb_poll_for_event(x);
    if (event == nullptr) {
      if (xcb_connection_has_error(x) != 0) break;
      pollfd watched{xcb_get_file_descriptor(x), POLLIN, 0};
      poll(&watched, 1, 50);
      continue;
    }
    const int64_t now_us = MonotonicUs() - start_us;
    const uint8_t kind = event->response_type & 0x7F;
    if (kind == XCB_CREATE_NOTIFY) {
      const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
      xcb_damage_create(x, xcb_generate_id(x), created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
      xcb_flush(x);
    } else if (kind == XCB_MAP_NOTIFY) {
      mapped_us[reinterpret_cast<xcb_map_notify_event_t*>(event)->window] = now_us;
    } else if (kind == damage->first_event + XCB_DAMAGE_NOTIFY) {
      const auto* drawn = reinterpret_cast<xcb_damage_notify_event_t*>(event);
      const auto map = mapped_us.find(drawn->drawable);
      std::string name = Property(x, drawn->drawable, net_wm_name, utf8);
      if (name.empty()) name = Property(x, drawn->drawable, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
      if (map != mapped_us.end() && name == title) {
        window_mapped_us = map->second;
        painted_us = now_us;
      }
    }
    std::free(event);
  }
  if (painted_us < 0) {
    std::fprintf(stderr, "first-paint: no window \"%s\" was drawn within %d ms\n", title.c_str(),
                 timeout_ms);
    Stop(child);
    xcb_disconnect(x);
    return 1;
  }
  std::printf("mapped_us %lld\npainted_us %lld\n", static_cast<long long>(window_mapped_us),
              static_cast<long long>(painted_us));
  usleep(static_cast<useconds_t>(settle_ms) * 1000);
  std::printf("vm_hwm_kb %s\n", PeakMemoryKb(child).c_str());
  Stop(child);
  xcb_disconnect(x);
  return 0;
}
