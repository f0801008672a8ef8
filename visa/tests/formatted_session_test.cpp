// Formatted and buffered I/O through the C API: against the simulator over VXI-11, HiSLIP and
// SOCKET on 127.0.14.1, and binary blocks against a small SOCKET peer on 127.0.14.2.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "loopback_peer.h"
#include "sim/engine/simulator.h"
#include "sim/server/server.h"
#include "sim/testing/simulated_counter.h"
#include "sim/testing/vxi11_test_server.h"
#include "visa.h"

namespace {

using namespace std::string_literals;

// The simulator and the block peer listen on different loopback addresses, so a session opened on
// one can never reach the other.
constexpr const char* kHost = "127.0.14.1";
constexpr const char* kPeerHost = "127.0.14.2";
const std::string kIdn = "ACME,6284,FMT0001,2.00";

// One simulator served over all three transports for the whole suite.
struct Servers {
  // Each server is bound to kHost; HiSLIP and SOCKET are given port 0 and report their port
  // through port(), which resourceOf puts into the resource name. The VXI-11 resource name carries
  // no port.
  Servers() : simulator(sim::testing::withIdentity(kIdn)) {
    vxi11 = sim::testing::startVxi11TestServer(simulator, kHost);
    hislip = sim::startHislipServer(simulator, kHost, 0);
    socket = sim::startSocketServer(simulator, kHost, 0);
  }
  ~Servers() {
    for (auto* s : {vxi11.get(), hislip.get(), socket.get()}) s->stop();
  }
  // Counts transcript entries that are data, not events, and whose bytes equal message exactly. So
  // "*IDN?" and "*IDN?\n" are counted apart, and a command that reached the simulator in fragments
  // would not count as the whole message.
  long count(const std::string& message) {
    long n = 0;
    for (const auto& e : simulator.transcript().snapshot()) n += !e.event && e.bytes == message;
    return n;
  }
  sim::Simulator simulator;
  std::unique_ptr<sim::Server> vxi11, hislip, socket;
};

Servers& servers() {
  // The pointer is never deleted, so ~Servers does not run at exit. The first call from any case
  // starts all three servers.
  static Servers* s = new Servers;  // shared by every case; stops with the process
  return *s;
}

std::string resourceOf(const std::string& transport) {
  Servers& s = servers();
  if (transport == "Vxi11") return "TCPIP::"s + kHost + "::inst0::INSTR";
  if (transport == "Hislip") {
    return "TCPIP::"s + kHost + "::hislip0," + std::to_string(s.hislip->port()) + "::INSTR";
  }
  return "TCPIP::"s + kHost + "::" + std::to_string(s.socket->port()) + "::SOCKET";
}

class FormattedSession : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    // The 2000 passed to viOpen is the open timeout; the I/O timeout is set separately on the next
    // line, and its status is not checked.
    ASSERT_EQ(viOpen(rm, resourceOf(GetParam()).c_str(), VI_NULL, 2000, &vi), VI_SUCCESS);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000);
    // SCPI replies end with a line feed; a raw socket has nothing else to end them.
    if (GetParam() == "Socket") {
      ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    }
  }
  // Closing the resource manager also closes the session opened through it, so vi needs no viClose
  // of its own.
  void TearDown() override { viClose(rm); }
  // Socket messages reach the simulator after the write returns.
  long settledCount(const std::string& message, long atLeast) {
    // Polls up to 200 times, 5 ms apart (about one second), until the count reaches atLeast. It
    // returns the real count, so an extra copy of the message also fails the caller's EXPECT_EQ.
    for (int i = 0; i < 200 && servers().count(message) < atLeast; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return servers().count(message);
  }

  ViSession rm = VI_NULL;
  ViSession vi = VI_NULL;
};

TEST_P(FormattedSession, QueriesAndScansTheIdentification) {
  char text[64] = "";
  // %t reads to the end of the reply, line feed included, which is why the expected text has "\n"
  // appended.
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%t", text), VI_SUCCESS);
  EXPECT_EQ(text, kIdn + "\n");

  char maker[16] = "", model[16] = "", serial[16] = "", firmware[16] = "";
  // The scansets split the reply at commas. The last %s stops at whitespace, so firmware ends up
  // as "2.00" without the line feed.
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%[^,],%[^,],%[^,],%s", maker, model, serial, firmware),
            VI_SUCCESS);
  EXPECT_STREQ(maker, "ACME");
  EXPECT_STREQ(firmware, "2.00");

  // A bounded %#t keeps to its size and drops the rest of the reply.
  char four[5];
  ViUInt32 size = sizeof four;
  // size goes in as the capacity (5) and comes back as the count stored (4), leaving room for the
  // terminating zero. The query that follows gets a whole fresh reply, which shows the rest of
  // this one was dropped.
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%#t", &size, four), VI_SUCCESS);
  EXPECT_EQ(size, 4u);
  EXPECT_STREQ(four, "ACME");
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%t", text), VI_SUCCESS);
  EXPECT_EQ(text, kIdn + "\n");
}

TEST_P(FormattedSession, NumbersGoOutAndComeBack) {
  // %@3f sends the value in IEEE 488.2 NR3 (exponential) form. Reading it back with %lf must still
  // give 1250.5 exactly.
  ASSERT_EQ(viPrintf(vi, "CALC2:LIM:UPP %@3f\n", 1250.5), VI_SUCCESS);
  double back = 0;
  ASSERT_EQ(viQueryf(vi, "CALC2:LIM:UPP?\n", "%lf", &back), VI_SUCCESS);
  EXPECT_DOUBLE_EQ(back, 1250.5);
  // An integer is written and read back as a double, so the same setting accepts both forms.
  ASSERT_EQ(viPrintf(vi, "CALC2:LIM:UPP %ld\n", -3L), VI_SUCCESS);
  ASSERT_EQ(viQueryf(vi, "CALC2:LIM:UPP?\n", "%lf", &back), VI_SUCCESS);
  EXPECT_DOUBLE_EQ(back, -3.0);
}

TEST_P(FormattedSession, TheWriteBufferHoldsAMessageUntilItsLineFeed) {
  long before = servers().count("*IDN?\n");
  // Without a line feed the text stays in the write buffer. After 50 ms, neither the bare text nor
  // the full command may have reached the simulator.
  ASSERT_EQ(viPrintf(vi, "%s", "*IDN?"), VI_SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(servers().count("*IDN?"), 0);
  EXPECT_EQ(servers().count("*IDN?\n"), before);
  char text[64] = "";
  // The line feed completes the buffered "*IDN?", and the simulator must record it as one
  // "*IDN?\n", not as two pieces.
  ASSERT_EQ(viQueryf(vi, "\n", "%t", text), VI_SUCCESS);
  EXPECT_EQ(text, kIdn + "\n");
  EXPECT_EQ(settledCount("*IDN?\n", before + 1), before + 1);
}

TEST_P(FormattedSession, AFullWriteBufferGoesOutWithoutEndingTheMessage) {
  // With a 4-byte buffer, "*IDN?\n" (6 bytes) leaves as 4 bytes and then 2. The first chunk must
  // not end the message, so the simulator sees a single "*IDN?\n" and never a "*IDN" entry.
  ASSERT_EQ(viSetBuf(vi, VI_WRITE_BUF, 4), VI_SUCCESS);
  ViUInt32 size = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_WR_BUF_SIZE, &size), VI_SUCCESS);
  EXPECT_EQ(size, 4u);
  long before = servers().count("*IDN?\n");
  char text[64] = "";
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%t", text), VI_SUCCESS);
  EXPECT_EQ(text, kIdn + "\n");
  EXPECT_EQ(settledCount("*IDN?\n", before + 1), before + 1);
  EXPECT_EQ(servers().count("*IDN"), 0);
}

TEST_P(FormattedSession, ASmallReadBufferIsRefilledUntilTheReplyEnds) {
  // The 23-byte reply (22 identity characters plus the line feed) has to pass through a 3-byte
  // buffer, which takes eight refills.
  ASSERT_EQ(viSetBuf(vi, VI_READ_BUF, 3), VI_SUCCESS);
  ViUInt32 size = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RD_BUF_SIZE, &size), VI_SUCCESS);
  EXPECT_EQ(size, 3u);
  char text[64] = "";
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%t", text), VI_SUCCESS);
  EXPECT_EQ(text, kIdn + "\n");
}

TEST_P(FormattedSession, ReadBufferModes) {
  ViUInt16 mode = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, &mode), VI_SUCCESS);
  EXPECT_EQ(mode, VI_FLUSH_DISABLE);

  // Kept: the rest of a reply waits for the next scan, and viRead passes the buffer by.
  char four[5] = "";
  // %4c consumes only "ACME". In the default mode the remaining 19 bytes stay buffered across the
  // viWrite/viRead pair, which reads a second reply directly.
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%4c", four), VI_SUCCESS);
  EXPECT_STREQ(four, "ACME");
  ViByte raw[64] = {};
  ViUInt32 got = 0;
  ASSERT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &got), VI_SUCCESS);
  ViStatus s = viRead(vi, raw, sizeof raw, &got);
  // On SOCKET with the termination character enabled, viRead may report the line feed as
  // VI_SUCCESS_TERM_CHAR.
  EXPECT_TRUE(s == VI_SUCCESS || s == VI_SUCCESS_TERM_CHAR) << s;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), got), kIdn + "\n");
  char rest[64] = "";
  // This scan gets what was left of the first reply, not anything from the second.
  ASSERT_EQ(viScanf(vi, "%t", rest), VI_SUCCESS);
  EXPECT_EQ(rest, kIdn.substr(4) + "\n");

  // Flushed on access: what a scan leaves of a reply is gone after it.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS), VI_SUCCESS);
  // In this mode the unread rest of the reply is discarded after the scan. The next %t therefore
  // starts a fresh, complete reply.
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%4c", four), VI_SUCCESS);
  char whole[64] = "";
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%t", whole), VI_SUCCESS);
  EXPECT_EQ(whole, kIdn + "\n");
}

TEST_P(FormattedSession, BufferedWritesAndReads) {
  long before = servers().count("*IDN?\n");
  ViUInt32 n = 0;
  // viBufWrite only fills the formatted write buffer. The 6 bytes reach the instrument at the
  // viFlush below.
  ASSERT_EQ(viBufWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &n), VI_SUCCESS);
  EXPECT_EQ(n, 6u);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(servers().count("*IDN?\n"), before) << "flushed only when full or asked";
  ASSERT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS);

  ViByte part[4];
  // A 4-byte destination fills before the reply ends, so the status is VI_SUCCESS_MAX_CNT and the
  // rest stays buffered.
  ASSERT_EQ(viBufRead(vi, part, sizeof part, &n), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(part), n), "ACME");
  ViByte rest[64];
  ViStatus s = viBufRead(vi, rest, sizeof rest, &n);
  // The SOCKET session ends on its termination character; VXI-11 and HiSLIP end on the message
  // END, giving plain VI_SUCCESS.
  EXPECT_EQ(s, GetParam() == "Socket" ? VI_SUCCESS_TERM_CHAR : VI_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), n), kIdn.substr(4) + "\n");

  // Flushed on access, each viBufWrite goes out at once.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS), VI_SUCCESS);
  ASSERT_EQ(viBufWrite(vi, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &n), VI_SUCCESS);
  char text[64] = "";
  ASSERT_EQ(viScanf(vi, "%t", text), VI_SUCCESS);
  EXPECT_EQ(text, kIdn + "\n");
  // Part of a reply read, then the buffer flushed: the next read starts at a new reply.
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%4c", text), VI_SUCCESS);
  // This drops the 19 unread bytes of the %4c reply; without it, the next %t would return
  // ",6284,FMT0001,2.00\n".
  ASSERT_EQ(viFlush(vi, VI_READ_BUF), VI_SUCCESS);
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%t", text), VI_SUCCESS);
  EXPECT_EQ(text, kIdn + "\n");
}

TEST_P(FormattedSession, ClearAndDiscardDropTheBuffers) {
  // "*IDN?" has no line feed, so it is still buffered when viClear runs; the flush afterward must
  // not send anything.
  ASSERT_EQ(viPrintf(vi, "*IDN?"), VI_SUCCESS);
  ASSERT_EQ(viClear(vi), VI_SUCCESS);
  ASSERT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS);
  ASSERT_EQ(viPrintf(vi, "*ID"), VI_SUCCESS);
  // The discard drops "*ID" unsent; had it survived, the next query would have gone out as
  // "*ID*IDN?\n" and the check below would fail.
  ASSERT_EQ(viFlush(vi, VI_WRITE_BUF_DISCARD), VI_SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(servers().count("*IDN?"), 0);
  EXPECT_EQ(servers().count("*ID"), 0);
  char text[64] = "";
  ASSERT_EQ(viQueryf(vi, "*IDN?\n", "%t", text), VI_SUCCESS);
  EXPECT_EQ(text, kIdn + "\n");
}

// The name generator uses the transport string itself as each instance's name suffix.
INSTANTIATE_TEST_SUITE_P(Transports, FormattedSession,
                         ::testing::Values("Vxi11", "Hislip", "Socket"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

class FormattedApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    // No termination character is set here, since these cases never read a reply from the device.
    ASSERT_EQ(viOpen(rm, resourceOf("Socket").c_str(), VI_NULL, 2000, &vi), VI_SUCCESS);
  }
  void TearDown() override { viClose(rm); }
  ViSession rm = VI_NULL;
  ViSession vi = VI_NULL;
};

TEST_F(FormattedApi, MasksModesAndSizes) {
  // An empty mask is rejected, as is flushing and discarding the same buffer in one call, as is an
  // unknown bit.
  EXPECT_EQ(viFlush(vi, 0), VI_ERROR_INV_MASK);
  EXPECT_EQ(viFlush(vi, VI_READ_BUF | VI_READ_BUF_DISCARD), VI_ERROR_INV_MASK);
  EXPECT_EQ(viFlush(vi, VI_WRITE_BUF | VI_WRITE_BUF_DISCARD), VI_ERROR_INV_MASK);
  EXPECT_EQ(viFlush(vi, 0x100), VI_ERROR_INV_MASK);
  // A mask may combine different buffers, here the low-level input flush with the output discard.
  EXPECT_EQ(viFlush(vi, VI_IO_IN_BUF | VI_IO_OUT_BUF_DISCARD), VI_SUCCESS);
  EXPECT_EQ(viSetBuf(vi, 0x40, 100), VI_ERROR_INV_MASK);
  // Resizing the low-level input buffer is only a warning, not an error.
  EXPECT_EQ(viSetBuf(vi, VI_IO_IN_BUF, 100), VI_WARN_NSUP_BUF);
  // A request for the maximum 32-bit size fails to allocate and is reported as an error.
  EXPECT_EQ(viSetBuf(vi, VI_READ_BUF, 0xFFFFFFFFu), VI_ERROR_ALLOC);
  // Each buffer accepts only its own set of modes: the write buffer rejects VI_FLUSH_DISABLE, and
  // the read buffer rejects VI_FLUSH_WHEN_FULL.
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_DISABLE),
            VI_ERROR_NSUP_ATTR_STATE);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_WHEN_FULL),
            VI_ERROR_NSUP_ATTR_STATE);
  // The buffer size attributes can only be read; sizes change through viSetBuf.
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_RD_BUF_SIZE, 10), VI_ERROR_ATTR_READONLY);
  ViUInt16 mode = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, &mode), VI_SUCCESS);
  EXPECT_EQ(mode, VI_FLUSH_WHEN_FULL);
  // vi + 1000 names no open session.
  EXPECT_EQ(viPrintf(vi + 1000, "x"), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viPrintf(vi, "%q"), VI_ERROR_INV_FMT);
}

TEST_F(FormattedApi, StringFormsTouchNoDevice) {
  long before = servers().count("5,x\n");
  ViChar buffer[32];
  // Filling with '*' makes a missing terminator visible, since EXPECT_STREQ would then run into
  // the fill.
  std::memset(buffer, '*', sizeof buffer);
  ASSERT_EQ(viSPrintf(vi, reinterpret_cast<ViPBuf>(buffer), "%d,%s\n", 5, "x"), VI_SUCCESS);
  EXPECT_STREQ(buffer, "5,x\n");
  double volts = 0;
  char unit[8] = "";
  ASSERT_EQ(viSScanf(vi, reinterpret_cast<ViConstBuf>("1.5 V"), "%lf %s", &volts, unit),
            VI_SUCCESS);
  EXPECT_EQ(volts, 1.5);
  EXPECT_STREQ(unit, "V");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The message count is unchanged, which shows that neither string call sent anything through the
  // session.
  EXPECT_EQ(servers().count("5,x\n"), before);
}

TEST(ParseRsrcEx, ClassExpandedNameAndAlias) {
  ViSession rm = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  struct Case {
    const char* name;
    ViUInt16 type;
    ViUInt16 number;
    const char* rsrcClass;
    const char* expanded;
  };
  // The inputs cover a lowercase name, an omitted board number (expanded to 0), an omitted device
  // name (expanded to inst0::INSTR), and a SOCKET name.
  const Case cases[] = {
      {"tcpip::127.0.0.2", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::127.0.0.2::inst0::INSTR"},
      {"TCPIP3::10.0.0.5::hislip0::INSTR", VI_INTF_TCPIP, 3, "INSTR",
       "TCPIP3::10.0.0.5::hislip0::INSTR"},
      {"TCPIP::h::5025::SOCKET", VI_INTF_TCPIP, 0, "SOCKET", "TCPIP0::h::5025::SOCKET"},
      {"GPIB0::22::INSTR", VI_INTF_GPIB, 0, "INSTR", "GPIB0::22::INSTR"},
  };
  for (const Case& c : cases) {
    // The outputs start at 99 and "?", so any output the call leaves untouched fails its check.
    ViUInt16 type = 0, number = 99;
    ViChar rsrcClass[VI_FIND_BUFLEN] = "?", expanded[VI_FIND_BUFLEN] = "?",
           alias[VI_FIND_BUFLEN] = "?";
    ASSERT_EQ(viParseRsrcEx(rm, c.name, &type, &number, rsrcClass, expanded, alias), VI_SUCCESS)
        << c.name;
    EXPECT_EQ(type, c.type) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
    EXPECT_STREQ(rsrcClass, c.rsrcClass) << c.name;
    EXPECT_STREQ(expanded, c.expanded) << c.name;
    EXPECT_STREQ(alias, "") << c.name;
  }
  ViChar a[VI_FIND_BUFLEN], b[VI_FIND_BUFLEN], d[VI_FIND_BUFLEN];
  ViUInt16 type = 0, number = 0;
  // The cases check an unknown interface, a null name, and a handle that is not an open resource
  // manager.
  EXPECT_EQ(viParseRsrcEx(rm, "NOTHING::1", &type, &number, a, b, d), VI_ERROR_INV_RSRC_NAME);
  EXPECT_EQ(viParseRsrcEx(rm, nullptr, &type, &number, a, b, d), VI_ERROR_INV_RSRC_NAME);
  EXPECT_EQ(viParseRsrcEx(rm + 999, "GPIB0::1::INSTR", &type, &number, a, b, d),
            VI_ERROR_INV_OBJECT);
  // The optional outputs may be left out.
  EXPECT_EQ(viParseRsrcEx(rm, "GPIB0::1::INSTR", nullptr, nullptr, nullptr, nullptr, nullptr),
            VI_SUCCESS);
  viClose(rm);
}

// A SOCKET instrument with binary blocks: "CURV?" answers an 8-byte definite block holding
// zeros and line feeds, "WORDS?" two 16-bit words, and "DATA <block>" answers the block's bytes
// in hex. "TWICE?" answers two lines, "ONCE?" one.
void serveBlocks(int fd, const std::atomic<bool>&) {
  std::string command;
  char c = 0;
  // Bytes arrive one at a time and build up a command until its line feed; a failed or closed
  // receive ends the loop.
  while (visa_test::receiveExactly(fd, &c, 1)) {
    // A '#' right after "DATA " begins a definite-length block: one digit gives the length of the
    // length field, that field gives the byte count, and then the data follows. For "#14" plus
    // four bytes, digits is '1', length is "4", and 4 data bytes are read.
    if (c == '#' && command == "DATA ") {
      char digits = 0;
      if (!visa_test::receiveExactly(fd, &digits, 1)) return;
      std::string length(static_cast<std::size_t>(digits - '0'), '\0');
      if (!visa_test::receiveExactly(fd, length.data(), length.size())) return;
      std::string data(std::stoul(length), '\0');
      if (!visa_test::receiveExactly(fd, data.data(), data.size())) return;
      std::string hex;
      for (unsigned char b : data) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
      }
      visa_test::sendText(fd, "OK " + hex + "\n");
      // The line feed after a block must not run a command, so command is set to a string that
      // matches none before that line feed clears it.
      command = "(block)";
      continue;
    }
    if (c != '\n') {
      command += c;
      continue;
    }
    // The s suffix builds a std::string that keeps the embedded zero bytes; a plain string literal
    // would end at the first zero.
    if (command == "CURV?") visa_test::sendText(fd, "#18\x00\x01\n\x00\xff\n\x00\x02\n"s);
    if (command == "WORDS?") visa_test::sendText(fd, "#14\x01\x02\x03\x04\n"s);
    if (command == "TWICE?") visa_test::sendText(fd, "first\nsecond\n");
    if (command == "ONCE?") visa_test::sendText(fd, "once\n");
    command.clear();
  }
}

TEST(FormattedBlocks, DefiniteBlocksBothWaysOverASocket) {
  visa_test::Peer peer(kPeerHost, 0, serveBlocks);
  ASSERT_TRUE(peer.listening());
  ViSession rm = VI_NULL, vi = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  std::string resource = "TCPIP::"s + kPeerHost + "::" + std::to_string(peer.port()) + "::SOCKET";
  ASSERT_EQ(viOpen(rm, resource.c_str(), VI_NULL, 2000, &vi), VI_SUCCESS);
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  // Flushed on access, the line feed after each block goes with its reply.
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS), VI_SUCCESS);

  ViByte data[16];
  // The 0xAA fill shows where writing stopped. The ninth byte must still be 0xAA, even though the
  // block holds three line feeds that do not end it.
  std::memset(data, 0xAA, sizeof data);
  ViUInt32 count = sizeof data;
  // count goes in as the capacity (16 bytes) and comes back as the block length (8).
  ASSERT_EQ(viQueryf(vi, "CURV?\n", "%#b", &count, data), VI_SUCCESS);
  ASSERT_EQ(count, 8u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 9), "\x00\x01\n\x00\xff\n\x00\x02\xAA"s);

  ViUInt16 words[2] = {};
  count = 2;
  // Here count is in 16-bit elements. Bytes 01 02 03 04 become 0x0102 and 0x0304, so the words are
  // read in big-endian order.
  ASSERT_EQ(viQueryf(vi, "WORDS?\n", "%#hb", &count, words), VI_SUCCESS);
  EXPECT_EQ(words[0], 0x0102);
  EXPECT_EQ(words[1], 0x0304);

  const ViByte out[] = {0x00, 0x01, 0x00, '\n'};
  char reply[32] = "";
  // %*b takes the count (4) and then the array, and sends them as "#14" plus the four bytes. The
  // trailing '\n' byte comes back from the peer as "0a".
  ASSERT_EQ(viQueryf(vi, "DATA %*b\n", "%t", 4, out, reply), VI_SUCCESS);
  EXPECT_STREQ(reply, "OK 0001000a\n");
  viClose(rm);
}

TEST(FormattedBlocks, DiscardingTheInputBufferDropsWhatArrivedUnread) {
  visa_test::Peer peer(kPeerHost, 0, serveBlocks);
  ASSERT_TRUE(peer.listening());
  ViSession rm = VI_NULL, vi = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  std::string resource = "TCPIP::"s + kPeerHost + "::" + std::to_string(peer.port()) + "::SOCKET";
  ASSERT_EQ(viOpen(rm, resource.c_str(), VI_NULL, 2000, &vi), VI_SUCCESS);
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, 2000);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  char line[32] = "";
  // %t stops at the first line feed, leaving "second\n" on its way in.
  ASSERT_EQ(viQueryf(vi, "TWICE?\n", "%t", line), VI_SUCCESS);
  EXPECT_STREQ(line, "first\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // "second" has arrived
  // Without this discard, the default read mode would keep "second\n", and the next query would
  // read it instead of "once\n".
  ASSERT_EQ(viFlush(vi, VI_IO_IN_BUF_DISCARD), VI_SUCCESS);
  ASSERT_EQ(viQueryf(vi, "ONCE?\n", "%t", line), VI_SUCCESS);
  EXPECT_STREQ(line, "once\n");
  viClose(rm);
}

}  // namespace
