// USBTMC framing against a scripted transport: the exact bytes sent, how replies are taken
// apart, and the clear, abort and REN request sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "usbtmc_framing.h"

namespace visa {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Result = UsbTransport::Result;
using namespace usbtmc;

constexpr std::uint8_t kBulkOut = 0x01;
constexpr std::uint8_t kBulkIn = 0x82;
constexpr std::uint8_t kInterface = 3;
constexpr Milliseconds kTimeout{500};

// A DEV_DEP_MSG_IN transfer, padded to 4 bytes.
Bytes messageIn(std::uint8_t tag, std::string_view data, bool eom) {
  Bytes b((12 + data.size() + 3) / 4 * 4, 0);
  b[0] = kDevDepMsgIn;
  b[1] = tag;
  b[2] = static_cast<std::uint8_t>(~tag);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(data.size() >> (8 * i));
  b[8] = eom ? kEom : 0;
  std::copy(data.begin(), data.end(), b.begin() + 12);
  return b;
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

// Records every call in order ("out", "in", "ctl 5 v=0 i=3 n=1", "halt 0x01") and answers from
// scripts: bulk-in reads from `in` (none left: time-out), control requests from `controls`
// (none left: stall), bulk-out writes from `outResults` (none left: accepted).
class FakeUsb : public UsbTransport {
 public:
  struct In {
    Result result = Result::Ok;
    Bytes bytes;
    bool answerLastRequest = false;  // the tag is set to that of the last REQUEST_DEV_DEP_MSG_IN
  };

  FakeUsb() {
    interface_.number = kInterface;
    interface_.protocol = 1;
    interface_.bulkOut = kBulkOut;
    interface_.bulkIn = kBulkIn;
    interface_.bulkInPacketSize = 64;
  }

  const UsbTmcInterface& interface() const override { return interface_; }

  Result bulkOut(const std::uint8_t* data, std::size_t size, std::size_t& done,
                 Milliseconds) override {
    calls.push_back("out");
    out.emplace_back(data, data + size);
    if (size >= 2 && data[0] == kDevDepMsgIn) lastRequestTag = data[1];
    Result r = Result::Ok;
    if (!outResults.empty()) {
      r = outResults.front();
      outResults.pop_front();
    }
    done = r == Result::Ok ? size : 0;
    return r;
  }

  Result bulkIn(std::uint8_t* data, std::size_t size, std::size_t& done, Milliseconds) override {
    done = 0;
    if (in.empty() && zeroLengthUntil > std::chrono::steady_clock::now()) return Result::Ok;
    calls.push_back("in");
    if (in.empty())
      return zeroLengthUntil == decltype(zeroLengthUntil){} ? Result::Timeout : Result::Error;
    In next = in.front();
    in.pop_front();
    if (next.result != Result::Ok) return next.result;
    if (next.answerLastRequest) {
      next.bytes[1] = lastRequestTag;
      next.bytes[2] = static_cast<std::uint8_t>(~lastRequestTag);
    }
    EXPECT_LE(next.bytes.size(), size) << "the host asked for less than a whole transfer";
    done = std::min(size, next.bytes.size());
    std::copy_n(next.bytes.begin(), done, data);
    return Result::Ok;
  }

  Result controlIn(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                   std::uint16_t index, std::uint8_t* data, std::size_t size, std::size_t& done,
                   Milliseconds) override {
    char line[64];
    std::snprintf(line, sizeof line, "ctl %#x %u v=%u i=%#x n=%zu", requestType, request, value,
                  index, size);
    calls.push_back(line);
    done = 0;
    if (controls.empty()) return Result::Stall;
    Bytes reply = controls.front();
    controls.pop_front();
    done = std::min(size, reply.size());
    std::copy_n(reply.begin(), done, data);
    return Result::Ok;
  }

  Result clearHalt(std::uint8_t endpoint) override {
    char line[32];
    std::snprintf(line, sizeof line, "halt %#04x", endpoint);
    calls.push_back(line);
    return Result::Ok;
  }

  Result interruptIn(std::uint8_t* data, std::size_t size, std::size_t& done,
                     Milliseconds) override {
    calls.push_back("intr");
    done = 0;
    if (interrupts.empty()) return Result::Timeout;
    Bytes next = interrupts.front();
    interrupts.pop_front();
    done = std::min(size, next.size());
    std::copy_n(next.begin(), done, data);
    return Result::Ok;
  }

  void reply(std::string_view data, bool eom) {
    in.push_back({Result::Ok, messageIn(0, data, eom), true});
  }

  UsbTmcInterface interface_;
  std::vector<std::string> calls;
  std::vector<Bytes> out;
  std::deque<Result> outResults;
  std::deque<In> in;
  std::deque<Bytes> controls;
  std::deque<Bytes> interrupts;
  std::uint8_t lastRequestTag = 0;
  // Until then, a bulk-in read with nothing scripted gets a zero-length packet (not recorded);
  // after it, an error.
  std::chrono::steady_clock::time_point zeroLengthUntil{};
};

class UsbTmcFraming : public ::testing::Test {
 protected:
  ViStatus write(std::string_view text, std::size_t& written) {
    return io.write(reinterpret_cast<const ViByte*>(text.data()), text.size(), written, kTimeout);
  }

  ViStatus read(std::size_t count, std::string& text) {
    std::vector<ViByte> buffer(count);
    std::size_t got = 0;
    ViStatus s = io.read(buffer.data(), count, got, kTimeout);
    text.assign(buffer.begin(), buffer.begin() + static_cast<long>(got));
    return s;
  }

  std::vector<std::string> takeCalls() {
    std::vector<std::string> c;
    c.swap(usb->calls);
    return c;
  }

  FakeUsb* usb = new FakeUsb;  // owned by io
  UsbTmcIo io{std::unique_ptr<UsbTransport>(usb)};
};

TEST_F(UsbTmcFraming, WriteSendsOneTransferWithHeaderEomAndPadding) {
  std::size_t written = 0;
  ASSERT_EQ(write("*IDN?\n", written), VI_SUCCESS);
  EXPECT_EQ(written, 6u);
  ASSERT_EQ(usb->out.size(), 1u);
  Bytes expected = {1, 1, 0xFE, 0, 6, 0, 0, 0, kEom, 0, 0, 0, '*', 'I', 'D', 'N', '?', '\n', 0, 0};
  EXPECT_EQ(usb->out[0], expected);

  // Padding to a multiple of 4 for every remainder.
  for (std::size_t size : {1u, 3u, 4u, 5u, 8u}) {
    usb->out.clear();
    ASSERT_EQ(write(std::string(size, 'x'), written), VI_SUCCESS);
    ASSERT_EQ(usb->out.size(), 1u);
    const Bytes& t = usb->out[0];
    EXPECT_EQ(t.size(), (12 + size + 3) / 4 * 4) << size;
    EXPECT_EQ(le32(t, 4), size);
    for (std::size_t i = 12 + size; i < t.size(); ++i) EXPECT_EQ(t[i], 0) << size;
  }
}

TEST_F(UsbTmcFraming, LongMessageSplitsWithEomOnlyOnTheLastTransfer) {
  std::string message(kMaxTransfer + 10, 'a');
  std::size_t written = 0;
  ASSERT_EQ(write(message, written), VI_SUCCESS);
  EXPECT_EQ(written, message.size());
  ASSERT_EQ(usb->out.size(), 2u);
  EXPECT_EQ(le32(usb->out[0], 4), kMaxTransfer);
  EXPECT_EQ(usb->out[0][8], 0);
  EXPECT_EQ(le32(usb->out[1], 4), 10u);
  EXPECT_EQ(usb->out[1][8], kEom);
  EXPECT_EQ(usb->out[0][1], 1);
  EXPECT_EQ(usb->out[1][1], 2);
}

TEST_F(UsbTmcFraming, EmptyWriteSendsNothing) {
  std::size_t written = 1;
  EXPECT_EQ(io.write(nullptr, 0, written, kTimeout), VI_SUCCESS);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(usb->out.empty());
}

TEST_F(UsbTmcFraming, TagCountsUpAndWrapsFrom255To1) {
  std::size_t written = 0;
  for (int i = 0; i < 257; ++i) ASSERT_EQ(write("x", written), VI_SUCCESS);
  for (int i = 0; i < 257; ++i) {
    int tag = i % 255 + 1;
    EXPECT_EQ(usb->out[i][1], tag) << i;
    EXPECT_EQ(usb->out[i][2], static_cast<std::uint8_t>(~tag)) << i;
  }
}

TEST_F(UsbTmcFraming, ReadRequestsThenReturnsTheMessageAtEom) {
  usb->reply("6284\n", true);
  std::string text;
  ASSERT_EQ(read(100, text), VI_SUCCESS);
  EXPECT_EQ(text, "6284\n");
  ASSERT_EQ(usb->out.size(), 1u);
  const Bytes& request = usb->out[0];
  ASSERT_EQ(request.size(), 12u);
  EXPECT_EQ(request[0], kDevDepMsgIn);
  EXPECT_EQ(request[1], 1);
  EXPECT_EQ(request[2], 0xFE);
  EXPECT_EQ(le32(request, 4), kMaxTransfer);
  EXPECT_EQ(request[8], 0);  // no term character
}

TEST_F(UsbTmcFraming, ReplyOverSeveralTransfersAndBulkReads) {
  usb->reply("ABC", false);
  usb->reply("DEF", false);
  // One transfer that arrives in two bulk reads: the header with part of the data, then the rest.
  Bytes split = messageIn(0, "GHIJ\n", true);
  usb->in.push_back({Result::Ok, Bytes(split.begin(), split.begin() + 14), true});
  usb->in.push_back({Result::Ok, Bytes(split.begin() + 14, split.end()), false});
  std::string text;
  ASSERT_EQ(read(100, text), VI_SUCCESS);
  EXPECT_EQ(text, "ABCDEFGHIJ\n");
  ASSERT_EQ(usb->out.size(), 3u);  // one request per transfer, each with a new tag
  EXPECT_EQ(usb->out[0][1], 1);
  EXPECT_EQ(usb->out[1][1], 2);
  EXPECT_EQ(usb->out[2][1], 3);
}

TEST_F(UsbTmcFraming, TransferWithAnotherTagIsDiscarded) {
  usb->in.push_back({Result::Ok, messageIn(200, "STALE\n", true), false});
  usb->reply("FRESH\n", true);
  std::string text;
  ASSERT_EQ(read(100, text), VI_SUCCESS);
  EXPECT_EQ(text, "FRESH\n");
}

TEST_F(UsbTmcFraming, MalformedHeaderIsAnErrorAndAbortsTheRequest) {
  Bytes bad = messageIn(1, "X", true);
  bad[2] = 0x00;  // not the inverse of the tag
  usb->in.push_back({Result::Ok, bad, false});
  usb->controls.push_back({kFailed, 0});  // INITIATE_ABORT_BULK_IN: nothing to abort
  std::string text;
  EXPECT_EQ(read(100, text), VI_ERROR_IO);
  EXPECT_EQ(takeCalls(), (std::vector<std::string>{"out", "in", "ctl 0xa2 3 v=1 i=0x82 n=2"}));
}

TEST_F(UsbTmcFraming, PartialReadsKeepTheRestForTheNextRead) {
  usb->reply("0123456789\n", true);
  std::string text;
  EXPECT_EQ(read(4, text), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(text, "0123");
  EXPECT_EQ(read(4, text), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(text, "4567");
  EXPECT_EQ(read(10, text), VI_SUCCESS);
  EXPECT_EQ(text, "89\n");
  EXPECT_EQ(usb->out.size(), 1u);

  // Filling the buffer exactly with a transfer that does not end the message: the next read
  // asks the device again.
  usb->reply("ABCD", false);
  usb->reply("E\n", true);
  EXPECT_EQ(read(4, text), VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(text, "ABCD");
  EXPECT_EQ(read(4, text), VI_SUCCESS);
  EXPECT_EQ(text, "E\n");
  EXPECT_EQ(usb->out.size(), 3u);
}

TEST_F(UsbTmcFraming, EmptyMessageEndsTheRead) {
  usb->reply("", true);
  std::string text = "x";
  EXPECT_EQ(read(10, text), VI_SUCCESS);
  EXPECT_EQ(text, "");
}

// A read ends at the termination character: asked of the device in the request when it offers
// TermChar, and in any case found in what arrives, the rest kept for the next read.
TEST_F(UsbTmcFraming, TerminationCharacterEndsTheReadAndKeepsTheRest) {
  for (bool offered : {false, true}) {
    SCOPED_TRACE(offered ? "device offers TermChar" : "device without TermChar");
    auto* fake = new FakeUsb;
    UsbTmcIo tmc{std::unique_ptr<UsbTransport>(fake)};
    Bytes caps(0x18, 0);
    caps[0] = kSuccess;
    caps[5] = offered ? 0x01 : 0x00;
    fake->controls = {caps};
    tmc.readCapabilities(kTimeout);
    EXPECT_EQ(tmc.termCharSupported(), offered);
    tmc.setTermination({true, ','});
    // A device honouring TermChar would stop after "A,"; one that does not sends it all. Either
    // way the reads come out the same.
    fake->reply("A,BB,C\n", true);
    auto next = [&](std::size_t count, std::string& text) {
      std::vector<ViByte> buffer(count);
      std::size_t got = 0;
      ViStatus st = tmc.read(buffer.data(), count, got, kTimeout);
      text.assign(buffer.begin(), buffer.begin() + static_cast<long>(got));
      return st;
    };
    std::string text;
    EXPECT_EQ(next(100, text), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, "A,");
    ASSERT_EQ(fake->out.size(), 1u);
    EXPECT_EQ(fake->out[0][8], offered ? kTermCharEnabled : 0);
    EXPECT_EQ(fake->out[0][9], offered ? ',' : 0);
    EXPECT_EQ(next(2, text), VI_SUCCESS_MAX_CNT);  // the count comes first
    EXPECT_EQ(text, "BB");
    EXPECT_EQ(next(100, text), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, ",");
    tmc.setTermination({false, ','});
    EXPECT_EQ(next(100, text), VI_SUCCESS);  // off again: END ends the read
    EXPECT_EQ(text, "C\n");
    EXPECT_EQ(fake->out.size(), 1u);  // all from the one transfer
  }
}

TEST_F(UsbTmcFraming, ClearWaitsWhilePendingDrainsAndClearsBulkOutHalt) {
  usb->reply("OLD REPLY\n", true);
  std::string text;
  ASSERT_EQ(read(3, text), VI_SUCCESS_MAX_CNT);  // the rest waits in the library
  takeCalls();

  usb->controls = {{kSuccess}, {kPending, 0}, {kPending, 0x01}, {kSuccess, 0}};
  usb->in.push_back({Result::Ok, Bytes(20, 0xAA), false});  // what the device flushes
  ASSERT_EQ(io.clear(kTimeout), VI_SUCCESS);
  EXPECT_EQ(takeCalls(),
            (std::vector<std::string>{"ctl 0xa1 5 v=0 i=0x3 n=1", "ctl 0xa1 6 v=0 i=0x3 n=2",
                                      "ctl 0xa1 6 v=0 i=0x3 n=2", "in", "ctl 0xa1 6 v=0 i=0x3 n=2",
                                      "halt 0x01"}));

  // Unread input was dropped: the next read goes to the device.
  usb->reply("NEW\n", true);
  ASSERT_EQ(read(100, text), VI_SUCCESS);
  EXPECT_EQ(text, "NEW\n");
}

TEST_F(UsbTmcFraming, ClearRefusedOrStuck) {
  usb->controls = {{kFailed}};
  EXPECT_EQ(io.clear(kTimeout), VI_ERROR_IO);
  usb->controls.assign(1000, Bytes{kPending, 0});  // CHECK_CLEAR_STATUS never gets past pending
  usb->controls.front() = Bytes{kSuccess};
  EXPECT_EQ(io.clear(Milliseconds(50)), VI_ERROR_TMO);
  for (const std::string& call : takeCalls()) EXPECT_NE(call.rfind("halt", 0), 0u) << call;
}

TEST_F(UsbTmcFraming, ReadTimeOutKeepsTheCountAndAbortsBulkIn) {
  usb->reply("ABC", false);  // then nothing: the fake times out
  usb->controls = {{kSuccess, 2}, {kPending, 0, 0, 0, 0, 0, 0, 0}, {kSuccess, 0, 0, 0, 0, 0, 0, 0}};
  std::vector<ViByte> buffer(100);
  std::size_t got = 0;
  EXPECT_EQ(io.read(buffer.data(), buffer.size(), got, kTimeout), VI_ERROR_TMO);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(takeCalls(),
            (std::vector<std::string>{"out", "in", "out", "in", "ctl 0xa2 3 v=2 i=0x82 n=2", "in",
                                      "ctl 0xa2 4 v=0 i=0x82 n=8", "ctl 0xa2 4 v=0 i=0x82 n=8"}));
}

TEST_F(UsbTmcFraming, TransferCutShortByZeroLengthPacketsTimesOut) {
  // The header announces 100 bytes, 10 come, then the device sends only zero-length packets;
  // after a few seconds the fake gives up with an error.
  Bytes cut = messageIn(0, std::string(100, 'x'), true);
  cut.resize(12 + 10);
  usb->in.push_back({Result::Ok, cut, true});
  usb->zeroLengthUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string text;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read(64, text), VI_ERROR_TMO);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST_F(UsbTmcFraming, WriteTimeOutAbortsBulkOutAndClearsItsHalt) {
  usb->outResults = {Result::Timeout};
  usb->controls = {{kSuccess, 1}, {kPending, 0, 0, 0, 0, 0, 0, 0}, {kSuccess, 0, 0, 0, 0, 0, 0, 0}};
  std::size_t written = 9;
  EXPECT_EQ(write("*RST\n", written), VI_ERROR_TMO);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(takeCalls(),
            (std::vector<std::string>{"out", "ctl 0xa2 1 v=1 i=0x1 n=2", "ctl 0xa2 2 v=0 i=0x1 n=8",
                                      "ctl 0xa2 2 v=0 i=0x1 n=8", "halt 0x01"}));
}

TEST_F(UsbTmcFraming, TransportFailuresMapToVisaStatuses) {
  struct Case {
    Result result;
    ViStatus status;
    const char* halt;  // endpoint cleared after a stall
  };
  for (const Case& c :
       {Case{Result::NoDevice, VI_ERROR_CONN_LOST, nullptr},
        Case{Result::Stall, VI_ERROR_IO, "halt 0x82"}, Case{Result::Error, VI_ERROR_IO, nullptr}}) {
    usb->in = {{c.result, {}, false}};
    std::string text;
    EXPECT_EQ(read(10, text), c.status);
    std::vector<std::string> calls = takeCalls();
    EXPECT_EQ(calls.back(), c.halt != nullptr ? c.halt : "in");
  }
  usb->outResults = {Result::NoDevice};
  std::size_t written = 0;
  EXPECT_EQ(write("x", written), VI_ERROR_CONN_LOST);
}

TEST_F(UsbTmcFraming, RenRequestsNeedUsb488Capability) {
  EXPECT_EQ(io.gpibControlRen(VI_GPIB_REN_ADDRESS_GTL), VI_ERROR_NSUP_OPER);

  Bytes caps(0x18, 0);
  caps[0] = kSuccess;
  caps[14] = 0x02;  // REN_CONTROL, GO_TO_LOCAL, LOCAL_LOCKOUT
  usb->controls = {caps};
  io.readCapabilities(kTimeout);
  ASSERT_TRUE(io.renControlSupported());
  takeCalls();

  struct Case {
    ViUInt16 mode;
    std::vector<std::string> calls;
  };
  const std::string ren0 = "ctl 0xa1 160 v=0 i=0x3 n=1", ren1 = "ctl 0xa1 160 v=1 i=0x3 n=1",
                    gtl = "ctl 0xa1 161 v=0 i=0x3 n=1", llo = "ctl 0xa1 162 v=0 i=0x3 n=1";
  for (const Case& c :
       {Case{VI_GPIB_REN_DEASSERT, {ren0}}, Case{VI_GPIB_REN_ASSERT, {ren1}},
        Case{VI_GPIB_REN_DEASSERT_GTL, {ren0}}, Case{VI_GPIB_REN_ASSERT_ADDRESS, {ren1}},
        Case{VI_GPIB_REN_ASSERT_LLO, {ren1, llo}},
        Case{VI_GPIB_REN_ASSERT_ADDRESS_LLO, {ren1, llo}}, Case{VI_GPIB_REN_ADDRESS_GTL, {gtl}}}) {
    usb->controls = {{kSuccess}, {kSuccess}};
    EXPECT_EQ(io.gpibControlRen(c.mode), VI_SUCCESS) << c.mode;
    EXPECT_EQ(takeCalls(), c.calls) << c.mode;
  }
  usb->controls = {{kFailed}};
  EXPECT_EQ(io.gpibControlRen(VI_GPIB_REN_ADDRESS_GTL), VI_ERROR_IO);
}

TEST_F(UsbTmcFraming, Usb488CapabilityNeedsTheUsb488Protocol) {
  Bytes caps(0x18, 0);
  caps[0] = kSuccess;
  caps[14] = 0x02;
  auto* fake = new FakeUsb;
  fake->interface_.protocol = 0;
  fake->controls = {caps};
  UsbTmcIo plain{std::unique_ptr<UsbTransport>(fake)};
  plain.readCapabilities(kTimeout);
  EXPECT_FALSE(plain.renControlSupported());
}

// READ_STATUS_BYTE: the byte is in the control reply, or, for a device with an interrupt-IN
// endpoint, in the notification carrying the request's tag (a service request notification on
// the way is passed over).
TEST_F(UsbTmcFraming, ReadStatusByte) {
  usb->controls = {{kSuccess, 2, 0x50}};
  ViUInt16 stb = 0;
  ASSERT_EQ(io.readStb(stb, kTimeout), VI_SUCCESS);
  EXPECT_EQ(stb, 0x50);
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"ctl 0xa1 128 v=2 i=0x3 n=3"});
  usb->controls = {{kFailed, 3, 0}};
  EXPECT_EQ(io.readStb(stb, kTimeout), VI_ERROR_IO);

  auto* fake = new FakeUsb;
  fake->interface_.interruptIn = 0x83;
  UsbTmcIo withInterrupt{std::unique_ptr<UsbTransport>(fake)};
  fake->controls = {{kSuccess, 2, 0}};
  fake->interrupts = {{0x81, 0x40}, {0x82, 0x52}};
  ASSERT_EQ(withInterrupt.readStb(stb, kTimeout), VI_SUCCESS);
  EXPECT_EQ(stb, 0x52);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{"ctl 0xa1 128 v=2 i=0x3 n=3", "intr", "intr"}));
  // No notification: the time-out.
  fake->controls = {{kSuccess, 3, 0}};
  EXPECT_EQ(withInterrupt.readStb(stb, kTimeout), VI_ERROR_TMO);
}

// TRIGGER is a bulk-out header of its own, sent only to a device that says it takes it.
TEST_F(UsbTmcFraming, TriggerNeedsItsCapability) {
  EXPECT_EQ(io.assertTrigger(kTimeout), VI_ERROR_NSUP_OPER);
  Bytes caps(0x18, 0);
  caps[0] = kSuccess;
  caps[14] = 0x01;  // TRIGGER
  usb->controls = {caps};
  io.readCapabilities(kTimeout);
  ASSERT_EQ(io.assertTrigger(kTimeout), VI_SUCCESS);
  ASSERT_EQ(usb->out.size(), 1u);
  EXPECT_EQ(usb->out[0], (Bytes{kTrigger, 1, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace visa
