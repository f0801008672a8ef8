// Resource names and search expressions, as tables of cases.
#include <gtest/gtest.h>

#include <sstream>

#include "find_matches.h"
#include "known_resources_file.h"
#include "pattern.h"
#include "resource_name.h"
#include "status_text.h"

namespace visa {
namespace {

// Each case runs parseResourceName and compares canonical() with the expected text. The cases show
// several defaults: a missing board number becomes 0, a missing device becomes inst0, and a
// missing suffix becomes INSTR. Keywords and hex digits are uppercased, while device names such as
// hislip0 or gpib0,22 keep their spelling. Decimal USB ids become four-digit hex, e.g. 7739 →
// 0x1E3B and 2671 → 0x0A6F.
TEST(ResourceName, ParsesAndCanonicalises) {
  // One table row: the name as a user might type it, and the exact string canonical() must return
  // for it.
  struct Case {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"TCPIP::127.0.0.2::INSTR", "TCPIP0::127.0.0.2::inst0::INSTR"},
      {"tcpip::127.0.0.2", "TCPIP0::127.0.0.2::inst0::INSTR"},
      {"TCPIP1::host.example::inst3::INSTR", "TCPIP1::host.example::inst3::INSTR"},
      {"TCPIP::10.0.0.5::hislip0::INSTR", "TCPIP0::10.0.0.5::hislip0::INSTR"},
      {"TCPIP::10.0.0.5::hislip0,4881::INSTR", "TCPIP0::10.0.0.5::hislip0,4881::INSTR"},
      {"TCPIP0::127.0.0.2::5025::SOCKET", "TCPIP0::127.0.0.2::5025::SOCKET"},
      {"USB0::0x1E3B::0x0A6F::S1::INSTR", "USB0::0x1E3B::0x0A6F::S1::INSTR"},
      {"USB::7739::2671::S1::INSTR", "USB0::0x1E3B::0x0A6F::S1::INSTR"},
      {"usb0::0x1e3b::0x0a6f::S1::2::INSTR", "USB0::0x1E3B::0x0A6F::S1::2::INSTR"},
      {"GPIB0::22::INSTR", "GPIB0::22::INSTR"},
      {"GPIB::22", "GPIB0::22::INSTR"},
      {"GPIB1::22::3::INSTR", "GPIB1::22::3::INSTR"},
      // IPv6 literals keep their brackets in the name, not in the host.
      {"TCPIP::[::1]::inst0::INSTR", "TCPIP0::[::1]::inst0::INSTR"},
      {"TCPIP::[fe80::1%eth0]::INSTR", "TCPIP0::[fe80::1%eth0]::inst0::INSTR"},
      {"TCPIP::[2001:db8::5]::hislip0,4881::INSTR", "TCPIP0::[2001:db8::5]::hislip0,4881::INSTR"},
      {"TCPIP::[::1]::5025::SOCKET", "TCPIP0::[::1]::5025::SOCKET"},
      // Gateway device names pass through as written.
      {"TCPIP::gw::gpib0,22::INSTR", "TCPIP0::gw::gpib0,22::INSTR"},
      {"TCPIP::gw::GPIB1,5,3::INSTR", "TCPIP0::gw::GPIB1,5,3::INSTR"},
      {"TCPIP::gw::usb0[0x1E3B::0x0A6F::S1]::INSTR", "TCPIP0::gw::usb0[0x1E3B::0x0A6F::S1]::INSTR"},
      {"TCPIP::[::1]::usb0[7739::2671::S1::0]", "TCPIP0::[::1]::usb0[7739::2671::S1::0]::INSTR"},
  };
  // ASSERT_TRUE ends the test at the first name that fails to parse, because the dereference on
  // the next line would otherwise be invalid; the streamed text names that case.
  for (const Case& c : cases) {
    auto name = parseResourceName(c.text);
    ASSERT_TRUE(name) << c.text;
    EXPECT_EQ(name->canonical(), c.canonical) << c.text;
  }
  // The number after the comma becomes port, and deviceName keeps only the part before it, so
  // canonical() can rebuild "hislip0,4881".
  auto hislip = parseResourceName("TCPIP::h::hislip0,4881::INSTR");
  EXPECT_EQ(hislip->tcpipKind, TcpipKind::Hislip);
  EXPECT_EQ(hislip->port, 4881);
  EXPECT_EQ(hislip->deviceName, "hislip0");
  // A numeric third field followed by SOCKET selects the raw-socket kind rather than a device
  // name.
  EXPECT_EQ(parseResourceName("TCPIP::h::5025::SOCKET")->tcpipKind, TcpipKind::Socket);

  // The host is stored without its brackets but keeps the zone suffix; canonical() puts the
  // brackets back, as in the table above.
  auto v6 = parseResourceName("TCPIP::[fe80::1%eth0]::hislip0::INSTR");
  EXPECT_EQ(v6->host, "fe80::1%eth0");
  EXPECT_EQ(v6->tcpipKind, TcpipKind::Hislip);

  // A GPIB gateway device is still reached over VXI-11. The comma fields fill primary 22 and
  // secondary 3, while deviceName keeps the whole text.
  auto gpib = parseResourceName("TCPIP::gw::gpib0,22,3::INSTR");
  EXPECT_EQ(gpib->tcpipKind, TcpipKind::Vxi11);
  EXPECT_EQ(gpib->gateway, GatewayDevice::Gpib);
  EXPECT_EQ(gpib->deviceName, "gpib0,22,3");
  EXPECT_EQ(gpib->primary, 22);
  EXPECT_EQ(gpib->secondary, 3);

  // A gateway's USB device carries the fields of the USB0:: form.
  auto usb = parseResourceName("TCPIP::gw::usb0[7739::0x0A6F::S1::2]::INSTR");
  // The bracketed fields are read like a USB0:: name: decimal 7739 gives vendor 0x1E3B, the hex
  // product stays 0x0A6F, and the fourth field 2 is the interface number.
  EXPECT_EQ(usb->gateway, GatewayDevice::Usb);
  EXPECT_EQ(usb->deviceName, "usb0[7739::0x0A6F::S1::2]");
  EXPECT_EQ(usb->vendorId, 0x1E3B);
  EXPECT_EQ(usb->productId, 0x0A6F);
  EXPECT_EQ(usb->serial, "S1");
  EXPECT_EQ(usb->usbInterface, 2);
  // An ordinary instN device is no gateway device.
  EXPECT_EQ(parseResourceName("TCPIP::gw::inst0::INSTR")->gateway, GatewayDevice::None);
}

// Each text here must make parseResourceName yield a false result. The cases include port 0 and
// 70000, GPIB address 31, a five-digit hex vendor id, a comma port on inst0, ASRL and VXI
// interfaces, a space in a host, and malformed brackets around IPv6 literals or gateway USB
// fields.
TEST(ResourceName, RejectsInvalidNames) {
  for (const char* text :
       {"", "TCPIP", "TCPIP::", "TCPIP::::INSTR", "TCPIP::h::0::SOCKET", "TCPIP::h::70000::SOCKET",
        "TCPIP::h::SOCKET", "TCPIP::h::a::b::INSTR", "TCPIP::h::inst0,5::INSTR", "TCPIPx::h",
        "USB0::0x1E3B::0x0A6F::INSTR", "USB0::0xZZ::0x0A6F::S::INSTR", "USB0::0x12345::1::S::INSTR",
        "GPIB0::31::INSTR", "GPIB0::a::INSTR", "GPIB0::1::2::3::INSTR", "ASRL1::INSTR",
        "TCPIP::ho st::INSTR", "VXI0::1::INSTR",
        // IPv6 literals: brackets balanced, an address inside, nothing around them.
        "TCPIP::[::1::INSTR", "TCPIP::::1]::INSTR", "TCPIP::[]::INSTR", "TCPIP::[1.2.3.4]::INSTR",
        "TCPIP::[::g]::INSTR", "TCPIP::x[::1]::INSTR", "TCPIP::[[::1]]::INSTR",
        "TCPIP::[::1]x::INSTR", "TCPIP::::1::INSTR", "TCPIP::[::1%]::INSTR",
        // Gateway devices: a GPIB address in range, USB fields as in a USB0:: name.
        "TCPIP::gw::gpib0,31::INSTR", "TCPIP::gw::gpib0,::INSTR", "TCPIP::gw::gpib0,1,2,3::INSTR",
        "TCPIP::gw::gpib,1::INSTR", "TCPIP::gw::usb0[0x1E3B::0x0A6F]::INSTR",
        "TCPIP::gw::usb0[0x1E3B::0x0A6F::S::x]::INSTR", "TCPIP::gw::usb0[0xZZ::1::S]::INSTR",
        "TCPIP::gw::usb0[1::2::S]x::INSTR", "TCPIP::gw::usb[1::2::S]::INSTR",
        "TCPIP::gw::inst[0]::INSTR", "TCPIP::gw::hislip0[1]::INSTR", "USB0::1::2::[S]::INSTR"}) {
    // The streamed text names the input that was wrongly accepted.
    EXPECT_FALSE(parseResourceName(text)) << text;
  }
}

TEST(KnownResourcesFile, KeepsValidTcpipNamesOnceAndReportsTheRest) {
  std::istringstream file(
      "# lab instruments\n"
      "TCPIP::10.0.0.5::INSTR\n"
      "  tcpip0::10.0.0.5::inst0::instr  \r\n"  // the same instrument, spelt otherwise
      "\n"
      "TCPIP::[::1]::5025::SOCKET\n"
      "TCPIP::gw::gpib0,22::INSTR\n"
      "TCPIP::10.0.0.6::inst0,5::INSTR\n"
      "GPIB0::22::INSTR\n"
      "TCPIP::[::1]::5025::SOCKET\n"
      "TCPIP::10.0.0.7::hislip0,4880::INSTR\n"
      "TCPIP::10.0.0.7::hislip0::INSTR\n");
  // readKnownResources returns both the kept names and one message per rejected line.
  KnownResourcesContent content = readKnownResources(file);
  EXPECT_EQ(content.resources,
            (std::vector<std::string>{"TCPIP::10.0.0.5::INSTR", "TCPIP::[::1]::5025::SOCKET",
                                      "TCPIP::gw::gpib0,22::INSTR",
                                      "TCPIP::10.0.0.7::hislip0,4880::INSTR"}));
  EXPECT_EQ(content.rejected,
            (std::vector<std::string>{
                "line 7: TCPIP::10.0.0.6::inst0,5::INSTR: not a valid resource name",
                "line 8: GPIB0::22::INSTR: not a TCPIP resource"}));
}

TEST(KnownResourcesFile, DiscoveredNamesJoinTheFileOnce) {
  std::vector<std::string> known{"TCPIP::10.0.0.5::INSTR", "TCPIP::10.0.0.6::5025::SOCKET"};
  mergeDiscovered(known, {"TCPIP0::10.0.0.5::inst0::INSTR", "TCPIP0::10.0.0.5::hislip0::INSTR",
                          "TCPIP0::10.0.0.5::hislip0::INSTR", "TCPIP0::10.0.0.6::5025::SOCKET"});
  EXPECT_EQ(known,
            (std::vector<std::string>{"TCPIP::10.0.0.5::INSTR", "TCPIP::10.0.0.6::5025::SOCKET",
                                      "TCPIP0::10.0.0.5::hislip0::INSTR"}));
}

// reportRejectedOnce prints each message to stderr with the program prefix, the file path and
// "(ignored)". A second call for the same path prints nothing, while a different path prints the
// same messages again.
TEST(KnownResourcesFile, ReportsEachRejectedLineOnce) {
  std::vector<std::string> rejected{"line 2: x: not a valid resource name"};
  ::testing::internal::CaptureStderr();
  reportRejectedOnce("/tmp/a.conf", rejected);
  reportRejectedOnce("/tmp/a.conf", rejected);
  reportRejectedOnce("/tmp/b.conf", rejected);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "model6284-visa: /tmp/a.conf: line 2: x: not a valid resource name (ignored)\n"
            "model6284-visa: /tmp/b.conf: line 2: x: not a valid resource name (ignored)\n");
}

TEST(ResourcePattern, MatchesAsVisaDoes) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"GPIB[0-9]*::?*INSTR", "GPIB0::22::INSTR", true},
      {"GPIB[0-9]*::?*INSTR", "GPIB::22::INSTR", true},
      {"GPIB[0-9]*::?*INSTR", "GPIB0::22::3::INSTR", true},
      {"GPIB[0-9]*::?*INSTR", "USB0::1::2::S::INSTR", false},
      {"GPIB[0-9]*::?*INSTR", "GPIB0::22::INSTRX", false},
      {"USB[0-9]*::0x1E3B::0x0A6F::?*INSTR", "USB0::0x1E3B::0x0A6F::S1::INSTR", true},
      {"USB[0-9]*::0x1E3B::0x0A6F::?*INSTR", "usb0::0x1e3b::0x0a6f::s1::instr", true},
      {"USB[0-9]*::0x1E3B::0x0A6F::?*INSTR", "USB0::0x1E3B::0x0A70::S1::INSTR", false},
      {"USB[0-9]*::7739::2671::?*INSTR", "USB0::7739::2671::S1::INSTR", true},
      {"USB[0-9]*::7739::2671::?*INSTR", "USB0::0x1E3B::0x0A6F::S1::INSTR", false},
      {"USB[0-9]::0x1E3B::0x0A6F::?*INSTR", "USB0::0x1E3B::0x0A6F::S1::INSTR", true},
      {"USB[0-9]::0x1E3B::0x0A6F::?*INSTR", "USB10::0x1E3B::0x0A6F::S1::INSTR", false},
      {"TCPIP?*", "TCPIP::127.0.0.2::inst0::INSTR", true},
      {"TCPIP?*", "TCPIP0::127.0.0.2::5025::SOCKET", true},
      {"TCPIP?*", "TCPIP", true},  // "?*" is zero or more of any character
      {"GPIB?*", "GPIB0::1::INSTR", true},
      {"?*INSTR", "GPIB0::1::INSTR", true},
      {"?*INSTR", "TCPIP0::h::5025::SOCKET", false},
      {"?*", "anything", true},
      {"(GPIB|USB)?*", "USB0::1::2::S::INSTR", true},
      {"(GPIB|USB)?*", "TCPIP::h", false},
      {"GPIB0::[^0-9]*::INSTR", "GPIB0::::INSTR", true},
      {"GPIB0::[^2]+::INSTR", "GPIB0::13::INSTR", true},
      {"GPIB0::[^2]+::INSTR", "GPIB0::22::INSTR", false},
      {"AB+C", "ABBBC", true},
      {"AB+C", "AC", false},
      {"AB*C", "AC", true},
      {"a\\?", "A?", true},
      {"a\\?", "AB", false},
      {"[a-c]x", "Bx", true},
  };
  for (const Case& c : cases) {
    // compile yields something testable as a bool and usable through ->; ASSERT_TRUE keeps a
    // rejected pattern from being dereferenced.
    auto p = ResourcePattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(ResourcePattern, RejectsInvalidExpressions) {
  // Rejected inputs: an empty expression, a leading * or + with nothing to repeat, unbalanced
  // parentheses or brackets, an empty class, a reversed range and a trailing backslash.
  for (const char* text : {"", "*", "+A", "(AB", "AB)", "[AB", "[]", "[z-a]", "A\\"}) {
    EXPECT_FALSE(ResourcePattern::compile(text)) << text;
  }
}

TEST(ResourcePattern, StaysLinearOnHostileInput) {
  // Nested repetition explodes a backtracking matcher; the automaton does not care.
  auto p = ResourcePattern::compile("((((A*)*)*)*)*B");
  ASSERT_TRUE(p);
  // The text has no final B, so no path through the nested stars can succeed; matches must still
  // finish and return false.
  EXPECT_FALSE(p->matches(std::string(5000, 'A')));
}

// literalPrefix is the uppercased run of fixed characters before the first operator. A following
// quantifier takes back its own operand, so "USB*" gives "US", and a top-level alternative or a
// leading ? gives "".
TEST(ResourcePattern, LiteralPrefixSelectsTheInterfaces) {
  EXPECT_EQ(ResourcePattern::compile("GPIB[0-9]*::?*INSTR")->literalPrefix(), "GPIB");
  EXPECT_EQ(ResourcePattern::compile("tcpip?*")->literalPrefix(), "TCPIP");
  EXPECT_EQ(ResourcePattern::compile("?*INSTR")->literalPrefix(), "");
  EXPECT_EQ(ResourcePattern::compile("USB*")->literalPrefix(), "US");
  EXPECT_EQ(ResourcePattern::compile("GPIB|USB?*")->literalPrefix(), "");
}

// selectMatches returns GPIB, then USB, then TCPIP names, each in discovery order, as found. A USB
// pattern written with decimal ids gets the matching devices back spelt with decimal ids.
// "?*INSTR" lists each USB device only once, in hex, and leaves out the SOCKET name.
TEST(FindMatches, UsbDevicesAnswerToHexAndDecimalIdsOnce) {
  DiscoveredResources found;
  found.gpib = {"GPIB0::22::INSTR", "GPIB0::5::INSTR"};
  found.usb = {"USB0::0x1E3B::0x0A6F::S1::INSTR", "USB0::0x1234::0x0001::X::INSTR",
               "USB0::0x1E3B::0x0A6F::S2::1::INSTR"};
  found.tcpip = {"TCPIP::127.0.0.2::inst0::INSTR", "TCPIP0::127.0.0.3::5025::SOCKET"};
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  } cases[] = {
      {"GPIB[0-9]*::?*INSTR", {"GPIB0::22::INSTR", "GPIB0::5::INSTR"}},
      {"USB[0-9]*::0x1E3B::0x0A6F::?*INSTR",
       {"USB0::0x1E3B::0x0A6F::S1::INSTR", "USB0::0x1E3B::0x0A6F::S2::1::INSTR"}},
      {"USB[0-9]*::7739::2671::?*INSTR",
       {"USB0::7739::2671::S1::INSTR", "USB0::7739::2671::S2::1::INSTR"}},
      {"TCPIP?*", {"TCPIP::127.0.0.2::inst0::INSTR", "TCPIP0::127.0.0.3::5025::SOCKET"}},
      {"?*INSTR",
       {"GPIB0::22::INSTR", "GPIB0::5::INSTR", "USB0::0x1E3B::0x0A6F::S1::INSTR",
        "USB0::0x1234::0x0001::X::INSTR", "USB0::0x1E3B::0x0A6F::S2::1::INSTR",
        "TCPIP::127.0.0.2::inst0::INSTR"}},
      {"VXI?*", {}},
  };
  for (const Case& c : cases) {
    auto p = ResourcePattern::compile(c.pattern);
    ASSERT_TRUE(p);
    EXPECT_EQ(selectMatches(*p, found), c.expected) << c.pattern;
  }
  // interfacesFor sets one flag per interface to search: a GPIB-only prefix enables GPIB alone,
  // and an empty prefix enables all three.
  auto gpibOnly = interfacesFor(*ResourcePattern::compile("GPIB[0-9]*::?*INSTR"));
  EXPECT_TRUE(gpibOnly.gpib);
  EXPECT_FALSE(gpibOnly.usb);
  EXPECT_FALSE(gpibOnly.tcpip);
  auto all = interfacesFor(*ResourcePattern::compile("?*INSTR"));
  EXPECT_TRUE(all.gpib && all.usb && all.tcpip);
}

// Each listed status must have a non-null text, in the form "NAME: sentence" shown for
// VI_ERROR_TMO; an unknown code such as 12345 yields nullptr.
TEST(StatusText, DescribesTheStatusesTheLayerReturns) {
  for (ViStatus s : {VI_SUCCESS, VI_SUCCESS_MAX_CNT, VI_ERROR_TMO, VI_ERROR_CONN_LOST,
                     VI_ERROR_RSRC_NFOUND, VI_ERROR_INV_OBJECT, VI_ERROR_INV_RSRC_NAME, VI_ERROR_IO,
                     VI_ERROR_INV_EXPR, VI_ERROR_NSUP_ATTR, VI_ERROR_LIBRARY_NFOUND,
                     VI_ERROR_NSUP_OPER, VI_ERROR_NPERMISSION, VI_ERROR_INV_ACC_MODE}) {
    ASSERT_NE(statusText(s), nullptr) << s;
  }
  EXPECT_STREQ(statusText(VI_ERROR_TMO),
               "VI_ERROR_TMO: Timeout expired before operation completed.");
  EXPECT_EQ(statusText(12345), nullptr);
}

}  // namespace
}  // namespace visa
