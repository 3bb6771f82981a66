// The contract for the datagram control and name resolution, against every toolkit, on
// 127.0.0.1 only.

#include "tests/contract/contract_fixture.h"

namespace contract {
namespace {

class NetworkContract : public ContractTest {};

// --- Datagram control ---

TEST_P(NetworkContract, DatagramControlBindsTheDefaultPortAtCreation) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  EXPECT_EQ(driver->BoundPort(Socket), ui::kDefaultDatagramPort);

  driver->RequestClose(Net);
  EXPECT_EQ(driver->BoundPort(Socket), 0);
}

TEST_P(NetworkContract, DatagramControlRebindsToANewPortAndListensThere) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  const int port = driver->FreePort();

  toolkit().SetDatagramPort(Socket, port);

  EXPECT_EQ(driver->BoundPort(Socket), port);
  driver->Deliver(port, {0xFF, 0xFF});
  EXPECT_TRUE(driver->RunUntil([] { return record.datagrams == 1; }, kBudgetMs));
}

TEST_P(NetworkContract, PortHeldByAnotherSocketFailsAndIsNotTriedAgain) {
  ASSERT_TRUE(toolkit().LoadWindow(OtherNet, nullptr, false));
  ASSERT_EQ(driver->BoundPort(OtherSocket), kHeldPort);
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));

  toolkit().SetDatagramPort(Socket, kHeldPort);
  EXPECT_EQ(driver->BoundPort(Socket), 0);
  const int receiver = driver->OpenReceiver();
  EXPECT_FALSE(toolkit().SendDatagram(Socket, "127.0.0.1", receiver, app::ByteString({1})));

  driver->RequestClose(OtherNet);  // the port is free now, but the same port is not retried
  toolkit().SetDatagramPort(Socket, kHeldPort);
  EXPECT_EQ(driver->BoundPort(Socket), 0);

  const int other = driver->FreePort();
  toolkit().SetDatagramPort(Socket, other);
  EXPECT_EQ(driver->BoundPort(Socket), other);
  toolkit().SetDatagramPort(Socket, kHeldPort);
  EXPECT_EQ(driver->BoundPort(Socket), kHeldPort);
}

TEST_P(NetworkContract, SamePortKeepsTheSocket) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  toolkit().SetDatagramPort(Socket, ui::kDefaultDatagramPort);
  EXPECT_EQ(driver->BoundPort(Socket), ui::kDefaultDatagramPort);
}

TEST_P(NetworkContract, PortZeroOrLessCountsAsOne) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  for (const int port : {0, -1}) {
    SCOPED_TRACE(port);
    toolkit().SetDatagramPort(Socket, driver->FreePort());

    toolkit().SetDatagramPort(Socket, port);
    // Port 1 binds only with the privilege for it; either way it is port 1 or nothing.
    const int bound = driver->BoundPort(Socket);
    EXPECT_TRUE(bound == 1 || bound == 0) << bound;
    toolkit().SetDatagramPort(Socket, 1);  // the same port: nothing changes
    EXPECT_EQ(driver->BoundPort(Socket), bound);
  }
}

TEST_P(NetworkContract, EachNonEmptyDatagramRaisesOneEventAndEmptyOnesNone) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  driver->Deliver(ui::kDefaultDatagramPort, {});
  driver->Deliver(ui::kDefaultDatagramPort, {0x00});
  driver->Deliver(ui::kDefaultDatagramPort, {});
  driver->Deliver(ui::kDefaultDatagramPort, {0x00, 0x00, 0x01});
  driver->Deliver(ui::kDefaultDatagramPort, std::vector<std::uint8_t>(1400, 0xAB));

  EXPECT_TRUE(driver->RunUntil([] { return record.datagrams >= 3; }, kBudgetMs));
  driver->Settle(kQuietMs);
  EXPECT_EQ(record.datagrams, 3);
}

TEST_P(NetworkContract, ArrivalTimeLiesBetweenTheSendAndTheHandler) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  EXPECT_EQ(toolkit().ArrivalMicros(Socket), 0u);
  const std::uint64_t before = toolkit().UptimeMicros();
  driver->Deliver(ui::kDefaultDatagramPort, {0x01});
  driver->PassTimeWithoutEvents(20);  // the program is busy: the datagram waits for dispatch
  ASSERT_TRUE(driver->RunUntil([] { return record.datagrams == 1; }, kBudgetMs));
  EXPECT_GE(record.arrivalMicros, before);
  EXPECT_LE(record.arrivalMicros, record.handledMicros);
  EXPECT_GE(record.handledMicros, before + 20'000);
  EXPECT_EQ(toolkit().ArrivalMicros(Socket), record.arrivalMicros);
}

TEST_P(NetworkContract, EachDatagramIsTimedFromWhenItCameNotFromWhenItsEventRan) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  // Linux switches its receive stamps on a moment after the first socket asks for them (a
  // deferred job); until then a datagram is stamped when it is read. Let that pass first.
  driver->PassTimeWithoutEvents(100);
  // Two datagrams 150 ms apart while the program is busy: both wait for dispatch until the end.
  const std::uint64_t first = toolkit().UptimeMicros();
  driver->Deliver(ui::kDefaultDatagramPort, {0x01});
  driver->PassTimeWithoutEvents(150);
  const std::uint64_t second = toolkit().UptimeMicros();
  driver->Deliver(ui::kDefaultDatagramPort, {0x02});
  driver->PassTimeWithoutEvents(150);
  const std::uint64_t busyUntil = toolkit().UptimeMicros();

  ASSERT_TRUE(driver->RunUntil([] { return record.datagrams == 2; }, kBudgetMs));

  ASSERT_EQ(record.arrivals.size(), 2u);
  // Generous for a loaded machine, yet far from the dispatch, which came 150-300 ms later.
  constexpr std::uint64_t kSlackMicros = 75'000;
  EXPECT_GE(record.arrivals[0], first);
  EXPECT_LT(record.arrivals[0], first + kSlackMicros);
  EXPECT_GE(record.arrivals[1], second);
  EXPECT_LT(record.arrivals[1], second + kSlackMicros);
  EXPECT_GE(record.handledMicros, busyUntil);
}

TEST_P(NetworkContract, DatagramsWaitingWhenTheWindowClosesAreNeverReported) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  for (std::uint8_t i = 1; i <= 3; ++i) driver->Deliver(ui::kDefaultDatagramPort, {i});
  driver->PassTimeWithoutEvents(50);  // they have reached the program, not yet its handler

  driver->RequestClose(Net);
  driver->Settle(kQuietMs);
  EXPECT_EQ(record.datagrams, 0);

  // The port is free again at once, and the new socket reports only what comes to it now.
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  EXPECT_EQ(driver->BoundPort(Socket), ui::kDefaultDatagramPort);
  driver->Deliver(ui::kDefaultDatagramPort, {4});
  EXPECT_TRUE(driver->RunUntil([] { return record.datagrams == 1; }, kBudgetMs));
  driver->Settle(kQuietMs);
  EXPECT_EQ(record.datagrams, 1);
}

TEST_P(NetworkContract, ReleaseFromADatagramHandlerReportsNoFurtherDatagram) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  record.onDatagram = [] { Toolkit().Release(); };
  for (std::uint8_t i = 1; i <= 3; ++i) driver->Deliver(ui::kDefaultDatagramPort, {i});
  driver->PassTimeWithoutEvents(50);

  toolkit().RunEventLoop();

  EXPECT_EQ(record.datagrams, 1);
  EXPECT_FALSE(toolkit().WindowExists(Net));
  EXPECT_EQ(driver->BoundPort(Socket), 0);
  driver->Deliver(ui::kDefaultDatagramPort, {4});
  driver->Settle(kQuietMs);
  EXPECT_EQ(record.datagrams, 1);
}

TEST_P(NetworkContract, SendDatagramSendsAllBytesFromTheControlsPort) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  const int receiver = driver->OpenReceiver();
  const std::vector<std::uint8_t> probe = {0xFF, 0xFF, 0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

  EXPECT_TRUE(toolkit().SendDatagram(Socket, "127.0.0.1", receiver, app::ByteString(probe)));

  const std::vector<ReceivedDatagram> received = driver->Received(receiver);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].payload, probe);
  EXPECT_EQ(received[0].fromPort, ui::kDefaultDatagramPort);
}

TEST_P(NetworkContract, SendDatagramResultsByHostAndPayload) {
  ASSERT_TRUE(toolkit().LoadWindow(Net, nullptr, false));
  driver->MapHost("beacon.quillmere.invalid", "127.0.0.1");
  struct Case {
    const char* what;
    std::string host;
    std::vector<std::uint8_t> payload;
    bool result;
    bool arrives;
  };
  const Case cases[] = {
      {"dotted address", "127.0.0.1", {1, 2}, true, true},
      {"name that resolves", "beacon.quillmere.invalid", {3}, true, true},
      {"empty host is never the broadcast address", "", {4}, false, false},
      {"name that does not resolve", "no-such-host.invalid", {5}, false, false},
      {"empty payload sends nothing", "127.0.0.1", {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int receiver = driver->OpenReceiver();

    EXPECT_EQ(toolkit().SendDatagram(Socket, c.host, receiver, app::ByteString(c.payload)),
              c.result);

    EXPECT_EQ(driver->Received(receiver).size(), c.arrives ? 1u : 0u);
  }
}

TEST_P(NetworkContract, ResolveHostGivesTheDottedAddress) {
  driver->MapHost("beacon.quillmere.invalid", "127.0.0.1");
  struct Case {
    std::string host;
    std::string address;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1"},
      {"192.0.2.7", "192.0.2.7"},  // dotted: taken as it is, nothing is looked up
      {"beacon.quillmere.invalid", "127.0.0.1"},
      {"no-such-host.invalid", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(toolkit().ResolveHost(c.host), c.address);
  }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, NetworkContract, kToolkits, ToolkitName);

}  // namespace
}  // namespace contract
