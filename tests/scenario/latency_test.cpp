/*
 * Drives the latency window through the fake toolkit's virtual clock. Callbacks scheduled with
 * fake.At run at their millisecond while the modal window's loop runs, so each test schedules
 * replies, strays and the closing Esc before the right-click that opens the window. It checks the
 * captured results after RightClickList returns. Replies come from fake.Deliver, either through
 * onSend for every probe or at fixed times. The log text is compared with lines and a summary
 * built from the shared texts, starting from the Scenario fixture's fresh toolkit and reset shared
 * state.
 */
#include <gtest/gtest.h>

#include "app/shared_state.h"
#include "app/texts.h"
#include "latency/latency_window.h"
#include "regions/main_window.h"
#include "tests/scenario/scenario.h"

namespace {

using namespace scenario;
namespace texts = app::texts;
using latency::LatencyWindow;
using latency::ProbeLog;
using latency::ProbeSocket;

const std::string kDublin = "\xB0\xAE\xB6\xFB\xC0\xBC\xB6\xBC\xB0\xD8\xC1\xD6";  // 爱尔兰都柏林
const std::string kDublinHost = "xblcxplatqos-neu-9-18-2-0.cloudapp.net";
// Payload that every sent datagram must carry, compared byte for byte in the first test.
const std::vector<std::uint8_t> kProbe = {0xFF, 0xFF, 1, 2, 3, 4, 0, 0,
                                          0xFF, 0xFF, 1, 2, 3, 4, 0, 0};
const std::vector<std::uint8_t> kAnswer = {0, 0, 1, 2, 3, 4, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4, 0, 0};

// One log line per reply: head, location, middle text, the millisecond figure, then CRLF;
// Line(kDublin, 47) ends in "47\r\n".
std::string Line(const std::string& location, int ms) {
  return std::string(texts::kLatencyLineHead) + location + std::string(texts::kLatencyLineMiddle) +
         std::to_string(ms) + "\r\n";
}

// Summary with the sent count first and the received count second; Summary(10, 20) means ten
// probes sent and twenty datagrams counted.
std::string Summary(int sent, int received) {
  return std::string(texts::kSummaryHead) + std::to_string(sent) +
         std::string(texts::kSummaryMiddle) + std::to_string(received) +
         std::string(texts::kSummaryTail);
}

// Adds to Scenario a way to answer probes automatically and to run one whole test, capturing the
// log and the window's closability just before it closes.
class LatencyTest : public Scenario {
 protected:
  // Answers every probe after delayMs, copies times over.
  void AnswerEveryProbe(std::uint64_t delayMs, int copies = 1) {
    // onSend fires for each outgoing datagram, and each copy schedules its own delivery at the
    // same instant. With copies=2 and delayMs=1500, a probe sent at 1000 ms gets two replies at
    // 2500 ms.
    fake.onSend = [this, delayMs, copies](const fake::SentDatagram&) {
      for (int i = 0; i < copies; ++i) {
        fake.At(fake.Now() + delayMs, [this] { fake.Deliver(latency::kProbePort, kAnswer); });
      }
    };
  }

  // Runs a whole test on row from the menu; the log is read just before the user closes the
  // window at closeAt (relative to the start).
  void RunTest(int row, std::uint64_t closeAt = 12'000) {
    // closeAt counts from the clock at the call, not from zero, so a second RunTest in the same
    // test still gets its full 12 s.
    const std::uint64_t start = fake.Now();
    fake.At(start + closeAt, [this] {
      // Captured inside the callback, while the window still exists, before the Esc below closes
      // it.
      log = fake.EditText(ProbeLog);
      closeControlsAtEnd = fake.CloseControls(LatencyWindow);
      escAtEnd = fake.EscCloses(LatencyWindow);
      fake.PressEsc(LatencyWindow);
    });
    // The choice is queued before the right-click that shows the menu. The check below expects
    // RightClickList to return only once the modal window is gone.
    fake.QueueMenuChoice(kTestChoice);
    fake.RightClickList(regions::RegionList, row);
    EXPECT_FALSE(fake.WindowExists(LatencyWindow));
  }

  std::string log;
  bool closeControlsAtEnd = false;
  bool escAtEnd = false;
};

TEST_F(LatencyTest, TenProbesOneASecondAndALineForEveryReply) {
  fake.MapHost(kDublinHost, "192.0.2.1");
  AnswerEveryProbe(47);
  int portBeforeFirstProbe = 0;
  bool closeControlsWhileProbing = true;
  bool escWhileProbing = true;
  // At 500 ms, before the first probe leaves at 1000 ms, the probe socket must already be bound.
  fake.At(500, [&] { portBeforeFirstProbe = fake.BoundPort(ProbeSocket); });
  fake.At(5'500, [&] {
    closeControlsWhileProbing = fake.CloseControls(LatencyWindow);
    escWhileProbing = fake.EscCloses(LatencyWindow);
    // Both close attempts fall at 5.5 s, mid-probing. The window must outlive them, since RunTest
    // still reads the log at 12 s.
    fake.RequestClose(LatencyWindow);  // ignored while probing
    fake.PressEsc(LatencyWindow);
  });
  RunTest(kDublinRow);

  EXPECT_EQ(portBeforeFirstProbe, 19730);
  EXPECT_FALSE(closeControlsWhileProbing);
  EXPECT_FALSE(escWhileProbing);
  EXPECT_TRUE(closeControlsAtEnd);
  EXPECT_TRUE(escAtEnd);
  ASSERT_EQ(fake.Sent().size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const fake::SentDatagram& sent = fake.Sent()[i];
    // Probe i leaves at (i + 1) seconds after the window opened: 1000, 2000, up to 10000 ms.
    EXPECT_EQ(sent.atMs, 1'000 * (i + 1));
    EXPECT_EQ(sent.fromPort, 3075);
    EXPECT_EQ(sent.toAddress, "192.0.2.1");
    EXPECT_EQ(sent.toPort, 3075);
    EXPECT_EQ(sent.payload, kProbe);
  }
  std::string expected;
  // Every reply arrives 47 ms after its probe, so all ten lines read 47, and they come before the
  // summary.
  for (int i = 0; i < 10; ++i) expected += Line(kDublin, 47);
  expected += Summary(10, 10);
  EXPECT_EQ(log, expected);
  EXPECT_EQ(app::probeCount, 10);
  EXPECT_EQ(app::testHost, kDublinHost);
  EXPECT_EQ(latency::ProbesSent(), 10);
}

TEST_F(LatencyTest, WithoutRepliesTheBoxHoldsOnlyTheSummary) {
  fake.MapHost(kDublinHost, "192.0.2.1");
  // No replies are scheduled, so no reply line precedes the text compared below.
  RunTest(kDublinRow);
  EXPECT_EQ(log,
            "\r\nUDP\xD1\xD3\xB3\xD9\xB2\xE2\xCA\xD4\xBD\xE1\xCA\xF8.\xB7\xA2\xCB\xCD"
            "10\xB4\xCE,\xB3\xC9\xB9\xA6\xBD\xD3\xCA\xD5"
            "0\xB4\xCE\r\n\r\n\xD3\xC9\xD3\xDAR6S\xB7\xFE\xCE\xF1\xC6\xF7\xD6\xDA\xB6\xE0,"
            "\xB8\xC3\xCA\xFD\xBE\xDD\xBD\xF6\xB9\xA9\xB2\xCE\xBF\xBC");
}

TEST_F(LatencyTest, DuplicatesLateAndStrayDatagramsAllCount) {
  fake.MapHost(kDublinHost, "192.0.2.1");
  AnswerEveryProbe(1'500, 2);  // each reply twice, and only after the next probe has left
  fake.At(300, [this] { fake.Deliver(19730, {1}); });   // before the first probe
  fake.At(4'200, [this] { fake.Deliver(3075, {7}); });  // from anyone
  fake.At(6'100, [this] { fake.Deliver(3075, {}); });   // zero length: not a reply
  RunTest(kDublinRow);
  // A reply is timed against the latest probe: 500 ms. The stray before any probe shows the
  // uptime; the tenth probe's replies come after the summary was built.
  std::string expected = Line(kDublin, 300);
  // Probe p leaves at p seconds and its pair arrives at p + 1.5 s, after probe p + 1 left, so each
  // reads 500. The stray at 4200 ms falls after probe 4 at 4000 ms (200) and before probe 3's pair
  // at 4500 ms.
  for (int probe = 1; probe <= 9; ++probe) {
    if (probe == 3) expected += Line(kDublin, 200);
    expected += Line(kDublin, 500) + Line(kDublin, 500);
  }
  // 20 received = the two replies to each of probes 1 to 9 plus the two non-empty strays. The
  // tenth probe's pair at 11500 ms is timed against 10000 ms, giving 1500.
  expected += Summary(10, 20) + Line(kDublin, 1'500) + Line(kDublin, 1'500);
  EXPECT_EQ(log, expected);
}

TEST_F(LatencyTest, AReplyAfterTheSummaryFollowsItOnTheSameLine) {
  fake.MapHost(kDublinHost, "192.0.2.1");
  // At 11500 ms the latest probe left at 10000 ms, so the line reads 1500. The received count
  // stays 0 because the summary was already written.
  fake.At(11'500, [this] { fake.Deliver(3075, kAnswer); });
  RunTest(kDublinRow);
  EXPECT_EQ(log, Summary(10, 0) + Line(kDublin, 1'500));
}

TEST_F(LatencyTest, APortInUseSendsNothingAndNeverRetries) {
  fake.MapHost(kDublinHost, "192.0.2.1");
  // With the probe port taken, nothing is sent and the summary counts zero sent.
  fake.OccupyPort(3075);
  RunTest(kDublinRow);
  EXPECT_TRUE(fake.Sent().empty());
  EXPECT_EQ(log, Summary(0, 0));
}

TEST_F(LatencyTest, UnresolvableAndEmptyHostsSendNothingAndSaySo) {
  RunTest(kDublinRow);  // the name is not mapped: it does not resolve
  EXPECT_TRUE(fake.Sent().empty());
  EXPECT_EQ(log, Summary(0, 0));

  // No row: an empty host, never a broadcast. A stray datagram shows an empty location, timed
  // against a send time of 0 as no probe ever left.
  const std::uint64_t strayAt = fake.Now() + 2'500;
  fake.At(strayAt, [this] { fake.Deliver(3075, {9}); });
  // Clearing the selection makes RunTest(-1) start a test with no row chosen.
  fake.ClickList(regions::RegionList, -1);
  RunTest(-1);
  EXPECT_TRUE(app::testHost.empty());
  EXPECT_TRUE(fake.Sent().empty());
  EXPECT_EQ(log, Line("", static_cast<int>(strayAt)) + Summary(0, 1));
}

TEST_F(LatencyTest, TheResolverTimeIsNotLatency) {
  // The resolver takes 200 ms here; the extra 2 s before closing leaves room for it.
  fake.MapHost(kDublinHost, "192.0.2.1", 200);
  AnswerEveryProbe(30);
  RunTest(kDublinRow, 14'000);
  EXPECT_EQ(log.substr(0, Line(kDublin, 30).size()), Line(kDublin, 30));
  EXPECT_EQ(log.find(Line(kDublin, 230)), std::string::npos);
}

TEST_F(LatencyTest, AWrapOfTheMillisecondCounterGivesTheTrueInterval) {
  // A count of 0xFFFFFFFF minus 1020 puts the first probe, at +1000 ms, 20 ms before a 32-bit
  // wrap. Its reply 47 ms later lands after the wrap and must still read 47.
  fake.SetNow(0xFFFF'FFFFull - 1'020);  // the first probe leaves 20 ms before the wrap
  fake.MapHost(kDublinHost, "192.0.2.1");
  AnswerEveryProbe(47);
  RunTest(kDublinRow);
  EXPECT_EQ(log.substr(0, Line(kDublin, 47).size()), Line(kDublin, 47));
  EXPECT_NE(log.find(Summary(10, 10)), std::string::npos);
}

TEST_F(LatencyTest, AWindowClosedDuringTheLastWaitIsNotTouchedAgain) {
  fake.MapHost(kDublinHost, "192.0.2.1");
  // 10500 ms is after the tenth probe at 10000 ms, inside the final wait. All ten probes were
  // sent, and no call may reach the destroyed window afterwards.
  fake.At(10'500, [this] { fake.DestroyWindow(LatencyWindow); });
  fake.QueueMenuChoice(kTestChoice);
  fake.RightClickList(regions::RegionList, kDublinRow);
  EXPECT_FALSE(fake.WindowExists(LatencyWindow));
  EXPECT_EQ(fake.Sent().size(), 10u);
  EXPECT_EQ(fake.StrayCalls(), 0);
}

TEST_F(LatencyTest, ClosingInTheFirstSecondSendsNothingAndReopeningStartsAfresh) {
  fake.MapHost(kDublinHost, "192.0.2.1");
  AnswerEveryProbe(47);
  RunTest(kDublinRow);
  // Kept from the first run to show that the reopened window leaves sendTick alone until it sends.
  const std::int32_t lastSendTick = app::sendTick;
  EXPECT_EQ(app::probeCount, 10);

  std::string logAtOpen = "unread";
  std::int32_t countAtOpen = -1;
  std::int32_t sendTickAtOpen = 0;
  const std::uint64_t start = fake.Now();
  // At 400 ms, before any probe of the second run, the log is empty and probeCount is back at 0.
  fake.At(start + 400, [&] {
    logAtOpen = fake.EditText(ProbeLog);
    countAtOpen = app::probeCount;
    sendTickAtOpen = app::sendTick;
    fake.RequestClose(LatencyWindow);
  });
  fake.QueueMenuChoice(kTestChoice);
  fake.RightClickList(regions::RegionList, kDublinRow);
  EXPECT_EQ(logAtOpen, "");
  EXPECT_EQ(countAtOpen, 0);
  EXPECT_EQ(sendTickAtOpen, lastSendTick);
  EXPECT_EQ(fake.Sent().size(), 10u);  // nothing more
}

}  // namespace
