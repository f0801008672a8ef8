// Forwarding to a vendor VISA library named by MODEL6284_VISA_LIBRARY. CTest runs this program
// three times: with the test vendor library (VendorForwarding), and with a missing file and a
// library without VISA functions (VendorUnusable), since the choice is made once per process.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_vendor_visa.h"
#include "visa.h"

namespace {

using namespace fake_vendor;

// Finds the vendor library without loading it a second time: RTLD_NOLOAD gives a handle only when
// the VISA layer has already loaded the file, so a null handle means forwarding never loaded it.
// The dlclose only drops the reference this dlopen added. Entries are read from
// fake_vendor_call(0) upward until it returns null.
std::vector<std::string> vendorCalls() {
  const char* path = std::getenv("MODEL6284_VISA_LIBRARY");
  void* lib = path != nullptr ? ::dlopen(path, RTLD_NOW | RTLD_NOLOAD) : nullptr;
  if (lib == nullptr) {
    ADD_FAILURE() << "the vendor library was not loaded";
    return {};
  }
  auto call = reinterpret_cast<decltype(&fake_vendor_call)>(::dlsym(lib, "fake_vendor_call"));
  ::dlclose(lib);
  std::vector<std::string> calls;
  // A missing fake_vendor_call symbol gives an empty list, which then fails the comparison in the
  // caller.
  for (int i = 0; call != nullptr && call(i) != nullptr; ++i) calls.push_back(call(i));
  return calls;
}

TEST(VendorForwarding, EveryFunctionReachesTheVendorWithItsArguments) {
  ViSession rm = 0;
  // Each status(n) is matched per function, not by call order. viWrite expects status(11) and the
  // later viRead expects status(10), so a status forwarded from the wrong vendor function shows up
  // here.
  EXPECT_EQ(viOpenDefaultRM(&rm), status(1));
  EXPECT_EQ(rm, kResourceManager);

  ViFindList list = 0;
  ViUInt32 count = 0;
  char text[VI_FIND_BUFLEN] = {};
  EXPECT_EQ(viFindRsrc(rm, "USB?*INSTR", &list, &count, text), status(2));
  EXPECT_EQ(list, kFindList);
  EXPECT_EQ(count, kFoundCount);
  EXPECT_STREQ(text, kFirstFound);
  EXPECT_EQ(viFindNext(list, text), status(3));
  EXPECT_STREQ(text, kNextFound);

  ViUInt16 type = 0, number = 0;
  EXPECT_EQ(viParseRsrc(rm, "GPIB3::4::INSTR", &type, &number), status(4));
  EXPECT_EQ(type, kIntfType);
  EXPECT_EQ(number, kIntfNum);

  ViSession s = 0;
  EXPECT_EQ(viOpen(rm, "TCPIP0::10.1.2.3::inst0::INSTR", VI_EXCLUSIVE_LOCK, 1234, &s), status(5));
  EXPECT_EQ(s, kSession);
  // The value is wider than 32 bits, and the log below expects all of it (0x123456789) to reach
  // the vendor.
  EXPECT_EQ(viSetAttribute(s, VI_ATTR_TMO_VALUE, 0x123456789ull), status(7));
  ViUInt32 value = 0;
  EXPECT_EQ(viGetAttribute(s, VI_ATTR_TMO_VALUE, &value), status(8));
  EXPECT_EQ(value, kAttributeValue);
  EXPECT_EQ(viStatusDesc(s, VI_ERROR_TMO, text), status(9));
  EXPECT_STREQ(text, kDescription);

  ViUInt32 n = 0;
  EXPECT_EQ(viWrite(s, reinterpret_cast<ViConstBuf>("HELLO"), 5, &n), status(11));
  EXPECT_EQ(n, kWrittenCount);
  ViByte buffer[32] = {};
  EXPECT_EQ(viRead(s, buffer, sizeof buffer, &n), status(10));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), kReadData);
  EXPECT_EQ(viClear(s), status(12));
  EXPECT_EQ(viGpibControlREN(s, VI_GPIB_REN_ADDRESS_GTL), status(13));
  // The variadic call reaches the vendor as viVPrintf, and the log expects the text already
  // formatted ("V7 x").
  EXPECT_EQ(viPrintf(s, "V%d %s", 7, "x"), status(14));
  EXPECT_EQ(viFlush(s, VI_WRITE_BUF), VI_ERROR_NSUP_OPER);  // the vendor has none
  EXPECT_EQ(viClose(s), status(6));

  std::string rmText = std::to_string(kResourceManager), sText = std::to_string(kSession);
  // The lock mode and the REN mode appear in the log as their numeric values ("1" and "6").
  // viFlush is absent because it never reached the vendor.
  EXPECT_EQ(vendorCalls(), (std::vector<std::string>{
                               "viOpenDefaultRM",
                               "viFindRsrc " + rmText + " USB?*INSTR",
                               "viFindNext " + std::to_string(kFindList),
                               "viParseRsrc " + rmText + " GPIB3::4::INSTR",
                               "viOpen " + rmText + " TCPIP0::10.1.2.3::inst0::INSTR 1 1234",
                               "viSetAttribute " + sText + " 0x3fff001a 0x123456789",
                               "viGetAttribute " + sText + " 0x3fff001a",
                               "viStatusDesc " + sText + " " + std::to_string(VI_ERROR_TMO),
                               "viWrite " + sText + " HELLO 5",
                               "viRead " + sText + " 32",
                               "viClear " + sText,
                               "viGpibControlREN " + sText + " 6",
                               "viVPrintf " + sText + " V7 x",
                               "viClose " + sText,
                           }));
}

// The functions a vendor library may lack: forwarded when it has them, VI_ERROR_NSUP_OPER when
// not (never our own backends on the vendor's handles).
TEST(VendorForwarding, OptionalFunctionsReachTheVendorOrAreNotSupported) {
  // viReadSTB and viLock are called on kSession without a viOpen in this test, so the handle goes
  // to the vendor just as it is.
  ViSession rm = 0;
  EXPECT_EQ(viOpenDefaultRM(&rm), status(1));
  ViUInt16 stb = 0;
  EXPECT_EQ(viReadSTB(kSession, &stb), status(15));
  EXPECT_EQ(stb, kStatusByte);
  ViChar key[VI_FIND_BUFLEN] = {};
  EXPECT_EQ(viLock(kSession, VI_SHARED_LOCK, 500, "mine", key), status(16));
  EXPECT_STREQ(key, kAccessKey);
  // Functions the vendor lacks return VI_ERROR_NSUP_OPER and leave no entry in the log, so only
  // viReadSTB and viLock follow viOpenDefaultRM.
  EXPECT_EQ(viUnlock(kSession), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viAssertTrigger(kSession, VI_TRIG_PROT_DEFAULT), VI_ERROR_NSUP_OPER);
  EXPECT_EQ(viEnableEvent(kSession, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_NSUP_OPER);
  std::string sText = std::to_string(kSession);
  EXPECT_EQ(vendorCalls(), (std::vector<std::string>{
                               "viOpenDefaultRM",
                               "viReadSTB " + sText,
                               "viLock " + sText + " 2 500 mine",
                           }));
}

// Runs with MODEL6284_VISA_LIBRARY naming a missing file or a library without the VISA functions.
// Both must end in VI_ERROR_LIBRARY_NFOUND rather than a fallback to the built-in backends.
TEST(VendorUnusable, OpenDefaultRMReportsLibraryNotFound) {
  const char* path = std::getenv("MODEL6284_VISA_LIBRARY");
  ASSERT_TRUE(path != nullptr && *path != '\0') << "run with MODEL6284_VISA_LIBRARY set";
  ViSession rm = 7;
  EXPECT_EQ(viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);
  EXPECT_EQ(viOpenDefaultRM(&rm), VI_ERROR_LIBRARY_NFOUND);  // decided once, not retried
}

}  // namespace
