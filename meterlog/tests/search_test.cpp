// Device search against simulated counters reached through our VISA layer over VXI-11 and raw
// SCPI sockets.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/testing/recording_prompter.h"
#include "meterlog/application.h"
#include "sim_support.h"

namespace meterlog {
namespace {

// Raw-socket counters need no privileged port.
class SocketSearchTest : public ::testing::Test {
 protected:
  // The path includes the pid, so concurrent test processes write separate files.
  void SetUp() override {
    resources_ =
        std::filesystem::temp_directory_path() / ("meterlog-resources-" + std::to_string(getpid()));
  }
  void TearDown() override {
    // Clears the variable so later tests do not read a deleted file. remove simply returns false
    // when no file was written.
    unsetenv("MODEL6284_VISA_RESOURCES");
    std::filesystem::remove(resources_);
  }
  // Writes one resource per line and closes the file before pointing the variable at it, so the
  // list is complete before it is read.
  void knownResources(const std::vector<std::string>& lines) {
    std::ofstream out(resources_);
    for (const auto& l : lines) out << l << "\n";
    out.close();
    setenv("MODEL6284_VISA_RESOURCES", resources_.c_str(), 1);
  }
  std::filesystem::path resources_;
  common::testing::RecordingPrompter prompter_;
};

class SearchTest : public SocketSearchTest {};

TEST_F(SearchTest, FindsCountersOfThisMakerAndModelAfterTheRowsAlreadyCounted) {
  testing::SimulatedCounter first("127.0.0.141");
  testing::SimulatedCounter typed("127.0.0.142");
  testing::SimulatedCounter otherMaker("127.0.0.143", "OTHER CO", "6284");
  testing::SimulatedCounter otherModel("127.0.0.144", "VELTRANO LABS", "5120");
  testing::SimulatedCounter slot255("127.0.0.145");
  // Known list: .141 matches maker and model, while .143 and .144 do not. .142 and .145 are
  // reached only as typed addresses.
  knownResources({"TCPIP::127.0.0.141::inst0::INSTR", "TCPIP::127.0.0.143::inst0::INSTR",
                  "TCPIP::127.0.0.144::inst0::INSTR"});

  Application app(Platform{&prompter_, nullptr, nullptr, {}});
  // Typed slots run from 0 to 255; slot 256 throws.
  app.FindTCPIPDevice(0, "TCPIP::127.0.0.142::inst0::INSTR");
  app.FindTCPIPDevice(1, "TCPIP::127.0.0.149::inst0::INSTR");  // nothing listens there
  app.FindTCPIPDevice(2, "TCPIP::127.0.0.150::inst0::INSTR");  // nor there
  app.FindTCPIPDevice(255, "TCPIP::127.0.0.145::inst0::INSTR");
  EXPECT_THROW(app.FindTCPIPDevice(256, "x"), AutomationError);
  app.put_m_DevCount(2);  // left over from an earlier search
  app.FindDevice();

  // Two rows were already counted, so rows 0 and 1 keep empty addresses. The matches follow from
  // row 2: the known .141, then the typed .142.
  EXPECT_EQ(app.get_m_DevCount(), 4);
  EXPECT_EQ(app.devInfo(0)[1], "");
  EXPECT_EQ(app.devInfo(1)[1], "");
  EXPECT_EQ(app.devInfo(2)[1], "TCPIP::127.0.0.141::inst0::INSTR");
  EXPECT_EQ(app.devInfo(3)[1], "TCPIP::127.0.0.142::inst0::INSTR");
  EXPECT_EQ(app.devInfo(2)[0].rfind("VELTRANO LABS,6284,", 0), 0u);

  // The identification exchange: no terminators, event status first.
  EXPECT_EQ(first.messages(), (std::vector<std::string>{"*esr?", "*idn?"}));
  EXPECT_EQ(otherMaker.messages(), (std::vector<std::string>{"*esr?", "*idn?"}));
  EXPECT_EQ(otherModel.messages(), (std::vector<std::string>{"*esr?", "*idn?"}));
  // The counter typed into slot 255 is never contacted.
  EXPECT_TRUE(slot255.messages().empty());

  ASSERT_EQ(prompter_.calls().size(), 1u);
  // Both unreachable addresses are reported in a single prompt, one per line, with CRLF line ends.
  EXPECT_EQ(prompter_.calls()[0].text,
            "Open device failed.\r\n\r\nTCPIP::127.0.0.149::inst0::INSTR\r\n"
            "TCPIP::127.0.0.150::inst0::INSTR");
  EXPECT_EQ(prompter_.calls()[0].icon, common::Prompter::Icon::Error);

  // The chosen row's session talks to that instrument.
  app.GetIDN(3);
  EXPECT_EQ(app.get_m_IDNAddr(), "TCPIP::127.0.0.142::inst0::INSTR");
  ViUInt32 n = 0;
  EXPECT_GE(viWrite(app.get_m_IDNSesn(), reinterpret_cast<ViConstBuf>("*cls"), 4, &n), 0);
  EXPECT_EQ(typed.messages().back(), "*cls");
  // Row 0 was never filled, so it has no session and the call throws.
  EXPECT_THROW(app.GetIDN(0), AutomationError);  // never filled: no session number
  EXPECT_THROW(app.GetIDN(256), AutomationError);
  app.RMClose();
}

// With an empty list and nothing typed, the search adds no rows and shows no prompt.
TEST_F(SearchTest, NoAddressesAndNoFailuresShowNothing) {
  knownResources({});
  Application app(Platform{&prompter_, nullptr, nullptr, {}});
  app.FindDevice();
  EXPECT_EQ(app.get_m_DevCount(), 0);
  EXPECT_TRUE(prompter_.calls().empty());
}

// A raw-socket counter, known to the search or typed, is identified like an INSTR one: its
// queries end with a line feed, so they complete.
TEST_F(SocketSearchTest, FindsSocketCountersKnownAndTyped) {
  using testing::Transport;
  // Socket transport: raw SCPI over TCP, not VXI-11.
  testing::SimulatedCounter known("127.0.2.50", "VELTRANO LABS", "6284", Transport::Socket);
  testing::SimulatedCounter typed("127.0.2.51", "VELTRANO LABS", "6284", Transport::Socket);
  knownResources({known.resource()});
  Application app(Platform{&prompter_, nullptr, nullptr, {}});
  app.FindTCPIPDevice(0, typed.resource());
  // The known counter fills row 0 and the typed one row 1.
  app.put_m_DevCount(0);
  app.FindDevice();

  ASSERT_EQ(app.get_m_DevCount(), 2);
  EXPECT_EQ(app.devInfo(0)[1], known.resource());
  EXPECT_EQ(app.devInfo(1)[1], typed.resource());
  for (int row : {0, 1}) EXPECT_EQ(app.devInfo(row)[0].rfind("VELTRANO LABS,6284,", 0), 0u);
  for (const auto* counter : {&known, &typed})
    EXPECT_EQ(counter->messages(), (std::vector<std::string>{"*esr?\n", "*idn?\n"}));
  EXPECT_TRUE(prompter_.calls().empty());
  app.RMClose();
}

}  // namespace
}  // namespace meterlog
