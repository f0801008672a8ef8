// The command console against two simulated counters on loopback, reached through our VISA
// layer with sessions opened the way discovery opens them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/testing/recording_prompter.h"
#include "console/command_console.h"
#include "sim/server/server.h"
#include "sim/testing/simulated_counter.h"

namespace console {
namespace {

using common::Prompter;

struct Counter : sim::testing::SimulatedCounter {
  Counter(const std::string& at, const std::string& serial)
      : sim::testing::SimulatedCounter(at, sim::testing::withSerial(serial)) {}
  int deviceClears() const { return events("device clear"); }
};

// Refuses buffers of the sizes it is told to.
class FailingBuffers : public BufferSource {
 public:
  explicit FailingBuffers(std::vector<std::size_t> refused) : refused_(std::move(refused)) {}
  std::unique_ptr<char[]> reserve(std::size_t bytes) override {
    for (std::size_t r : refused_) {
      if (r == 0 || r == bytes) return nullptr;  // 0 refuses every size
    }
    return std::unique_ptr<char[]>(new char[bytes]);
  }

 private:
  std::vector<std::size_t> refused_;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = std::make_unique<Counter>("127.0.0.201", "FIRST01");
    second_ = std::make_unique<Counter>("127.0.0.202", "SECOND2");
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm_, const_cast<ViChar*>("TCPIP::127.0.0.201::inst0::INSTR"), 0, 0, &s1_),
              VI_SUCCESS);
    ASSERT_EQ(viOpen(rm_, const_cast<ViChar*>("TCPIP::127.0.0.202::inst0::INSTR"), 0, 0, &s2_),
              VI_SUCCESS);
    viSetAttribute(s1_, VI_ATTR_TMO_VALUE, 2000);
    viSetAttribute(s2_, VI_ATTR_TMO_VALUE, 2000);
  }
  void TearDown() override {
    if (rm_) viClose(rm_);
  }
  std::vector<DeviceRow> rows(InterfaceKind kind = InterfaceKind::Tcpip) const {
    return {{"6284--TCPIP--127.0.0.201", kind, s1_}, {"6284--TCPIP--127.0.0.202", kind, s2_}};
  }

  std::unique_ptr<Counter> first_, second_;
  ViSession rm_ = 0, s1_ = 0, s2_ = 0;
  common::testing::RecordingPrompter prompter_;
};

TEST_F(ConsoleTest, QueryOnTheSecondInstrumentShowsItsIdentification) {
  CommandConsole console(prompter_);
  console.open(rows(), 2);
  ASSERT_EQ(console.deviceEntries().size(), 2u);
  EXPECT_EQ(console.chosenSession(), s1_);  // the first row at opening
  EXPECT_EQ(console.sendText(), "*IDN?");
  EXPECT_FALSE(console.historyShown());

  console.chooseDevice(1);
  console.query();
  EXPECT_EQ(console.replyText(), "VELTRANO LABS,6284,SECOND2,1.00\n");
  EXPECT_EQ(console.lastWritten(), "*IDN?\n");
  EXPECT_EQ(second_->messages(), std::vector<std::string>{"*IDN?\n"});
  EXPECT_TRUE(first_->messages().empty());
  EXPECT_EQ(console.history(), std::vector<std::string>{"*IDN?"});
  EXPECT_TRUE(console.historyShown());
  EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(ConsoleTest, WriteEmptiesTheReplyAndReadFetchesWhatWaits) {
  CommandConsole console(prompter_);
  console.open(rows(), 2);
  console.query();
  ASSERT_FALSE(console.replyText().empty());
  console.write();  // "*IDN?" again: its reply waits in the instrument
  EXPECT_EQ(console.replyText(), "");
  console.read();
  EXPECT_EQ(console.replyText(), "VELTRANO LABS,6284,FIRST01,1.00\n");
  // Sent twice, listed once.
  EXPECT_EQ(console.history(), std::vector<std::string>{"*IDN?"});
}

TEST_F(ConsoleTest, HistoryKeepsTheLastTwentyNewestFirstWithoutDuplicates) {
  CommandConsole console(prompter_);
  console.open(rows(), 2);
  for (int i = 1; i <= 21; ++i) {
    console.setSendText("*ESE " + std::to_string(i));
    console.write();
  }
  ASSERT_EQ(console.history().size(), 20u);
  EXPECT_EQ(console.history().front(), "*ESE 21");
  EXPECT_EQ(console.history().back(), "*ESE 2");
  EXPECT_EQ(first_->messages().size(), 21u);

  console.setSendText("*ESE 10");
  console.write();
  ASSERT_EQ(console.history().size(), 20u);
  EXPECT_EQ(console.history()[0], "*ESE 10");
  EXPECT_EQ(console.history()[1], "*ESE 21");

  console.chooseHistory(1);
  EXPECT_EQ(console.sendText(), "*ESE 21");

  console.open(rows(), 2);  // every opening starts afresh
  EXPECT_TRUE(console.history().empty());
  EXPECT_EQ(console.sendText(), "*IDN?");
}

TEST_F(ConsoleTest, LongRepliesFollowTheInterfaceKind) {
  sim::FaultSettings longReply;
  longReply.kind = sim::FaultKind::LongReply;
  longReply.longReplyBytes = 2000;
  first_->simulator->setFault(longReply);

  // TCP/IP: the first 1024 bytes are shown.
  CommandConsole tcpip(prompter_);
  tcpip.open(rows(InterfaceKind::Tcpip), 2);
  tcpip.query();
  EXPECT_EQ(tcpip.replyText().size(), 1024u);
  EXPECT_EQ(first_->deviceClears(), 0);

  // USB: a read cut short is not a success, so the device is cleared and nothing shown.
  CommandConsole usb(prompter_);
  usb.open(rows(InterfaceKind::Usb), 2);
  usb.query();
  EXPECT_EQ(usb.replyText(), "");
  EXPECT_EQ(usb.lastReply().size(), 1024u);
  EXPECT_EQ(first_->deviceClears(), 1);

  // GPIB: the whole reply is taken (nothing stays queued) and cut to the reply buffer.
  CommandConsole gpib(prompter_);
  gpib.open(rows(InterfaceKind::Gpib), 2);
  gpib.query();
  EXPECT_EQ(gpib.replyText().size(), 1024u);
  first_->simulator->setFault(sim::FaultSettings{});
  viSetAttribute(s1_, VI_ATTR_TMO_VALUE, 300);
  tcpip.read();
  EXPECT_EQ(tcpip.replyText(), "");
  EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(ConsoleTest, SilentTcpipInstrumentGivesAnEmptyReplyWithoutAMessage) {
  sim::FaultSettings silence;
  silence.kind = sim::FaultKind::Silence;
  second_->simulator->setFault(silence);
  viSetAttribute(s2_, VI_ATTR_TMO_VALUE, 300);
  CommandConsole console(prompter_);
  console.open(rows(), 2);
  console.chooseDevice(1);
  console.query();
  EXPECT_EQ(console.replyText(), "");
  EXPECT_TRUE(prompter_.calls().empty());
  EXPECT_EQ(console.history(), std::vector<std::string>{"*IDN?"});
}

TEST_F(ConsoleTest, MissingBuffersShowTheirMessageAndSendOrReadNothing) {
  FailingBuffers noWrite({7});  // "*IDN?\n" and its terminator
  CommandConsole console(prompter_, &noWrite);
  console.open(rows(), 2);
  console.query();
  ASSERT_EQ(prompter_.calls().size(), 1u);
  EXPECT_EQ(prompter_.calls()[0].text, "Insufficient memory available(viWrite).");
  EXPECT_EQ(prompter_.calls()[0].caption, "Model 6284_AP");
  EXPECT_EQ(prompter_.calls()[0].icon, Prompter::Icon::Error);
  EXPECT_TRUE(first_->messages().empty());

  prompter_.clear();
  CommandConsole talker(prompter_);
  talker.open(rows(), 2);
  talker.query();
  const std::string firstReply = talker.replyText();
  ASSERT_FALSE(firstReply.empty());

  FailingBuffers noRead({CommandConsole::kReplyBufferSize});
  CommandConsole reader(prompter_, &noRead);
  reader.open(rows(), 2);
  reader.write();  // a reply now waits, but cannot be read
  reader.read();
  ASSERT_EQ(prompter_.calls().size(), 1u);
  EXPECT_EQ(prompter_.calls()[0].text, "Insufficient memory available(viRead).");
  EXPECT_EQ(reader.replyText(), "");
}

TEST(ConsoleRows, EntriesSkipRowsWithoutTextAndKeepTheirSessions) {
  common::testing::RecordingPrompter prompter;
  CommandConsole console(prompter);
  std::vector<DeviceRow> rows = {{"A", InterfaceKind::Usb, 11},
                                 {"", InterfaceKind::Gpib, 12},
                                 {"C", InterfaceKind::Gpib, 13},
                                 {"D", InterfaceKind::Tcpip, 14}};
  console.open(rows, 3);  // row 3 lies beyond the count
  EXPECT_EQ(console.deviceEntries(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(console.chosenSession(), 11u);
  console.chooseDevice(1);
  EXPECT_EQ(console.chosenSession(), 13u);
  EXPECT_EQ(console.chosenKind(), InterfaceKind::Gpib);

  console.open({}, 0);
  EXPECT_FALSE(console.devicesAvailable());
  EXPECT_TRUE(console.deviceEntries().empty());
  EXPECT_EQ(console.chosenSession(), instrument_link::kNoSession);
}

}  // namespace
}  // namespace console
