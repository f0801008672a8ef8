// Gateway device names go to the VXI-11 server in create_link, as any device name does. The
// simulator is an instrument, not a gateway: it refuses those devices, and that refusal (rather
// than a bad resource name) shows the name went out. On 127.0.47.1.
#include <gtest/gtest.h>

#include "sim/testing/vxi11_test_server.h"
#include "visa.h"

namespace {

TEST(GatewayNames, ReachTheServersCreateLink) {
  sim::Simulator simulator;
  auto server = sim::testing::startVxi11TestServer(simulator, "127.0.47.1");
  ViSession rm = VI_NULL;
  ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
  struct Case {
    const char* name;
    ViStatus status;
  } cases[] = {
      {"TCPIP::127.0.47.1::inst0::INSTR", VI_SUCCESS},
      {"TCPIP::127.0.47.1::gpib0,22::INSTR", VI_ERROR_RSRC_NFOUND},
      {"TCPIP::127.0.47.1::usb0[0x1E3B::0x0A6F::S1::0]::INSTR", VI_ERROR_RSRC_NFOUND},
      {"TCPIP::127.0.47.1::gpib0,31::INSTR", VI_ERROR_INV_RSRC_NAME},
  };
  for (const Case& c : cases) {
    ViSession vi = VI_NULL;
    EXPECT_EQ(viOpen(rm, c.name, VI_NULL, 2000, &vi), c.status) << c.name;
    if (vi != VI_NULL) {
      ViChar device[256] = {0};
      EXPECT_EQ(viGetAttribute(vi, VI_ATTR_TCPIP_DEVICE_NAME, device), VI_SUCCESS);
      EXPECT_STREQ(device, "inst0");
      viClose(vi);
    }
  }
  ViChar expanded[256] = {0};
  ViUInt16 type = 0, board = 99;
  EXPECT_EQ(viParseRsrcEx(rm, "tcpip::gw::usb0[7739::2671::S1]", &type, &board, VI_NULL, expanded,
                          VI_NULL),
            VI_SUCCESS);
  EXPECT_EQ(type, VI_INTF_TCPIP);
  EXPECT_EQ(board, 0);
  EXPECT_STREQ(expanded, "TCPIP0::gw::usb0[7739::2671::S1]::INSTR");
  viClose(rm);
  server->stop();
}

}  // namespace
