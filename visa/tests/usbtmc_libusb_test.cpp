// The libusb side of USB-TMC, as far as it can be checked without an instrument: opening one that
// is not plugged in, and the form of the names a search reports where instruments are present.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "visa.h"

namespace {

class UsbTmcLibusb : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS); }
  void TearDown() override { viClose(rm_); }
  ViSession rm_ = 0;
};

TEST_F(UsbTmcLibusb, AbsentInstrumentIsNotFound) {
  ViSession s = 1;
  EXPECT_EQ(viOpen(rm_, "USB0::0x1E3B::0x0A6F::NO-SUCH-SERIAL::INSTR", VI_NO_LOCK, 0, &s),
            VI_ERROR_RSRC_NFOUND);
  EXPECT_EQ(s, VI_NULL);
  EXPECT_EQ(viOpen(rm_, "USB0::0x1E3B::0x0A6F::NO-SUCH-SERIAL::2::INSTR", VI_NO_LOCK, 0, &s),
            VI_ERROR_RSRC_NFOUND);
}

TEST_F(UsbTmcLibusb, SearchReportsCanonicalNames) {
  ViFindList list = 0;
  ViUInt32 count = 0;
  char name[VI_FIND_BUFLEN] = {};
  ViStatus s = viFindRsrc(rm_, "USB?*INSTR", &list, &count, name);
  if (s == VI_ERROR_RSRC_NFOUND) GTEST_SKIP() << "no USBTMC instrument reachable here";
  ASSERT_EQ(s, VI_SUCCESS);
  const std::regex form("USB0::0x[0-9A-F]{4}::0x[0-9A-F]{4}::[^:]+(::[0-9]+)?::INSTR");
  for (ViUInt32 i = 0; i < count; ++i) {
    if (i > 0) {
      ASSERT_EQ(viFindNext(list, name), VI_SUCCESS);
    }
    EXPECT_TRUE(std::regex_match(name, form)) << name;
  }
}

// The names an instrument gives itself reach VI_ATTR_MANF_NAME and VI_ATTR_MODEL_NAME.
TEST_F(UsbTmcLibusb, DeviceNamesOfTheFirstInstrument) {
  ViFindList list = 0;
  ViUInt32 count = 0;
  char name[VI_FIND_BUFLEN] = {};
  if (viFindRsrc(rm_, "USB?*INSTR", &list, &count, name) != VI_SUCCESS) {
    GTEST_SKIP() << "no USBTMC instrument reachable here";
  }
  ViSession vi = VI_NULL;
  ViStatus s = viOpen(rm_, name, VI_NULL, 0, &vi);
  if (s == VI_ERROR_NPERMISSION || s == VI_ERROR_RSRC_BUSY) GTEST_SKIP() << name << ": " << s;
  ASSERT_EQ(s, VI_SUCCESS) << name;
  char manufacturer[VI_FIND_BUFLEN] = {};
  char model[VI_FIND_BUFLEN] = {};
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_MANF_NAME, manufacturer), VI_SUCCESS);
  EXPECT_EQ(viGetAttribute(vi, VI_ATTR_MODEL_NAME, model), VI_SUCCESS);
  EXPECT_NE(std::string(manufacturer) + model, "") << name;
  EXPECT_EQ(viSetAttribute(vi, VI_ATTR_MODEL_NAME, 0), VI_ERROR_ATTR_READONLY);
  viClose(vi);
}

}  // namespace
