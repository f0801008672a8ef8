// The VXI-11, HiSLIP and SOCKET backends through the VISA C API, against two simulated
// instruments served in this process on 127.0.0.81 and 127.0.0.82 (VXI-11 with its portmapper
// on a test port, HiSLIP on 4880, SOCKET on 5025). Each behaviour is one test run over the three
// transports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session_io.h"
#include "sim/engine/simulator.h"
#include "sim/server/server.h"
#include "sim/testing/vxi11_test_server.h"
#include "visa.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const kHosts[] = {"127.0.0.81", "127.0.0.82"};
constexpr const char* kNobody = "127.0.0.83";  // no simulator listens here

struct Instrument {
  Instrument(const std::string& host, const std::string& serial) : sim(options(serial)) {
    servers.push_back(sim::testing::startVxi11TestServer(sim, host));
    servers.push_back(sim::startHislipServer(sim, host, 4880));
    servers.push_back(sim::startSocketServer(sim, host, 5025));
  }
  ~Instrument() {
    for (auto& server : servers) server->stop();
  }

  static sim::SimulatorOptions options(const std::string& serial) {
    sim::SimulatorOptions o;
    o.identity.serial = serial;
    return o;
  }

  // What arrived on `transport`, in order.
  std::vector<sim::TranscriptEntry> entries(const std::string& transport) {
    std::vector<sim::TranscriptEntry> found;
    for (auto& e : sim.transcript().snapshot()) {
      if (e.transport == transport) found.push_back(e);
    }
    return found;
  }

  bool hasEvent(const std::string& transport, const std::string& what) {
    auto all = entries(transport);
    return std::any_of(all.begin(), all.end(),
                       [&](const sim::TranscriptEntry& e) { return e.event && e.bytes == what; });
  }

  sim::Simulator sim;
  std::vector<std::unique_ptr<sim::Server>> servers;
};

struct Transport {
  const char* name;
  const char* resourceFormat;  // %s: the host
  const char* transcriptName;
  bool deviceClear;      // viClear reaches the instrument as a device clear
  ViStatus writeOnDrop;  // a write the instrument answers by hanging up
  // Writes after a lost connection report it.
  bool writeAfterLossFails;
  // How a whole reply read ends: END, or on a raw socket the line feed as termination character.
  ViStatus replyEnd;
};

const Transport kTransports[] = {
    // VXI-11 confirms each write with a reply, so the lost link shows at once.
    {"Vxi11", "TCPIP::%s::inst0::INSTR", "vxi11", true, VI_ERROR_CONN_LOST, true, VI_SUCCESS},
    {"Hislip", "TCPIP::%s::hislip0::INSTR", "hislip", true, VI_SUCCESS, true, VI_SUCCESS},
    {"Socket", "TCPIP0::%s::5025::SOCKET", "socket", false, VI_SUCCESS, true, VI_SUCCESS_TERM_CHAR},
};

bool isSocket(const Transport& t) {
  return std::string(t.name) == "Socket";
}

class TcpipBackends : public ::testing::TestWithParam<Transport> {
 protected:
  static void SetUpTestSuite() {
    instruments_[0] = std::make_unique<Instrument>(kHosts[0], "SIM0081");
    instruments_[1] = std::make_unique<Instrument>(kHosts[1], "SIM0082");
  }
  static void TearDownTestSuite() {
    instruments_[0].reset();
    instruments_[1].reset();
  }

  void SetUp() override {
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    for (auto& i : instruments_) {
      i->sim.setFault({});
      i->sim.transcript().clear();
    }
  }
  void TearDown() override {
    if (rm_ != VI_NULL) viClose(rm_);
    for (auto& i : instruments_) i->sim.setFault({});
  }

  std::string resource(int index, const char* host = nullptr) const {
    char name[128];
    std::snprintf(name, sizeof name, GetParam().resourceFormat, host ? host : kHosts[index]);
    return name;
  }

  ViSession open(int index = 0) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm_, resource(index).c_str(), VI_NULL, 0, &vi), VI_SUCCESS) << resource(index);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000);
    if (isSocket(GetParam())) {
      EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    }
    return vi;
  }

  static ViStatus write(ViSession vi, const std::string& text) {
    ViUInt32 n = 0;
    ViStatus s = visa_test::writeText(vi, text, &n);
    if (s == VI_SUCCESS) {
      EXPECT_EQ(n, text.size());
    }
    return s;
  }

  using ReadResult = visa_test::ReadResult;
  static ReadResult read(ViSession vi, std::size_t count = 512) {
    return visa_test::readText(vi, count);
  }

  static std::string query(ViSession vi, const std::string& text) {
    EXPECT_EQ(write(vi, text), VI_SUCCESS);
    ReadResult r = read(vi);
    EXPECT_EQ(r.status, GetParam().replyEnd);
    return r.bytes;
  }

  Instrument& instrument(int index = 0) { return *instruments_[index]; }

  static std::unique_ptr<Instrument> instruments_[2];
  ViSession rm_ = VI_NULL;
};

std::unique_ptr<Instrument> TcpipBackends::instruments_[2];

TEST_P(TcpipBackends, QueriesReachTheInstrumentNamed) {
  ViSession a = open(0);
  ViSession b = open(1);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(query(a, "*IDN?\n"), "VELTRANO LABS,6284,SIM0081,1.00\n");
    EXPECT_EQ(query(b, "*IDN?\n"), "VELTRANO LABS,6284,SIM0082,1.00\n");
  }
  // A message without a reply, then one whose reply depends on it.
  EXPECT_EQ(write(a, "*ESE 36\n"), VI_SUCCESS);
  EXPECT_EQ(query(a, "*ESE?\n"), "+36\n");

  std::vector<std::string> messages;
  for (auto& e : instrument(0).entries(GetParam().transcriptName)) {
    if (!e.event) messages.push_back(e.bytes);
  }
  EXPECT_EQ(messages,
            (std::vector<std::string>{"*IDN?\n", "*IDN?\n", "*IDN?\n", "*ESE 36\n", "*ESE?\n"}));
}

TEST_P(TcpipBackends, ReplyLargerThanTheBufferComesInPieces) {
  ViSession vi = open();
  instrument().sim.setFault({sim::FaultKind::LongReply, 0, 300, 1});
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  ReadResult first = read(vi, 128);
  EXPECT_EQ(first.status, VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(first.bytes.size(), 128u);
  ReadResult second = read(vi, 128);
  EXPECT_EQ(second.status, VI_SUCCESS_MAX_CNT);
  ReadResult rest = read(vi, 512);
  EXPECT_EQ(rest.status, GetParam().replyEnd);
  std::string whole = first.bytes + second.bytes + rest.bytes;
  EXPECT_EQ(whole.size(), 300u);
  EXPECT_EQ(whole.find('\n'), 299u);
  // The link is in step again.
  EXPECT_EQ(query(vi, "*IDN?\n"), "VELTRANO LABS,6284,SIM0081,1.00\n");
}

TEST_P(TcpipBackends, LargeMessageArrivesWhole) {
  // Larger than the maximum the VXI-11 and HiSLIP servers take in one piece (1 MiB): the message
  // goes in several pieces with END on the last only, and the instrument sees one message.
  std::string message;
  while (message.size() < 1500000) message += "*CLS;";
  message += "*IDN?\n";
  ViSession vi = open();
  // 300,000 commands take the instrument a while, longer still in a sanitizer build.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 60000), VI_SUCCESS);
  EXPECT_EQ(query(vi, message), "VELTRANO LABS,6284,SIM0081,1.00\n");
  auto entries = instrument().entries(GetParam().transcriptName);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().bytes.size(), message.size());
  EXPECT_TRUE(entries.back().bytes == message);
}

TEST_P(TcpipBackends, SilentInstrumentTimesOut) {
  ViSession vi = open();
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);
  instrument().sim.setFault({sim::FaultKind::Silence, 0, 0, 1});
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  auto start = Clock::now();
  ReadResult r = read(vi);
  auto elapsed = Clock::now() - start;
  EXPECT_EQ(r.status, VI_ERROR_TMO);
  EXPECT_EQ(r.bytes, "");
  EXPECT_GE(elapsed, 270ms);
  EXPECT_LE(elapsed, 900ms);
  // The next query is answered.
  EXPECT_EQ(query(vi, "*IDN?\n"), "VELTRANO LABS,6284,SIM0081,1.00\n");
}

// A reply that comes after its read timed out is not given to the read after the next query:
// a VXI-11 instrument drops it when that query arrives, HiSLIP matches replies to messages, and
// a raw socket is replaced by a new connection before the next query goes out.
TEST_P(TcpipBackends, LateReplyAfterATimeOut) {
  ViSession vi = open();
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);
  instrument().sim.setFault({sim::FaultKind::Delay, 600, 0, 1});
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  EXPECT_EQ(read(vi).status, VI_ERROR_TMO);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000), VI_SUCCESS);
  ASSERT_EQ(write(vi, "*OPC?\n"), VI_SUCCESS);
  ReadResult r = read(vi);
  EXPECT_EQ(r.status, GetParam().replyEnd);
  EXPECT_EQ(r.bytes, "1\n");
}

TEST_P(TcpipBackends, DroppedConnectionIsReportedUntilReopened) {
  ViSession vi = open();
  instrument().sim.setFault({sim::FaultKind::Drop, 0, 0, 1});
  EXPECT_EQ(write(vi, "*IDN?\n"), GetParam().writeOnDrop);
  EXPECT_EQ(read(vi).status, VI_ERROR_CONN_LOST);
  // No reconnecting behind the caller's back.
  if (GetParam().writeAfterLossFails) {
    EXPECT_EQ(write(vi, "*IDN?\n"), VI_ERROR_CONN_LOST);
  }
  EXPECT_EQ(read(vi).status, VI_ERROR_CONN_LOST);
  // A clear cannot reach an instrument that is gone.
  EXPECT_EQ(viClear(vi), VI_ERROR_CONN_LOST);
  EXPECT_EQ(viClose(vi), VI_SUCCESS);
  ViSession again = open();
  EXPECT_EQ(query(again, "*IDN?\n"), "VELTRANO LABS,6284,SIM0081,1.00\n");
}

TEST_P(TcpipBackends, ClearDropsTheUnreadReply) {
  ViSession vi = open();
  instrument().sim.setFault({sim::FaultKind::LongReply, 0, 300, 1});
  ASSERT_EQ(write(vi, "*IDN?\n"), VI_SUCCESS);
  ASSERT_EQ(read(vi, 100).status, VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(viClear(vi), VI_SUCCESS);
  EXPECT_EQ(instrument().hasEvent(GetParam().transcriptName, "device clear"),
            GetParam().deviceClear);
  // The rest of the long reply is gone: the next read gets the next reply.
  EXPECT_EQ(query(vi, "*IDN?\n"), "VELTRANO LABS,6284,SIM0081,1.00\n");
  // And again: message numbering starts over after each clear.
  EXPECT_EQ(viClear(vi), VI_SUCCESS);
  EXPECT_EQ(query(vi, "*IDN?\n"), "VELTRANO LABS,6284,SIM0081,1.00\n");
}

TEST_P(TcpipBackends, ClosingTheResourceManagerClosesItsSessions) {
  ViSession vi = open();
  EXPECT_EQ(query(vi, "*IDN?\n"), "VELTRANO LABS,6284,SIM0081,1.00\n");
  ASSERT_EQ(viClose(rm_), VI_SUCCESS);
  rm_ = VI_NULL;
  EXPECT_EQ(write(vi, "*IDN?\n"), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(read(vi).status, VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClear(vi), VI_ERROR_INV_OBJECT);
  // The instrument sees the link go (bounded wait: the servers notice on their own threads).
  auto until = Clock::now() + 5s;
  while (!instrument().hasEvent(GetParam().transcriptName, "close") && Clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(instrument().hasEvent(GetParam().transcriptName, "close"));
}

TEST_P(TcpipBackends, NothingListeningIsResourceNotFound) {
  ViSession vi = VI_NULL;
  EXPECT_EQ(viOpen(rm_, resource(0, kNobody).c_str(), VI_NULL, 0, &vi), VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(vi, VI_NULL);
}

INSTANTIATE_TEST_SUITE_P(Transports, TcpipBackends, ::testing::ValuesIn(kTransports),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
