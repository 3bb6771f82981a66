// Display scaling of the Win32 toolkit on real windows under Wine (or Windows): the program's own
// definitions at the window's DPI, and WM_DPICHANGED (a move to a monitor of another DPI) taking
// the window, its controls, the list's columns and the font to the new DPI and back.

// Winsock before <windows.h>, and <windows.h> before the headers that build on it.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/text.h"
#include "app/texts.h"
#include "latency/latency_window.h"
#include "regions/main_window.h"
#include "tests/support/latency_box_window.h"
#include "tests/win32/toolkit_environment.h"
#include "ui/toolkit.h"
#include "ui/win32/dpi.h"
#include "ui/win32/gbk_text.h"
#include "ui/win32/win32_toolkit.h"

namespace {

using tests::LatencyBoxWindow;
using tests::Toolkit;
using ui::win32::Scaled;

const auto* const environment = ::testing::AddGlobalTestEnvironment(new tests::ToolkitEnvironment);

// What a window and its controls measure, in pixels.
struct Geometry {
  RECT outer = {};
  std::vector<RECT> places;  // each control's, in the window's client coordinates
  std::vector<int> columns;  // the list's column widths
  LONG fontHeight = 0;

  bool operator==(const Geometry& other) const {
    return EqualRect(&outer, &other.outer) && columns == other.columns &&
           fontHeight == other.fontHeight && places.size() == other.places.size() &&
           std::equal(places.begin(), places.end(), other.places.begin(),
                      [](const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; });
  }
};

LONG FontHeight(HFONT font) {
  LOGFONTW logical = {};
  GetObjectW(font, sizeof(logical), &logical);
  return logical.lfHeight;
}

Geometry Measure(const ui::WindowDef& window) {
  Geometry geometry;
  const HWND hwnd = Toolkit().HwndOf(window);
  GetWindowRect(hwnd, &geometry.outer);
  for (const ui::ControlDef* control : window.controls) {
    const HWND child = Toolkit().HwndOf(*control);
    if (child == nullptr) continue;
    RECT place = {};
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&place), 2);
    geometry.places.push_back(place);
    geometry.fontHeight =
        FontHeight(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
    for (int i = 0; i < static_cast<int>(control->columns.size()); ++i) {
      geometry.columns.push_back(static_cast<int>(SendMessageW(child, LVM_GETCOLUMNWIDTH, i, 0)));
    }
  }
  return geometry;
}

// The geometry that the definition asks for at the DPI, the window left where it is.
Geometry Expected(const ui::WindowDef& window, int dpi, POINT at) {
  Geometry geometry;
  geometry.outer = {at.x, at.y, at.x + Scaled(window.outerWidth, dpi),
                    at.y + Scaled(window.outerHeight, dpi)};
  for (const ui::ControlDef* control : window.controls) {
    if (control->kind != ui::ControlKind::kList && control->kind != ui::ControlKind::kEdit) {
      continue;
    }
    const ui::Rect place = Scaled(control->place, dpi);
    geometry.places.push_back(
        {place.left, place.top, place.left + place.width, place.top + place.height});
    for (const ui::ListColumn& column : control->columns) {
      geometry.columns.push_back(Scaled(column.width, dpi));
    }
  }
  const HFONT font = ui::win32::CreateControlFont(dpi);
  geometry.fontHeight = FontHeight(font);
  DeleteObject(font);
  return geometry;
}

std::string Describe(const Geometry& geometry) {
  std::string text;
  const auto add = [&text](const char* label, std::initializer_list<long> numbers) {
    text += label;
    for (const long number : numbers) {
      text += ' ';
      text += std::to_string(number);
    }
  };
  add("outer",
      {geometry.outer.right - geometry.outer.left, geometry.outer.bottom - geometry.outer.top});
  for (const RECT& place : geometry.places) {
    add(", place", {place.left, place.top, place.right - place.left, place.bottom - place.top});
  }
  for (const int width : geometry.columns) add(", column", {width});
  add(", font", {geometry.fontHeight});
  return text;
}

// What Windows sends when the window lands on a monitor of another DPI: the new DPI and a
// rectangle for the window, here the definition's size at that DPI where the window is.
void ChangeDpi(const ui::WindowDef& window, int dpi) {
  const HWND hwnd = Toolkit().HwndOf(window);
  RECT now = {};
  GetWindowRect(hwnd, &now);
  RECT suggested = {now.left, now.top, now.left + Scaled(window.outerWidth, dpi),
                    now.top + Scaled(window.outerHeight, dpi)};
  SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

class DisplayScalingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const ui::WindowDef* window : {&regions::MainWindow, &LatencyBoxWindow()}) {
      if (const HWND hwnd = Toolkit().HwndOf(*window)) DestroyWindow(hwnd);
    }
  }
};

TEST(ScaledTest, RoundsToTheNearestPixel) {
  struct Case {
    int length, dpi, scaled;
  };
  const Case cases[] = {
      {248, 96, 248},  {278, 96, 278},  {3, 96, 3},      {0, 192, 0},     {248, 144, 372},
      {303, 144, 455}, {263, 144, 395}, {3, 144, 5},     {3, 120, 4},     {263, 120, 329},
      {303, 192, 606}, {208, 192, 416}, {100, 168, 175}, {216, 120, 270},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " at " + std::to_string(c.dpi));
    EXPECT_EQ(Scaled(c.length, c.dpi), c.scaled);
  }
}

TEST_F(DisplayScalingTest, WindowsOpenAtTheirDefinitionsScaledByTheirDpi) {
  for (const ui::WindowDef* window : {&regions::MainWindow, &LatencyBoxWindow()}) {
    SCOPED_TRACE(std::string(window->title));
    ASSERT_TRUE(Toolkit().LoadWindow(*window, nullptr, false));
    const HWND hwnd = Toolkit().HwndOf(*window);
    const int dpi = ui::win32::WindowDpi(hwnd);
    const Geometry geometry = Measure(*window);
    const POINT centred = {(GetSystemMetrics(SM_CXSCREEN) - Scaled(window->outerWidth, dpi)) / 2,
                           (GetSystemMetrics(SM_CYSCREEN) - Scaled(window->outerHeight, dpi)) / 2};
    EXPECT_EQ(geometry, Expected(*window, dpi, centred))
        << "at " << dpi << " DPI: " << Describe(geometry);
  }
}

TEST_F(DisplayScalingTest, ADpiChangeRescalesTheWindowAndComesBackExactly) {
  for (const ui::WindowDef* window : {&regions::MainWindow, &LatencyBoxWindow()}) {
    SCOPED_TRACE(std::string(window->title));
    ASSERT_TRUE(Toolkit().LoadWindow(*window, nullptr, false));
    const Geometry before = Measure(*window);
    const POINT at = {before.outer.left, before.outer.top};
    const int start = ui::win32::WindowDpi(Toolkit().HwndOf(*window));
    for (const int dpi : {120, 144, 192, 96, start}) {
      ChangeDpi(*window, dpi);
      const Geometry after = Measure(*window);
      EXPECT_EQ(after, Expected(*window, dpi, at)) << "at " << dpi << " DPI: " << Describe(after);
    }
    EXPECT_EQ(Measure(*window), before);
  }
}

// The text of a finished ten-reply test on the longest location shows whole at every DPI.
TEST_F(DisplayScalingTest, TheFinishedLatencyTestShowsEveryLineAtEveryDpi) {
  ASSERT_TRUE(Toolkit().LoadWindow(LatencyBoxWindow(), nullptr, false));
  app::Text text;
  for (int i = 0; i < 10; ++i) {
    // "美国加利福尼亚"
    text += app::Join({app::texts::kLatencyLineHead,
                       "\xC3\xC0\xB9\xFA\xBC\xD3\xC0\xFB\xB8\xA3\xC4\xE1\xD1\xC7",
                       app::texts::kLatencyLineMiddle, "100\r\n"});
  }
  text += app::Join(
      {app::texts::kSummaryHead, "10", app::texts::kSummaryMiddle, "10", app::texts::kSummaryTail});
  Toolkit().EditAppend(latency::ProbeLog, text);
  const HWND edit = Toolkit().HwndOf(latency::ProbeLog);
  for (const int dpi : {96, 120, 144, 168, 192, 96}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    ChangeDpi(LatencyBoxWindow(), dpi);
    SendMessageW(edit, EM_SETSEL, 0, 0);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    // Wrapped lines would make more than fourteen.
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 14);
    auto top = [&](int line) {
      const WPARAM start = static_cast<WPARAM>(SendMessageW(edit, EM_LINEINDEX, line, 0));
      return static_cast<short>(HIWORD(SendMessageW(edit, EM_POSFROMCHAR, start, 0)));
    };
    RECT client = {};
    GetClientRect(edit, &client);
    const int lineHeight = top(1) - top(0);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_GE(top(0), 0);
    EXPECT_LE(top(13) + lineHeight, client.bottom) << "lines " << lineHeight << " pixels apart";
    std::printf("%d DPI: lines %d pixels apart, the last ends at %d of %ld\n", dpi, lineHeight,
                top(13) + lineHeight, client.bottom);
  }
}

}  // namespace
