// The VISA C API's own rules: handles, resource managers, find lists, attributes and statuses,
// with an in-process simulator behind a SOCKET resource.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/testing/simulated_counter.h"
#include "visa.h"

namespace {

// The simulator listens on its own loopback address, and kSocket names that same address and port.
constexpr const char* kAddress = "127.0.0.71";
constexpr const char* kSocket = "TCPIP::127.0.0.71::5071::SOCKET";

class CApi : public ::testing::Test {
 protected:
  // One simulator serves every test in the suite, while each test gets a fresh resource manager in
  // SetUp.
  static void SetUpTestSuite() {
    counter_ =
        new sim::testing::SimulatedCounter(kAddress, {}, sim::testing::Transport::Socket, 5071);
  }
  static void TearDownTestSuite() {
    delete counter_;
    counter_ = nullptr;
  }

  void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS); }
  // Closing the manager also invalidates sessions opened through it, as the first test checks, so
  // sessions a test leaves open go with it.
  void TearDown() override { viClose(rm_); }

  // Replies on a raw socket end at a line feed only when the session asks for it.
  std::string query(ViSession vi, const std::string& text) {
    // Read's expected status is VI_SUCCESS_TERM_CHAR, which requires the reply to end on the
    // termination character, a line feed by default.
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ViUInt32 n = 0;
    EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()),
                      static_cast<ViUInt32>(text.size()), &n),
              VI_SUCCESS);
    EXPECT_EQ(n, text.size());
    ViByte buffer[256];
    EXPECT_EQ(viRead(vi, buffer, sizeof buffer, &n), VI_SUCCESS_TERM_CHAR);
    return std::string(reinterpret_cast<char*>(buffer), n);
  }

  static sim::testing::SimulatedCounter* counter_;
  ViSession rm_ = 0;
};

sim::testing::SimulatedCounter* CApi::counter_ = nullptr;

TEST_F(CApi, SessionsBelongToTheirResourceManager) {
  ViSession other = 0;
  ASSERT_EQ(viOpenDefaultRM(&other), VI_SUCCESS);
  EXPECT_NE(other, rm_);
  ViSession a = 0;
  ViSession b = 0;
  ASSERT_EQ(viOpen(rm_, kSocket, VI_NULL, VI_NULL, &a), VI_SUCCESS);
  ASSERT_EQ(viOpen(other, kSocket, VI_NULL, VI_NULL, &b), VI_SUCCESS);
  // rfind with position 0 matches only at the start, so this checks a prefix.
  EXPECT_EQ(query(a, "*IDN?\n").rfind("VELTRANO LABS,6284,", 0), 0u);

  ASSERT_EQ(viClose(other), VI_SUCCESS);
  ViUInt32 n = 0;
  // b died with its manager, so both the write and a second close see an invalid handle.
  EXPECT_EQ(viWrite(b, reinterpret_cast<ViConstBuf>("*IDN?\n"), 6, &n), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClose(b), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClose(other), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(query(a, "*OPC?\n"), "1\n");  // the other manager's session is untouched

  ASSERT_EQ(viClose(a), VI_SUCCESS);
  ViByte buffer[8];
  EXPECT_EQ(viRead(a, buffer, sizeof buffer, &n), VI_ERROR_INV_OBJECT);
  EXPECT_EQ(viClear(a), VI_ERROR_INV_OBJECT);
  // Closing VI_NULL is only a warning.
  EXPECT_EQ(viClose(VI_NULL), VI_WARN_NULL_OBJECT);
}

TEST_F(CApi, AttributesOfAnInstrumentSession) {
  ViSession vi = 0;
  // A lower-case name opens, and VI_ATTR_RSRC_NAME gives it back in canonical form, upper-case and
  // with board number 0.
  ASSERT_EQ(viOpen(rm_, "tcpip::127.0.0.71::5071::socket", VI_NULL, VI_NULL, &vi), VI_SUCCESS);
  ViUInt32 timeout = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
  EXPECT_EQ(timeout, 2000u);
  ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 15000), VI_SUCCESS);
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TMO_VALUE, &timeout), VI_SUCCESS);
  EXPECT_EQ(timeout, 15000u);

  ViChar name[256];
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
  EXPECT_STREQ(name, "TCPIP0::127.0.0.71::5071::SOCKET");
  ViUInt16 type = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
  EXPECT_EQ(type, VI_INTF_TCPIP);
  ViUInt16 port = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_PORT, &port), VI_SUCCESS);
  EXPECT_EQ(port, 5071);

  // Termination: off by default on a raw socket, any character may be chosen.
  ViBoolean termCharEnabled = VI_TRUE;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR_EN, &termCharEnabled), VI_SUCCESS);
  EXPECT_EQ(termCharEnabled, VI_FALSE);
  ViUInt8 termChar = 0;
  ASSERT_EQ(viGetAttribute(vi, VI_ATTR_TERMCHAR, &termChar), VI_SUCCESS);
  EXPECT_EQ(termChar, '\n');
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ';'), VI_SUCCESS);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  // A boolean attribute accepts only VI_TRUE or VI_FALSE, and the termination character must fit
  // in one byte, so 2 and 0x100 are refused.
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, 0x100), VI_ERROR_NSUP_ATTR_STATE);

  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_RSRC_NAME, 0), VI_ERROR_ATTR_READONLY);
  // An unknown attribute id, and a GPIB attribute on a TCPIP session, are both unsupported rather
  // than invalid.
  EXPECT_EQ(viSetAttribute(vi, 0x3FFF0999u, 1), VI_ERROR_NSUP_ATTR);
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_GPIB_PRIMARY_ADDR, &type), VI_ERROR_NSUP_ATTR);
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_SEND_END_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
  EXPECT_EQ(viGpibControlREN(vi, VI_GPIB_REN_ADDRESS_GTL), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viSetAttribute(12345, VI_ATTR_TMO_VALUE, 1), VI_ERROR_INV_OBJECT);

  // n starts at 99 to show that a zero-length write sets it to 0.
  ViUInt32 n = 99;
  EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>(""), 0, &n), VI_SUCCESS);
  EXPECT_EQ(n, 0u);
}

TEST_F(CApi, OpenRefusesBadNamesAndAbsentInstruments) {
  // vi starts at 7 to show that a failed open resets it to VI_NULL. Port 99999 does not fit in 16
  // bits, so the name itself is invalid, while port 5999 parses but nothing listens there.
  ViSession vi = 7;
  EXPECT_EQ(viOpen(rm_, "TCPIP::127.0.0.71::99999::SOCKET", VI_NULL, VI_NULL, &vi),
            VI_ERROR_INV_RSRC_NAME);
  EXPECT_EQ(vi, VI_NULL);
  EXPECT_EQ(viOpen(rm_, "not a resource", VI_NULL, VI_NULL, &vi), VI_ERROR_INV_RSRC_NAME);
  EXPECT_EQ(viOpen(rm_, "TCPIP::127.0.0.71::5999::SOCKET", VI_NULL, VI_NULL, &vi),
            VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(viOpen(rm_, kSocket, 0x100, VI_NULL, &vi), VI_ERROR_INV_ACC_MODE);
  EXPECT_EQ(viOpen(9999, kSocket, VI_NULL, VI_NULL, &vi), VI_ERROR_INV_OBJECT);
  ViUInt16 intf = 0;
  ViUInt16 board = 0;
  // viParseRsrc only parses, so no GPIB hardware is needed; GPIB2 gives board 2.
  EXPECT_EQ(viParseRsrc(rm_, "GPIB2::22::INSTR", &intf, &board), VI_SUCCESS);
  EXPECT_EQ(intf, VI_INTF_GPIB);
  EXPECT_EQ(board, 2);
}

TEST_F(CApi, TcpipSearchReportsTheKnownResourcesAsWritten) {
  // The process id in the file name keeps concurrent runs from sharing one file.
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("visa-resources-" + std::to_string(getpid()));
  {
    std::ofstream out(file);
    // The file mixes a comment, a blank line, padding spaces and a CRLF ending. The search returns
    // entries in file order, trimmed but otherwise as written, without adding a board number.
    out << "# instruments on the bench\n\n  TCPIP::127.0.0.2::inst0::INSTR  \n"
           "TCPIP0::127.0.0.3::5025::SOCKET\r\n";
  }
  ASSERT_EQ(setenv("MODEL6284_VISA_RESOURCES", file.c_str(), 1), 0);
  ViFindList list = 0;
  ViUInt32 count = 0;
  ViChar desc[VI_FIND_BUFLEN];
  // count is the number of matches and desc the first match. viFindNext returns the rest, then
  // VI_ERROR_RSRC_NFOUND once they run out.
  ASSERT_EQ(viFindRsrc(rm_, "TCPIP?*", &list, &count, desc), VI_SUCCESS);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(desc, "TCPIP::127.0.0.2::inst0::INSTR");
  ASSERT_EQ(viFindNext(list, desc), VI_SUCCESS);
  EXPECT_STREQ(desc, "TCPIP0::127.0.0.3::5025::SOCKET");
  EXPECT_EQ(viFindNext(list, desc), VI_ERROR_RSRC_NFOUND);

  // count starts at 5 to show that a search overwrites it, and a search with no match sets it to
  // 0. An unclosed bracket is a malformed expression.
  count = 5;
  EXPECT_EQ(viFindRsrc(rm_, "TCPIP?*SOCKET", &list, &count, desc), VI_SUCCESS);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(viFindRsrc(rm_, "TCPIP::10.?*", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(viFindRsrc(rm_, "TCPIP[", &list, &count, desc), VI_ERROR_INV_EXPR);

  // Closing the manager closes its find lists too.
  ASSERT_EQ(viFindRsrc(rm_, "TCPIP?*", &list, &count, desc), VI_SUCCESS);
  ASSERT_EQ(viClose(rm_), VI_SUCCESS);
  EXPECT_EQ(viFindNext(list, desc), VI_ERROR_INV_OBJECT);
  // A new manager is opened so that TearDown closes a valid handle.
  ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);

  // The setting is cleared so that later tests do not see the deleted file.
  unsetenv("MODEL6284_VISA_RESOURCES");
  std::filesystem::remove(file);
}

TEST_F(CApi, StatusDescriptions) {
  ViChar text[256];
  EXPECT_EQ(viStatusDesc(rm_, VI_ERROR_TMO, text), VI_SUCCESS);
  EXPECT_NE(std::string(text).find("Timeout"), std::string::npos);
  EXPECT_EQ(viStatusDesc(rm_, VI_SUCCESS_MAX_CNT, text), VI_SUCCESS);
  EXPECT_NE(std::string(text).find("VI_SUCCESS_MAX_CNT"), std::string::npos);
  // A code the library does not know gives a warning, not an error.
  EXPECT_EQ(viStatusDesc(rm_, 0x12345, text), VI_WARN_UNKNOWN_STATUS);
}

}  // namespace
