#include <memory>

#include "tests/contract/driver.h"
#include "tests/support/fake_toolkit.h"

namespace contract {
namespace {

class FakeDriver : public Driver {
 public:
  FakeDriver() { fake_.Start(); }

  ui::Toolkit& Toolkit() override { return fake_; }

  bool RunUntil(const std::function<bool()>& done, int budgetMs) override {
    for (int waited = 0; !done(); waited += kStepMs) {
      if (waited >= budgetMs) return false;
      fake_.DelayWithEvents(kStepMs);
    }
    return true;
  }

  void Settle(int ms) override { fake_.DelayWithEvents(ms); }

  void After(int ms, std::function<void()> action) override {
    fake_.At(fake_.Now() + static_cast<std::uint32_t>(ms), std::move(action));
  }

  void PassTimeWithoutEvents(int ms) override {
    fake_.SetNow(fake_.Now() + static_cast<std::uint32_t>(ms));
  }

  bool IsShown(const ui::WindowDef& window) override { return fake_.Shown(window); }

  void ClickList(const ui::ControlDef& list, int row, Button button) override {
    // The fake's list takes the left and right buttons only.
    if (button == Button::kRight) {
      fake_.RightClickList(list, row);
    } else if (button == Button::kLeft) {
      fake_.ClickList(list, row);
    }
  }

  void PressEsc(const ui::WindowDef& window) override { fake_.PressEsc(window); }

  void PressKey(const ui::WindowDef& window, Key key) override {
    if (key == Key::kMenu || key == Key::kShiftF10) fake_.PressMenuKey(window);
  }

  void RequestClose(const ui::WindowDef& window) override { fake_.RequestClose(window); }

  void QueueMenuChoice(int index, Button) override { fake_.QueueMenuChoice(index); }

  void QueueMenuKeys(std::vector<Key> keys) override {
    std::vector<fake::MenuKey> typed;
    for (const Key key : keys) {
      if (key == Key::kUp) typed.push_back(fake::MenuKey::kUp);
      if (key == Key::kDown) typed.push_back(fake::MenuKey::kDown);
      if (key == Key::kEnter) typed.push_back(fake::MenuKey::kEnter);
      if (key == Key::kEsc) typed.push_back(fake::MenuKey::kEsc);
    }
    fake_.QueueMenuKeys(std::move(typed));
  }

  std::vector<std::vector<std::string>> Popups() override {
    std::vector<std::vector<std::string>> popups;
    for (const fake::Popup& popup : fake_.Popups()) popups.push_back(popup.captions);
    return popups;
  }

  std::vector<Point> PopupPlaces() override {
    std::vector<Point> places;
    for (const fake::Popup& popup : fake_.Popups()) places.push_back({popup.at.x, popup.at.y});
    return places;
  }

  Point Pointer() override { return {fake_.Pointer().x, fake_.Pointer().y}; }

  ui::Rect ScreenRect(const ui::ControlDef& list, int row) override {
    return row < 0 ? fake_.ListRect(list) : fake_.RowRect(list, row);
  }

  std::vector<ShownMessage> Messages() override {
    std::vector<ShownMessage> messages;
    for (const fake::Message& message : fake_.Messages()) {
      std::string text;
      for (std::size_t i = 0; i < message.text.size(); ++i) {
        if (message.text.compare(i, 2, "\r\n") == 0) continue;  // the "\n" follows
        text += message.text[i];
      }
      messages.push_back({text, message.title, (message.flags & ui::kMessageIconError) != 0});
    }
    return messages;
  }

  int BoundPort(const ui::ControlDef& control) override { return fake_.BoundPort(control); }

  int FreePort() override { return nextPort_++; }

  void Deliver(int port, const std::vector<std::uint8_t>& payload) override {
    fake_.Deliver(port, payload);
  }

  int OpenReceiver() override { return nextPort_++; }

  std::vector<ReceivedDatagram> Received(int port) override {
    std::vector<ReceivedDatagram> received;
    for (const fake::SentDatagram& sent : fake_.Sent()) {
      if (sent.toAddress == "127.0.0.1" && sent.toPort == port) {
        received.push_back({sent.fromPort, sent.payload});
      }
    }
    return received;
  }

  void MapHost(const std::string& name, const std::string& address) override {
    fake_.MapHost(name, address);
  }

 private:
  static constexpr int kStepMs = 5;

  fake::FakeToolkit fake_;
  int nextPort_ = 40000;
};

}  // namespace

std::unique_ptr<Driver> MakeFakeDriver() { return std::make_unique<FakeDriver>(); }

}  // namespace contract
