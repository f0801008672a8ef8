// The termination character and the session attributes message-based programs (pyvisa among
// them) read and set, through the VISA C API over VXI-11 (portmapper on a test port), HiSLIP
// (4880) and SOCKET (5025), against a simulated instrument served in this process on 127.0.22.1.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "session_io.h"
#include "sim/engine/simulator.h"
#include "sim/server/server.h"
#include "sim/testing/vxi11_test_server.h"
#include "visa.h"

namespace {

constexpr const char* kHost = "127.0.22.1";
constexpr const char* kIdn = "VELTRANO LABS,6284,SIM2201,1.00\n";

struct Protocol {
  const char* name;
  int server;  // index into the fixture's servers
  const char* resource;
  const char* transcriptName;
  const char* canonical;
  const char* resourceClass;
  ViUInt16 port;
  const char* deviceName;  // nullptr: the attribute does not apply (SOCKET)
  bool hasEnd;             // END marks a message's last byte (not on a raw socket)
};

const Protocol kProtocols[] = {
    {"Vxi11", 0, "TCPIP::127.0.22.1::INSTR", "vxi11", "TCPIP0::127.0.22.1::inst0::INSTR", "INSTR",
     0, "inst0", true},
    {"Hislip", 1, "tcpip0::127.0.22.1::hislip0::instr", "hislip",
     "TCPIP0::127.0.22.1::hislip0::INSTR", "INSTR", 4880, "hislip0", true},
    {"Socket", 2, "TCPIP::127.0.22.1::5025::SOCKET", "socket", "TCPIP0::127.0.22.1::5025::SOCKET",
     "SOCKET", 5025, nullptr, false},
};

// This process's TCP connections to kHost:`port` (the client ends: the simulator's own sockets
// have that port locally).
std::vector<int> connectionsTo(std::uint16_t port) {
  std::vector<int> found;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  while (dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    struct stat st {};
    if (entry->d_name[0] == '.' || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    char address[INET_ADDRSTRLEN] = {};
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
        ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address) != nullptr &&
        std::string(address) == kHost) {
      found.push_back(fd);
    }
  }
  ::closedir(dir);
  return found;
}

int socketOption(int fd, int level, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  return ::getsockopt(fd, level, option, &value, &length) == 0 ? (value != 0) : -1;
}

// Test names and failure messages show the protocol's name.
void PrintTo(const Protocol& p, std::ostream* os) {
  *os << p.name;
}

class Termination : public ::testing::TestWithParam<Protocol> {
 protected:
  static void SetUpTestSuite() {
    sim::SimulatorOptions options;
    options.identity.serial = "SIM2201";
    sim_ = std::make_unique<sim::Simulator>(options);
    servers_.push_back(sim::testing::startVxi11TestServer(*sim_, kHost));
    servers_.push_back(sim::startHislipServer(*sim_, kHost, 4880));
    servers_.push_back(sim::startSocketServer(*sim_, kHost, 5025));
  }
  static void TearDownTestSuite() {
    for (auto& server : servers_) server->stop();
    servers_.clear();
    sim_.reset();
  }

  void SetUp() override {
    ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm_, GetParam().resource, VI_NULL, 0, &vi_), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 3000), VI_SUCCESS);
    sim_->transcript().clear();
  }
  void TearDown() override { viClose(rm_); }

  std::vector<std::string> messages() const {
    std::vector<std::string> found;
    for (const auto& e : sim_->transcript().snapshot()) {
      if (!e.event && e.transport == GetParam().transcriptName) found.push_back(e.bytes);
    }
    return found;
  }

  // The status of a read that ends at the reply's last byte, a line feed that is also the
  // termination character: END where there is one, else the character.
  ViStatus wholeReplyStatus() const {
    return GetParam().hasEnd ? VI_SUCCESS : VI_SUCCESS_TERM_CHAR;
  }

  static std::unique_ptr<sim::Simulator> sim_;
  static std::vector<std::unique_ptr<sim::Server>> servers_;
  ViSession rm_ = VI_NULL;
  ViSession vi_ = VI_NULL;
};

std::unique_ptr<sim::Simulator> Termination::sim_;
std::vector<std::unique_ptr<sim::Server>> Termination::servers_;

// A read ends after the termination character, and what follows it in the reply stays for the
// next read; the count still ends a read first, and with the character off END ends it again.
TEST_P(Termination, ReadEndsAtTheCharacterAndKeepsTheRest) {
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(visa_test::writeText(vi_, "*IDN?\n"), VI_SUCCESS);
  struct Step {
    std::size_t count;
    ViStatus status;
    const char* bytes;
  };
  const Step steps[] = {
      {100, VI_SUCCESS_TERM_CHAR, "VELTRANO LABS,"},
      {100, VI_SUCCESS_TERM_CHAR, "6284,"},
      {3, VI_SUCCESS_MAX_CNT, "SIM"},
      {100, VI_SUCCESS_TERM_CHAR, "2201,"},
  };
  for (const Step& step : steps) {
    visa_test::ReadResult r = visa_test::readText(vi_, step.count);
    EXPECT_EQ(r.status, step.status) << step.bytes;
    EXPECT_EQ(r.bytes, step.bytes);
  }
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
  visa_test::ReadResult rest = visa_test::readText(vi_, 100);
  EXPECT_EQ(rest.status, wholeReplyStatus());
  EXPECT_EQ(rest.bytes, "1.00\n");

  // Off: the whole reply again (a raw socket has no END: its read ends with the count).
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
  ASSERT_EQ(visa_test::writeText(vi_, "*IDN?\n"), VI_SUCCESS);
  std::size_t count = GetParam().hasEnd ? 100 : std::string(kIdn).size();
  visa_test::ReadResult whole = visa_test::readText(vi_, count);
  EXPECT_EQ(whole.status, GetParam().hasEnd ? VI_SUCCESS : VI_SUCCESS_MAX_CNT);
  EXPECT_EQ(whole.bytes, kIdn);
  EXPECT_EQ(messages(), (std::vector<std::string>{"*IDN?\n", "*IDN?\n"}));
}

// A new query after a reply read only up to the termination character gets its own reply: the
// rest of the old one is not handed out (VXI-11 and HiSLIP drop it; on a raw socket old bytes
// cannot be told from new ones, so there the rest is read first).
TEST_P(Termination, NewQueryAfterAPartlyReadReplyReadsTheNewReply) {
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(visa_test::writeText(vi_, "*ESE 20\n"), VI_SUCCESS);
  ASSERT_EQ(visa_test::writeText(vi_, "*IDN?\n"), VI_SUCCESS);
  visa_test::ReadResult first = visa_test::readText(vi_, 100);
  EXPECT_EQ(first.status, VI_SUCCESS_TERM_CHAR);
  EXPECT_EQ(first.bytes, "VELTRANO LABS,");
  if (!GetParam().hasEnd) {
    ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
    EXPECT_EQ(visa_test::readText(vi_, 100).bytes, "6284,SIM2201,1.00\n");
  }
  ASSERT_EQ(visa_test::writeText(vi_, "*ESE?\n"), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
  visa_test::ReadResult second = visa_test::readText(vi_, 100);
  EXPECT_EQ(second.status, wholeReplyStatus());
  EXPECT_EQ(second.bytes, "+20\n");
}

// With VI_ATTR_SEND_END_EN off a write is part of a message, completed by a later write with
// END: the instrument sees one message. (A raw socket has no END: each write is just bytes.)
TEST_P(Termination, WritesWithoutEndMakeOneMessage) {
  ViBoolean sendEnd = VI_FALSE;
  ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_SEND_END_EN, &sendEnd), VI_SUCCESS);
  EXPECT_EQ(sendEnd, VI_TRUE);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
  ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_SEND_END_EN, &sendEnd), VI_SUCCESS);
  EXPECT_EQ(sendEnd, VI_FALSE);
  ASSERT_EQ(visa_test::writeText(vi_, "*ESE 4;"), VI_SUCCESS);
  ASSERT_EQ(visa_test::writeText(vi_, "*ESE?"), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_SEND_END_EN, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(visa_test::writeText(vi_, "\n"), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
  visa_test::ReadResult r = visa_test::readText(vi_, 100);
  EXPECT_EQ(r.status, wholeReplyStatus());
  EXPECT_EQ(r.bytes, "+4\n");
  EXPECT_EQ(messages(), (std::vector<std::string>{"*ESE 4;*ESE?\n"}));
  EXPECT_EQ(viSetAttribute(vi_, VI_ATTR_SEND_END_EN, 2), VI_ERROR_NSUP_ATTR_STATE);
}

// The attributes a message-based resource reads, with the values each protocol gives.
TEST_P(Termination, SessionAttributes) {
  const Protocol& p = GetParam();
  char text[VI_FIND_BUFLEN] = {};
  auto str = [&](ViAttr attr) {
    text[0] = '\0';
    ViStatus s = viGetAttribute(vi_, attr, text);
    return s == VI_SUCCESS ? std::string(text) : "status " + std::to_string(s);
  };
  EXPECT_EQ(str(VI_ATTR_RSRC_NAME), p.canonical);
  EXPECT_EQ(str(VI_ATTR_RSRC_CLASS), p.resourceClass);
  EXPECT_EQ(str(VI_ATTR_TCPIP_ADDR), kHost);
  EXPECT_EQ(str(VI_ATTR_TCPIP_HOSTNAME), kHost);
  EXPECT_EQ(str(VI_ATTR_INTF_INST_NAME), "TCPIP0");
  EXPECT_FALSE(str(VI_ATTR_RSRC_MANF_NAME).empty());
  if (p.deviceName != nullptr) {
    EXPECT_EQ(str(VI_ATTR_TCPIP_DEVICE_NAME), p.deviceName);
  } else {
    EXPECT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_DEVICE_NAME, text), VI_ERROR_NSUP_ATTR);
  }

  ViUInt16 u16 = 0;
  ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_INTF_TYPE, &u16), VI_SUCCESS);
  EXPECT_EQ(u16, VI_INTF_TCPIP);
  ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_INTF_NUM, &u16), VI_SUCCESS);
  EXPECT_EQ(u16, 0);
  ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_PORT, &u16), VI_SUCCESS);
  EXPECT_EQ(u16, p.port);
  ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_IO_PROT, &u16), VI_SUCCESS);
  EXPECT_EQ(u16, VI_PROT_NORMAL);
  ViBoolean hislip = VI_FALSE;
  if (p.deviceName != nullptr) {
    ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_TCPIP_IS_HISLIP, &hislip), VI_SUCCESS);
    EXPECT_EQ(hislip, p.port == 4880 ? VI_TRUE : VI_FALSE);
  }
  ViVersion version = 0;
  ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_RSRC_IMPL_VERSION, &version), VI_SUCCESS);
  EXPECT_NE(version, 0u);
  ViAccessMode lockState = 99;
  ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_RSRC_LOCK_STATE, &lockState), VI_SUCCESS);
  EXPECT_EQ(lockState, static_cast<ViAccessMode>(VI_NO_LOCK));

  // Settable: the value set is the value read.
  struct Setting {
    ViAttr attr;
    ViAttrState value;
  };
  const Setting settable[] = {
      {VI_ATTR_TCPIP_KEEPALIVE, VI_TRUE},  {VI_ATTR_TCPIP_KEEPALIVE, VI_FALSE},
      {VI_ATTR_TCPIP_NODELAY, VI_FALSE},   {VI_ATTR_TCPIP_NODELAY, VI_TRUE},
      {VI_ATTR_TERMCHAR_EN, VI_TRUE},      {VI_ATTR_TERMCHAR, '\r'},
      {VI_ATTR_SUPPRESS_END_EN, VI_FALSE}, {VI_ATTR_IO_PROT, VI_PROT_NORMAL},
  };
  for (const Setting& s : settable) {
    ASSERT_EQ(viSetAttribute(vi_, s.attr, s.value), VI_SUCCESS) << std::hex << s.attr;
    ViAttrState got = 0;
    ASSERT_EQ(viGetAttribute(vi_, s.attr, &got), VI_SUCCESS) << std::hex << s.attr;
    // Booleans and 8-bit values fill the low byte, 16-bit ones the low two.
    EXPECT_EQ(got & (s.attr == VI_ATTR_IO_PROT ? 0xFFFF : 0xFF), s.value) << std::hex << s.attr;
  }
  ViUInt64 user = 0;
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_USER_DATA, 0x123456789Au), VI_SUCCESS);
  ASSERT_EQ(viGetAttribute(vi_, VI_ATTR_USER_DATA, &user), VI_SUCCESS);
  EXPECT_EQ(user, sizeof(void*) == 8 ? 0x123456789Au : 0x3456789Au);

  // States no transport here has, and read-only attributes.
  const Setting refused[] = {
      {VI_ATTR_SUPPRESS_END_EN, VI_TRUE}, {VI_ATTR_IO_PROT, VI_PROT_HS488},
      {VI_ATTR_DMA_ALLOW_EN, VI_TRUE},    {VI_ATTR_TCPIP_KEEPALIVE, 2},
      {VI_ATTR_TERMCHAR_EN, 2},
  };
  for (const Setting& s : refused) {
    EXPECT_EQ(viSetAttribute(vi_, s.attr, s.value), VI_ERROR_NSUP_ATTR_STATE) << std::hex << s.attr;
  }
  for (ViAttr attr : {VI_ATTR_RSRC_NAME, VI_ATTR_TCPIP_HOSTNAME, VI_ATTR_RSRC_IMPL_VERSION,
                      VI_ATTR_INTF_INST_NAME, VI_ATTR_RSRC_MANF_NAME}) {
    EXPECT_EQ(viSetAttribute(vi_, attr, 0), VI_ERROR_ATTR_READONLY) << std::hex << attr;
  }

  // The connection still works with keep-alive on and the delay back on.
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_KEEPALIVE, VI_TRUE), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_NODELAY, VI_FALSE), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TERMCHAR, '\n'), VI_SUCCESS);
  ASSERT_EQ(visa_test::writeText(vi_, "*IDN?\n"), VI_SUCCESS);
  EXPECT_EQ(visa_test::readText(vi_, 100).bytes, kIdn);
}

std::string protocolName(const ::testing::TestParamInfo<Protocol>& param) {
  return param.param.name;
}

// Keep-alive and no-delay reach every connection of the session (both HiSLIP channels), and a
// SOCKET session keeps them when it reconnects (viClear).
TEST_P(Termination, TcpOptionsReachEveryConnection) {
  const std::uint16_t port = servers_[static_cast<std::size_t>(GetParam().server)]->port();
  const std::size_t connections = std::string(GetParam().name) == "Hislip" ? 2 : 1;
  auto expectOptions = [&](int keepAlive, int noDelay) {
    std::vector<int> fds = connectionsTo(port);
    ASSERT_EQ(fds.size(), connections);
    for (int fd : fds) {
      EXPECT_EQ(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), keepAlive);
      EXPECT_EQ(socketOption(fd, IPPROTO_TCP, TCP_NODELAY), noDelay);
    }
  };
  expectOptions(0, 1);  // the defaults
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_KEEPALIVE, VI_TRUE), VI_SUCCESS);
  expectOptions(1, 1);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_NODELAY, VI_FALSE), VI_SUCCESS);
  expectOptions(1, 0);
  ASSERT_EQ(viClear(vi_), VI_SUCCESS);
  expectOptions(1, 0);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_KEEPALIVE, VI_FALSE), VI_SUCCESS);
  ASSERT_EQ(viSetAttribute(vi_, VI_ATTR_TCPIP_NODELAY, VI_TRUE), VI_SUCCESS);
  expectOptions(0, 1);
}

INSTANTIATE_TEST_SUITE_P(Protocols, Termination, ::testing::ValuesIn(kProtocols), protocolName);

}  // namespace
