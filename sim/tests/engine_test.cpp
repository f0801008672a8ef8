// The simulated counter without any network: parsing, the command set, readings, status and
// faults, driven through Session exactly as the servers drive it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

#include "sim/engine/scpi_parser.h"
#include "sim/engine/simulator.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// A single message holding four units: an absolute four-node header with a time suffix, a common
// query, a header with two comma-separated parameters, and a node with a numeric suffix. The
// semicolon inside the quoted string does not split units, and the trailing CR LF is taken as the
// terminator.
TEST(ScpiParser, SplitsUnitsHeadersAndParameters) {
  scpi::ParsedMessage m =
      scpi::parseMessage(":FREQ:ARM:STOP:TIM 0.1S;*IDN?;TRACE SCALE,1.5;EVEN2:FEED \"INP;1\"\r\n");
  ASSERT_FALSE(m.error);
  ASSERT_EQ(m.units.size(), 4u);
  EXPECT_TRUE(m.units[0].absolute);
  EXPECT_EQ(m.units[0].nodes.size(), 4u);
  EXPECT_EQ(m.units[0].params, std::vector<std::string>{"0.1S"});
  EXPECT_TRUE(m.units[1].common);
  EXPECT_TRUE(m.units[1].query);
  EXPECT_EQ(m.units[2].params, (std::vector<std::string>{"SCALE", "1.5"}));
  EXPECT_EQ(m.units[3].nodes[0].suffix, 2);
  EXPECT_EQ(m.units[3].params, std::vector<std::string>{"\"INP;1\""});
}

// Each text must fail while parsing, with exactly the given code. The cases cover an unclosed
// quote, an empty node between colons, a sixteen-letter header, a control byte, an empty trailing
// parameter and a node suffix followed by letters.
TEST(ScpiParser, ReportsSyntaxErrors) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"FREQ 'unterminated", -151}, {"FREQ::ARM", -102},    {"ABCDEFGHIJKLMNOP?", -112},
      {"FREQ\x01 1", -101},         {"TRACE SCALE,", -109}, {"FREQ2X", -102},
  };
  for (const Case& c : cases) {
    scpi::ParsedMessage m = scpi::parseMessage(c.text);
    ASSERT_TRUE(m.error) << c.text;
    EXPECT_EQ(m.error->code, c.code) << c.text;
  }
}

TEST(ScpiParser, ReadsNumbersWithSuffixes) {
  // Every suffix is allowed here, so the cases test only the multipliers and spacing.
  const std::vector<std::string> any = {"HZ", "S", "DEG", "V", "PCT", "OHM"};
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0.1S", 0.1},    {"10 KHZ", 1e4},     {"5000.000000 uHZ", 5e-3},
      {"10  HZ", 10},   {"5 nS", 5e-9},      {"10 MHZ", 1e7},
      {"5 mS", 5e-3},   {"+1.5E+003", 1500}, {"-2.5e-3 V", -2.5e-3},
      {"10 KDeg", 1e4}, {"3 MAHZ", 3e6},     {"7 K", 7e3},
  };
  // The tolerance is relative, so 5e-9 and 1e7 are both held to twelve digits. From the cases, "M"
  // and "m" give 1e-3 before a unit, while "MA" and "MHZ" give 1e6. "7 K" is a bare multiplier,
  // and case is ignored, as in "KDeg".
  for (const Case& c : cases) {
    scpi::NumberResult r = scpi::parseNumber(c.text, any);
    ASSERT_TRUE(r.number) << c.text << " error " << r.error.code;
    EXPECT_NEAR(r.number->value, c.value, std::abs(c.value) * 1e-12) << c.text;
  }
  // The error cases: text that is not a number, an unknown suffix, any suffix when the allowed
  // list is empty, and an exponent that overflows a double.
  EXPECT_EQ(scpi::parseNumber("abc", any).error.code, -104);
  EXPECT_EQ(scpi::parseNumber("5 XYZ", any).error.code, -131);
  EXPECT_EQ(scpi::parseNumber("5 S", {}).error.code, -138);
  EXPECT_EQ(scpi::parseNumber("1e999", any).error.code, -222);
}

// The layout is a sign, one digit, eleven decimals and a signed exponent of at least three digits.
// The 1e-120 case shows a longer exponent is kept whole, and zero still gets a plus sign.
TEST(ScpiParser, FormatsReadingsInTheReplyLayout) {
  EXPECT_EQ(scpi::formatNr3(12345.6789012), "+1.23456789012E+004");
  EXPECT_EQ(scpi::formatNr3(-2.5e-7), "-2.50000000000E-007");
  EXPECT_EQ(scpi::formatNr3(0), "+0.00000000000E+000");
  EXPECT_EQ(scpi::formatNr3(9.91e37), "+9.91000000000E+037");
  EXPECT_EQ(scpi::formatNr3(1e-120), "+1.00000000000E-120");
}

// A list without '@' gives an empty optional, and a range "1:3" expands to every channel in it. In
// unquote, a doubled quote stands for one quote, and a lone inner quote is rejected.
TEST(ScpiParser, ChannelListsAndStrings) {
  EXPECT_EQ(scpi::parseChannelList("(@1)"), std::vector<int>{1});
  EXPECT_EQ(scpi::parseChannelList("( @1:3 )"), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(scpi::parseChannelList("(1)"));
  EXPECT_EQ(scpi::unquote("'it''s'"), "it's");
  EXPECT_FALSE(scpi::unquote("'a'b'"));
}

// A session on a fresh simulator with helpers to talk to it.
class EngineTest : public ::testing::Test {
 protected:
  // The transport name goes to openSession; subclasses pass a different one to get that
  // transport's reply rules.
  explicit EngineTest(std::string transport = "socket") : transport_(std::move(transport)) {}

  // Each test gets its own simulator, so settings, the error queue and the transcript start fresh.
  void SetUp() override {
    SimulatorOptions options;
    options.signal.noiseRelative = 0;  // exact values
    sim_ = std::make_unique<Simulator>(options);
    session_ = sim_->openSession(transport_);
  }

  void send(std::string_view message) {
    // The line feed ends the message, so callers pass bare commands. Checking for Continue catches
    // a message handled as a request to drop the connection.
    ASSERT_EQ(session_->receive(std::string(message) + "\n"), Session::Disposition::Continue);
  }

  // The whole next reply, waiting up to `timeout`; "<timeout>" when none came.
  std::string read(std::chrono::milliseconds timeout = 2000ms) {
    // waitAndTake hands over at most 7 bytes per call, so most replies arrive in pieces and the
    // loop checks reassembly. For example, "+0,\"No error\"\n" is 14 bytes and takes two calls.
    // One deadline bounds the whole reply.
    std::string reply;
    auto deadline = Clock::now() + timeout;
    while (auto out = session_->waitAndTake(7, deadline)) {
      reply += out->bytes;
      if (out->endOfMessage) return reply;
    }
    // A reply that starts but never ends also gives "<timeout>", and its partial bytes are
    // dropped.
    return "<timeout>";
  }

  std::string query(std::string_view message) {
    send(message);
    return read();
  }

  // Each call takes one entry from the error queue, oldest first.
  std::string error() { return query("SYST:ERR?"); }

  std::string transport_;
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Session> session_;
};

TEST_F(EngineTest, IdentifiesAndKeepsAnErrorQueue) {
  EXPECT_EQ(query("*IDN?"), "VELTRANO LABS,6284,SIM0001,1.00\n");
  EXPECT_EQ(error(), "+0,\"No error\"\n");
  // An unknown header queues an error and sets the event status bit, with no reply.
  send("BOGUS:CMD 1");
  send("*ESR?");
  EXPECT_EQ(read(), "+32\n");  // command error bit
  EXPECT_EQ(error(), "-113,\"Undefined header\"\n");
  // Errors come out in the order they were sent: the bad coupling keyword first, then the level
  // out of range.
  send("INP:COUP XX");
  send("EVEN:LEV 60");  // beyond the range of the x10 attenuator
  EXPECT_EQ(error(), "-224,\"Illegal parameter value\"\n");
  EXPECT_EQ(error(), "-222,\"Data out of range\"\n");
  send("*CLS");
  EXPECT_EQ(query("*ESR?"), "+0\n");
  send("NOPE");
  send("*IDN?");
  // The sleep gives the *IDN? reply time to reach the output queue before the status byte is read.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(session_->statusByte() & 0x14, 0x14);  // error queue not empty, reply waiting
}

TEST_F(EngineTest, ErrorQueueOverflowKeepsTheLastSlotForTheOverflow) {
  // Forty errors go in but only thirty entries come out. The last slot holds the overflow entry,
  // and the errors after it are lost.
  for (int i = 0; i < 40; ++i) send("NOPE");
  for (int i = 0; i < 29; ++i) EXPECT_EQ(error(), "-113,\"Undefined header\"\n");
  EXPECT_EQ(error(), "-350,\"Queue overflow\"\n");
  EXPECT_EQ(error(), "+0,\"No error\"\n");
}

TEST_F(EngineTest, SettingsAnswerInShortFormAndFollowThePathRule) {
  // After a semicolon, a header without a leading colon resolves under the previous header's path,
  // so TIMer becomes FREQ:ARM:STOP:TIMer. ":INP2" restarts from the root, and COUP then lands
  // under INP2.
  send("FREQuency:ARM:STOP:SOURce TIMer;TIMer 0.2S;:INP2:IMP 50;COUP DC");
  EXPECT_EQ(error(), "+0,\"No error\"\n");
  // Queries answer keywords in short uppercase form and numbers in the NR3 layout.
  EXPECT_EQ(query("FREQ:ARM:STOP:SOUR?;TIM?"), "TIM;+2.00000000000E-001\n");
  // The leading colon reaches channel 1, which still has its default AC while channel 2 is DC.
  EXPECT_EQ(query("INP2:IMP?;COUP?;:INP:COUP?"), "+5.00000000000E+001;DC;AC\n");
  send("EVENt2:FEED \"INPut1\"");
  // The feed string is returned in short form even though it was set in long form.
  EXPECT_EQ(query("EVEN2:FEED?"), "\"INP1\"\n");
  send(":TINTerval:ARM:ESTART:LAYer1:SOURce INTernal1");
  EXPECT_EQ(query("TINT:ARM:ESTAR:LAY1:SOUR?"), "INT1\n");
  send("EVEN:LEV:ABS 50;:INP:ATT 10");  // the level may come before the attenuator
  EXPECT_EQ(error(), "+0,\"No error\"\n");
  send("FREQ:ARM:STOP:SOUR TIM;FUNC 'FREQ 2'");  // FUNC is not under FREQ:ARM:STOP
  EXPECT_EQ(error(), "-113,\"Undefined header\"\n");
}

TEST_F(EngineTest, FunctionNamesFollowConfiguration) {
  struct Case {
    const char* command;
    const char* name;
  } cases[] = {
      {"FUNC 'FREQ 1'", "FREQ"},
      {"FUNC 'FREQ 2'", "FREQ 2"},
      {"CONF:PER (@3)", "PER 3"},
      {"CONF:FREQ:RAT (@1),(@2)", "FREQ:RAT"},
      {"CONF:FREQ:RAT (@2),(@1)", "FREQ:RAT 2,1"},
      {"CONF:FREQ:RAT (@3),(@1)", "FREQ:RAT 3,1"},
      {"CONF:RTIM", "RTIM"},
      {"CONF:FTIM", "FTIM"},
      {"CONF:PWID", "PWID"},
      {"CONF:NWID", "NWID"},
      {"CONF:TINT", "TINT"},
      {"CONF:PHAS", "PHAS"},
      {"CONF:DCYC", "DCYC"},
      {"CONF:TOTalize:TIMED (@1)", "TOT"},
      {"CONF:VOLT:CENT (@2)", "VOLT:CENT 2"},
  };
  // FUNC? leaves out channel 1 and the 1,2 ratio order, adding channel numbers only otherwise.
  // "FREQ 1" reads back as "FREQ", but (@2),(@1) reads back as "FREQ:RAT 2,1".
  for (const Case& c : cases) {
    send(c.command);
    EXPECT_EQ(query("FUNC?"), std::string("\"") + c.name + "\"\n") << c.command;
  }
  EXPECT_EQ(error(), "+0,\"No error\"\n");
  // A ratio of channels 2 and 3 and peak-to-peak on channel 3 are both rejected as conflicts. An
  // unknown function name is rejected as an illegal parameter, and the entries come out in sending
  // order.
  send("CONF:FREQ:RAT (@2),(@3)");
  send("CONF:VOLT:PTP (@3)");
  send("FUNC 'BOGUS'");
  EXPECT_EQ(error(), "-221,\"Settings conflict\"\n");
  EXPECT_EQ(error(), "-221,\"Settings conflict\"\n");
  EXPECT_EQ(error(), "-224,\"Illegal parameter value\"\n");
}

TEST_F(EngineTest, ReadingsFollowTheFunctionAndTheSignal) {
  const std::regex layout(R"([+-]\d\.\d{11}E[+-]\d{3}\n)");
  // Readings are derived from these signal settings, and noise was turned off in SetUp. So the
  // ratio is 1234.5 / 500 = 2.469, and the pulse width is half the period, 0.5 / 1234.5.
  sim_->setSignalParameter("ch1-freq", 1234.5);
  sim_->setSignalParameter("ch2-freq", 500);
  struct Case {
    const char* command;
    double expected;
  } cases[] = {
      {"FUNC 'FREQ 1'", 1234.5},
      {"CONF:PER (@2)", 1.0 / 500},
      {"CONF:FREQ:RAT (@1),(@2)", 2.469},
      {"CONF:PWID", 0.5 / 1234.5},
      {"CONF:PHAS", 90},
      {"CONF:DCYC", 0.5},
      {"CONF:VOLT:PTP (@1)", 1.0},
      {"CONF:VOLT:MAX (@1)", 0.5},
  };
  // Continuous initiation keeps fresh readings available, so each FETCH? answers with the current
  // function's value.
  send("INIT:CONT ON");
  for (const Case& c : cases) {
    send(c.command);
    std::string reply = query("FETCH?");
    ASSERT_TRUE(std::regex_match(reply, layout)) << c.command << ": " << reply;
    EXPECT_NEAR(std::stod(reply), c.expected, std::abs(c.expected) * 1e-10) << c.command;
  }
  sim_->setSignalParameter("ch1-freq", 0);  // no signal: the overflow value
  send("FUNC 'FREQ 1'");
  EXPECT_EQ(query("FETCH?"), "+9.91000000000E+037\n");
}

TEST_F(EngineTest, FetchWithoutAMeasurementIsStaleAndTimesOut) {
  // Nothing has been initiated, so there is no reading to fetch. The stale-data error is queued
  // first, then the unterminated-query error.
  send("FETCH?");
  EXPECT_EQ(read(100ms), "<timeout>");
  EXPECT_EQ(error(), "-230,\"Data corrupt or stale\"\n");
  EXPECT_EQ(error(), "-420,\"Query UNTERMINATED\"\n");
}

TEST_F(EngineTest, ContinuousReadingsRenewEachGateAndStopWithInitContOff) {
  // With a 0.05 s gate the first reading takes about 50 ms; the 45 ms bound leaves room for clock
  // granularity.
  send("FREQ:ARM:STOP:SOUR TIM;TIM 0.05");
  // The gate opens during INIT:CONT ON, so the time counts from before it is sent.
  auto start = Clock::now();
  send("INIT:CONT ON");
  send("FETCH?");  // waits for the first gate to close
  EXPECT_NE(read(), "<timeout>");
  EXPECT_GE(Clock::now() - start, 45ms);
  send("INIT:CONT OFF");
  // Waiting 120 ms, more than two gates, lets any gate already open close, so `last` is the final
  // reading.
  std::this_thread::sleep_for(120ms);
  std::string last = query("FETCH?");
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(query("FETCH?"), last);  // no new readings once stopped
}

TEST_F(EngineTest, TotalizeCountGrowsWhileInitiated) {
  sim_->setSignalParameter("ch1-freq", 1000);
  // At 1000 Hz a 0.02 s gate counts about 1000 × 0.02 = 20 edges, so the bound of 19 leaves room
  // for one. The later fetch comes after more gates, so its count must be higher.
  send("CONF:TOT:TIMED (@1);:TOT:ARM:STOP:TIM 0.02S;:INIT:CONT ON");
  double first = std::stod(query("FETCH?"));
  std::this_thread::sleep_for(60ms);
  double later = std::stod(query("FETCH?"));
  EXPECT_GE(first, 19);
  EXPECT_GT(later, first);
}

TEST_F(EngineTest, ScaleAndOffsetApplyToCalcDataOnly) {
  sim_->setSignalParameter("ch1-freq", 1000);
  // Scale 2 and offset 5 Hz give 1000 × 2 + 5 = 2005 on CALC:DATA?, while FETCH? keeps the raw
  // 1000.
  send("FUNC 'FREQ 1';:TRACE SCALE,2.0;TRACE OFFSET,5 HZ;:CALC:MATH:STATE ON;:INIT:CONT ON");
  EXPECT_EQ(query("CALC:DATA?"), "+2.00500000000E+003\n");
  EXPECT_EQ(query("FETCH?"), "+1.00000000000E+003\n");
  // With math off, CALC:DATA? returns the raw reading.
  send("CALC:MATH:STATE OFF");
  EXPECT_EQ(query("CALC:DATA?"), "+1.00000000000E+003\n");
}

TEST_F(EngineTest, ExternalArmingHoldsOperationCompleteUntilTheTrigger) {
  send("freq:arm:sour ext");
  EXPECT_EQ(query("freq:arm:sour?"), "EXT\n");
  // Turning continuous mode on and off at once leaves one measurement armed and waiting for the
  // external event, so the *OPC? below cannot answer yet.
  send("init:cont on");
  send("init:cont off");
  send("*OPC?");
  EXPECT_EQ(read(150ms), "<timeout>");
  EXPECT_FALSE(session_->nextReadyTime());  // waits for an event, not a time
  // The trigger completes the armed measurement, which releases the held *OPC? reply and leaves a
  // reading to fetch.
  sim_->fireExternalTrigger();
  EXPECT_EQ(read(), "1\n");
  EXPECT_NE(query("FETCH?"), "<timeout>");
  // With immediate arming nothing is waiting, so *OPC? answers at once.
  send("freq:arm:sour imm");
  EXPECT_EQ(query("*OPC?"), "1\n");
}

// *OPC sets the operation-complete bit when the pending operation completes, and a summary bit
// enabled by *SRE calls the link's service-request handler once per rising edge: *TRG releases
// an armed measurement, and a timed one completes on its own.
TEST_F(EngineTest, ServiceRequestsFollowTheStatusModel) {
  std::atomic<int> requests{0};
  session_->setServiceRequestHandler([&] { ++requests; });
  // *ESE 1 lets only the operation-complete bit into the summary, and *SRE 32 lets that summary
  // request service. External arming keeps the operation pending, so *OPC cannot set its bit yet.
  send("*ESE 1;*SRE 32;FREQ:ARM:SOUR EXT;:INIT;*OPC");
  EXPECT_EQ(query("*ESR?"), "+0\n");  // the operation is still pending
  EXPECT_EQ(requests, 0);
  send("*TRG");
  // The count is checked right after send, so the handler runs before *TRG's handling returns.
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(query("*STB?"), "+96\n");  // ESB and RQS; MAV goes on only with the reply
  EXPECT_EQ(query("*ESR?"), "+1\n");   // reading clears it ...
  EXPECT_EQ(query("*STB?"), "+0\n");

  // With *SRE 16, each reply that raises MAV from clear is a new rising edge. Reading the reply
  // lowers MAV again, so the second *IDN? gives a third request.
  send("*SRE 16");  // ... and MAV raises the next one
  send("*IDN?");
  EXPECT_EQ(requests, 2);
  read();
  send("*IDN?");
  EXPECT_EQ(requests, 3);
  read();

  // A timed single measurement: the request comes when the gate closes, with no client active.
  send("*SRE 32;FREQ:ARM:SOUR IMM;:FREQ:ARM:STOP:SOUR TIM;:FREQ:ARM:STOP:TIM 0.2;:INIT;*OPC");
  EXPECT_EQ(requests, 3);
  // Polls for up to 2 s, well past the 0.2 s gate.
  for (int i = 0; i < 200 && requests < 4; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(requests, 4);
}

// The one lock: exclusive keeps other links out, shared admits the holders of the same key,
// and a link's lock goes with it when it closes.
TEST_F(EngineTest, OneLockForEveryLink) {
  // The sessions use different transports but share the simulator's one lock.
  auto other = sim_->openSession("socket");
  auto third = sim_->openSession("vxi11");
  // Short deadlines keep the waits that are expected to fail quick.
  auto soon = [] { return Clock::now() + 50ms; };
  EXPECT_EQ(session_->lock(true, {}, soon()), LockResult::Granted);
  // A second exclusive request from the holder does not nest, so one unlock releases it and a
  // second unlock finds nothing held.
  EXPECT_EQ(session_->lock(true, {}, soon()), LockResult::AlreadyHeld);
  EXPECT_TRUE(session_->waitForAccess(soon()));
  EXPECT_FALSE(other->waitForAccess(soon()));
  // A shared request cannot get in while another link holds the exclusive lock.
  EXPECT_EQ(other->lock(false, "k", soon()), LockResult::TimedOut);
  EXPECT_EQ(session_->lockInfo().exclusive, true);
  EXPECT_EQ(session_->unlock(), LockResult::Released);
  EXPECT_EQ(session_->unlock(), LockResult::NotHeld);

  // Shared holders must give the same key: two links with "k" get in, while "x" times out and also
  // leaves the first session without access.
  EXPECT_EQ(other->lock(false, "k", soon()), LockResult::Granted);
  EXPECT_EQ(third->lock(false, "k", soon()), LockResult::Granted);
  EXPECT_EQ(session_->lock(false, "x", soon()), LockResult::TimedOut);
  EXPECT_FALSE(session_->waitForAccess(soon()));
  EXPECT_TRUE(third->waitForAccess(soon()));
  EXPECT_EQ(session_->lockInfo().holders, 2u);
  // A waiter gets in when the holders go: one unlocks, the other closes.
  std::thread leave([&] {
    std::this_thread::sleep_for(50ms);
    third->unlock();
    other.reset();
  });
  EXPECT_EQ(session_->lock(true, {}, Clock::now() + 2s), LockResult::Granted);
  leave.join();
}

TEST_F(EngineTest, DeviceClearDropsPendingReplies) {
  send("*IDN?");
  // The clear drops the queued *IDN? reply and is logged in the transcript as an event, not as a
  // message.
  session_->deviceClear();
  EXPECT_FALSE(session_->hasPendingOutput());
  EXPECT_EQ(read(50ms), "<timeout>");
  auto events = sim_->transcript().snapshot();
  ASSERT_FALSE(events.empty());
  bool sawClear = false;
  for (const auto& e : events) sawClear |= e.event && e.bytes == "device clear";
  EXPECT_TRUE(sawClear);
}

TEST_F(EngineTest, ReplyFaults) {
  send("*IDN?");
  // Sent after the first *IDN?, this fault stretches only the second reply, to 300 bytes.
  sim_->setFault({FaultKind::LongReply, 0, 300, 1});
  send("*IDN?");
  read();  // the first one is unaffected: faults apply to replies queued after they are set
  std::string long1;
  // A 128-byte take returns a full piece without end of message, so the long reply must be
  // gathered across several takes.
  auto first = session_->waitAndTake(128, Clock::now() + 1s);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bytes.size(), 128u);
  EXPECT_FALSE(first->endOfMessage);
  long1 = first->bytes;
  while (auto more = session_->waitAndTake(128, Clock::now() + 1s)) {
    long1 += more->bytes;
    if (more->endOfMessage) break;
  }
  EXPECT_EQ(long1.size(), 300u);
  EXPECT_EQ(long1.back(), '\n');

  sim_->setFault({FaultKind::Empty, 0, 0, 1});
  EXPECT_EQ(query("*IDN?"), "\n");  // a bare line feed on a socket

  sim_->setFault({FaultKind::Delay, 150, 0, 0});
  // The reply is held back: it does not come within 50 ms, but it does within the next 500.
  send("*IDN?");
  EXPECT_EQ(read(50ms), "<timeout>");
  EXPECT_NE(read(500ms), "<timeout>");
  // With Silence the query gets no reply at all. Clearing the fault shows the session still
  // answers afterwards.
  sim_->setFault({FaultKind::Silence, 0, 0, 0});
  send("*IDN?");
  EXPECT_EQ(read(100ms), "<timeout>");
  sim_->setFault({});
  EXPECT_EQ(query("*OPC?"), "1\n");

  // The Drop fault makes only the first message ask for the connection to be dropped; the next one
  // continues.
  sim_->setFault({FaultKind::Drop, 0, 0, 1});
  EXPECT_EQ(session_->receive("*IDN?\n"), Session::Disposition::DropConnection);
  EXPECT_EQ(session_->receive("*IDN?\n"), Session::Disposition::Continue);
}

TEST_F(EngineTest, GarbageRepliesStayOneLineEach) {
  // A line feed inside a garbage reply would make a line-reading client see two replies.
  sim_->setFault({FaultKind::Garbage, 0, 0, 0});
  // Many rounds are run so that many garbage replies are checked. Each must be 33 bytes, with its
  // only line feed at the end.
  for (int i = 0; i < 200; ++i) {
    std::string reply = query("*IDN?");
    ASSERT_EQ(reply.size(), 33u) << i;
    EXPECT_EQ(reply.find('\n'), reply.size() - 1) << i << ": " << sim::escapeBytes(reply);
  }
}

class Vxi11EngineTest : public EngineTest {
 protected:
  Vxi11EngineTest() : EngineTest("vxi11") {}
};

TEST_F(Vxi11EngineTest, ANewMessageInterruptsAnUnreadReply) {
  // On this transport a new message discards the unread *IDN? reply, so only the *OPC? answer
  // arrives and an interrupted-query error is queued.
  send("*IDN?");
  send("*OPC?");
  EXPECT_EQ(read(), "1\n");
  EXPECT_EQ(error(), "-410,\"Query INTERRUPTED\"\n");
}

TEST_F(EngineTest, TranscriptKeepsMessagesExactly) {
  // The length of 19 keeps the trailing NUL, which a C string would cut off. The message has no
  // line feed and is sent without the send helper.
  session_->receive(std::string("syst:comm:rlst loc\0", 19));
  EXPECT_EQ(error(), "+0,\"No error\"\n");
  std::vector<std::string> messages;
  for (const auto& e : sim_->transcript().snapshot()) {
    if (!e.event) messages.push_back(e.bytes);
  }
  ASSERT_GE(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::string("syst:comm:rlst loc\0", 19));
  // escapeBytes writes NUL as \0, doubles backslashes, writes CR and LF as \r and \n, and writes
  // other bytes as uppercase \xHH. unescapeBytes reverses it exactly.
  EXPECT_EQ(escapeBytes(messages[0]), "syst:comm:rlst loc\\0");
  EXPECT_EQ(escapeBytes("a\\b\r\n\x7f"), "a\\\\b\\r\\n\\x7F");
  EXPECT_EQ(unescapeBytes(escapeBytes(std::string("\x01\x80z\0", 4))),
            std::string("\x01\x80z\0", 4));
}

TEST(Transcript, KeepsTheNewestWholeEntriesWithinItsByteCap) {
  Transcript transcript;
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  // Sixteen entries of 1 MiB more than the cap fit force eviction. Each entry holds its index,
  // both as its connection number and as a text prefix, so order and contents can be checked.
  const std::size_t count = Transcript::kMaxBytes / mebibyte.size() + 16;
  for (std::size_t i = 0; i < count; ++i) {
    transcript.recordMessage(i, "socket", std::to_string(i) + mebibyte);
  }
  std::vector<TranscriptEntry> kept = transcript.snapshot();
  std::size_t bytes = 0;
  for (const TranscriptEntry& e : kept) bytes += e.bytes.size();
  EXPECT_LE(bytes, Transcript::kMaxBytes);
  // Holding at least half the cap shows eviction drops no more than it needs to, and the
  // consecutive connection numbers below show entries are removed only from the oldest end.
  EXPECT_GE(bytes, Transcript::kMaxBytes / 2);
  ASSERT_FALSE(kept.empty());
  // The oldest went first; what is kept is exact and in order.
  EXPECT_EQ(kept.back().connection, count - 1);
  EXPECT_EQ(kept.back().bytes, std::to_string(count - 1) + mebibyte);
  for (std::size_t i = 1; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].connection, kept[i - 1].connection + 1);
  }
  transcript.clear();
  EXPECT_EQ(transcript.bytesHeld(), 0u);
}

TEST(Transcript, FileIsPrivateToItsOwner) {
  char folder[] = "/tmp/transcript-test-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/transcript.txt";
  // A umask of 022 alone would allow mode 0644, so 0600 shows that openFile restricts the mode
  // itself. The umask is restored before the assert, so a failure does not leave it changed.
  mode_t old = ::umask(022);
  Transcript transcript;
  bool opened = transcript.openFile(path);
  ::umask(old);
  ASSERT_TRUE(opened);
  transcript.recordMessage(1, "socket", "*IDN?\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unlink(path.c_str());
  ::rmdir(folder);
}

// Every command the front panel and the logging library send is accepted without an error.
TEST_F(EngineTest, AcceptsTheClientsCommandSet) {
  const char* commands[] = {
      "FUNC 'FREQ 3'",
      "CONF:FREQ:RAT (@1),(@3)",
      "CONF:PER (@1)",
      "CONF:RTIM",
      "CONF:FTIM",
      "CONF:PWID",
      "CONF:NWID",
      "CONF:TINT",
      "CONF:VOLT:PTP (@1)",
      "CONF:VOLT:MAX (@2)",
      "CONF:VOLT:MIN (@1)",
      "VOLT:MODE SLOW",
      "VOLT:MODE FAST",
      "CONF:PHAS",
      "CONF:DCYC",
      "CONF:TOTalize:TIMED (@1)",
      "ROSC:SOURCE:AUTO ON",
      "ROSC:SOURCE INT",
      "ROSC:SOURCE EXT",
      "FREQuency:ARM:STARt:SOURce IMM",
      "FREQuency:ARM:STOP:SOURce TIMer",
      "FREQuency:ARM:STOP:TIMer 0.1",
      "FREQuency:ARM:STARt:SOURce EXTernal",
      "FREQuency:ARM:STARt:SLOPe NEGative",
      "FREQuency:ARM:STOP:SOURce EXTernal",
      "FREQuency:ARM:STOP:SLOPe POSitive",
      "FREQuency:ARM:STOP:TIMer 0.1S",
      "FREQuency:ARM:STOP:SOURce IMM",
      "TINTerval:ARM:STARt:SOURce IMM",
      "TINTerval:ARM:STARt:SOURce EXTernal",
      "TINTerval:ARM:STARt:SLOPe POSitive",
      "PHASe:ARM:STARt:SOURce IMMediate",
      "PHASe:ARM:STARt:SOURce EXTernal",
      "PHASe:ARM:STARt:SLOPe NEGative",
      "TOTalize:ARM:STOP:TIMer 1S",
      "TOTalize:ARM:STARt:SOURce IMM",
      "TOTalize:ARM:STARt:SOURce EXTernal",
      "TOTalize:ARM:STARt:SLOPe POSitive",
      "TOTalize:ARM:STOP:SOURce EXTernal",
      "TOTalize:ARM:STOP:SLOPe NEGative",
      "TOTalize:ARM:STOP:SOURce TIMer",
      ":TINTerval:ARM:ESTART:LAYer2:SOURce IMM",
      ":TINTerval:ARM:ESTART:LAYer1:SOURce IMM",
      ":TINTerval:ARM:ESTOP:LAYer2:SOURce IMM",
      ":TINTerval:ARM:ESTART:LAYer2:SOURce EXT",
      ":TINTerval:ARM:ESTART:LAYer1:SOURce TIM",
      ":TINTerval:ARM:ESTART:LAYer1:SOURce INTernal1",
      "TINTerval:ARM:ESTART:TIMer 0.999",
      "TINTerval:ARM:ESTART:TIMer 0.0000001",
      "TINTerval:ARM:ESTARt:ECOunt 99999999",
      ":TINTerval:ARM:ESTOP:LAYer2:SOURce EXT",
      "TINTerval:ARM:ESTART:LAYer2:SLOPe NEGative",
      "TINTerval:ARM:ESTOP:LAYer2:SLOPe POSitive",
      ":TINTerval:ARM:ESTOP:LAYer1:SOURce TIM",
      "TINTerval:ARM:ESTOP:TIMer 0.5",
      ":TINTerval:ARM:ESTOP:LAYer1:SOURce INTernal2",
      "TINTerval:ARM:ESTOP:ECOunt 1",
      "CALCulate2:LIMit:STATe ON",
      "CALCulate2:LIMit:UPPer 10 KHZ",
      "CALCulate2:LIMit:LOWer 5000.000000 uHZ",
      "CALCulate2:LIMit:UPPer 10  HZ",
      "CALCulate2:LIMit:UPPer 5 nS",
      "CALCulate2:LIMit:LOWer 0S",
      "CALCulate2:LIMit:UPPer 3 KDeg",
      "CALCulate2:LIMit:UPPer 50.0000000000000000",
      "INIT:AUTO ON",
      "INIT:AUTO OFF",
      "CALCulate2:LIMit:STATe OFF",
      "SYST:COMM:SER:CONT:DTR OFF",
      "CALC:MATH:STATE ON",
      "TRACE SCALE,1.0000000000000000",
      "TRACE SCALE,0.0",
      "TRACE OFFSET,5 KHZ",
      "TRACE OFFSET,0.0HZ",
      "TRACE OFFSET,2  S",
      "TRACE OFFSET,3 KDeg",
      "CALC:MATH:STATE OFF",
      "CALC3:AVER:STATE OFF",
      "EVEN:LEV:AUTO 1",
      "EVEN:LEV:REL 50",
      "EVEN:LEV:AUTO 0",
      "EVEN:LEV:ABS 0",
      "EVEN:LEV:ABS -5.125",
      "EVEN:SLOP POS",
      "EVEN:SLOP NEG",
      "EVEN:HYST:REL 0",
      "EVEN:HYST:REL 50",
      "EVEN:HYST:REL 100",
      "INP:COUP AC",
      "INP:COUP DC",
      "INP:IMP 1000000",
      "INP:IMP 50",
      "INP:ATT 10",
      "INP:ATT 1",
      "INP:FILT 1",
      "INP:FILT 0",
      "EVEN2:LEV:AUTO 1",
      "EVEN2:LEV:REL 90",
      "EVEN2:SLOP NEG",
      "EVEN2:HYST:REL 100",
      "INP2:COUP DC",
      "INP2:IMP 50",
      "INP2:ATT 10",
      "INP2:FILT 1",
      "EVENt2:FEED \"INPut1\"",
      "EVENt2:FEED \"INPut2\"",
      "INIT:CONT ON",
      "INIT:CONT OFF",
      "init:cont on",
      "tint:arm:sour ext",
      "phas:arm:sour ext",
      "phas:arm:sour imm",
      "tint:arm:sour imm",
      "*CLS",
      "*RST",
  };
  // A SYST:ERR? follows each command, so a failure names the exact command that raised the error.
  for (const char* command : commands) {
    send(command);
    EXPECT_EQ(error(), "+0,\"No error\"\n") << command;
  }
  // The raw NUL-ended message is passed straight to receive, and its disposition is not checked.
  session_->receive(std::string("syst:comm:rlst loc\0", 19));
  EXPECT_EQ(error(), "+0,\"No error\"\n");
}

}  // namespace
}  // namespace sim
