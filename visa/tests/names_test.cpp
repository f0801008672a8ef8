// Resource names and search expressions, as tables of cases.
#include <gtest/gtest.h>

#include "find_matches.h"
#include "pattern.h"
#include "resource_name.h"
#include "status_text.h"

namespace visa {
namespace {

TEST(ResourceName, ParsesAndCanonicalises) {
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
  };
  for (const Case& c : cases) {
    auto name = parseResourceName(c.text);
    ASSERT_TRUE(name) << c.text;
    EXPECT_EQ(name->canonical(), c.canonical) << c.text;
  }
  auto hislip = parseResourceName("TCPIP::h::hislip0,4881::INSTR");
  EXPECT_EQ(hislip->tcpipKind, TcpipKind::Hislip);
  EXPECT_EQ(hislip->port, 4881);
  EXPECT_EQ(hislip->deviceName, "hislip0");
  EXPECT_EQ(parseResourceName("TCPIP::h::5025::SOCKET")->tcpipKind, TcpipKind::Socket);
}

TEST(ResourceName, RejectsInvalidNames) {
  for (const char* text :
       {"", "TCPIP", "TCPIP::", "TCPIP::::INSTR", "TCPIP::h::0::SOCKET", "TCPIP::h::70000::SOCKET",
        "TCPIP::h::SOCKET", "TCPIP::h::a::b::INSTR", "TCPIP::h::inst0,5::INSTR", "TCPIPx::h",
        "USB0::0x1E3B::0x0A6F::INSTR", "USB0::0xZZ::0x0A6F::S::INSTR", "USB0::0x12345::1::S::INSTR",
        "GPIB0::31::INSTR", "GPIB0::a::INSTR", "GPIB0::1::2::3::INSTR", "ASRL1::INSTR",
        "TCPIP::ho st::INSTR", "VXI0::1::INSTR"}) {
    EXPECT_FALSE(parseResourceName(text)) << text;
  }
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
    auto p = ResourcePattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern;
    EXPECT_EQ(p->matches(c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(ResourcePattern, RejectsInvalidExpressions) {
  for (const char* text : {"", "*", "+A", "(AB", "AB)", "[AB", "[]", "[z-a]", "A\\"}) {
    EXPECT_FALSE(ResourcePattern::compile(text)) << text;
  }
}

TEST(ResourcePattern, StaysLinearOnHostileInput) {
  // Nested repetition explodes a backtracking matcher; the automaton does not care.
  auto p = ResourcePattern::compile("((((A*)*)*)*)*B");
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->matches(std::string(5000, 'A')));
}

TEST(ResourcePattern, LiteralPrefixSelectsTheInterfaces) {
  EXPECT_EQ(ResourcePattern::compile("GPIB[0-9]*::?*INSTR")->literalPrefix(), "GPIB");
  EXPECT_EQ(ResourcePattern::compile("tcpip?*")->literalPrefix(), "TCPIP");
  EXPECT_EQ(ResourcePattern::compile("?*INSTR")->literalPrefix(), "");
  EXPECT_EQ(ResourcePattern::compile("USB*")->literalPrefix(), "US");
  EXPECT_EQ(ResourcePattern::compile("GPIB|USB?*")->literalPrefix(), "");
}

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
  auto gpibOnly = interfacesFor(*ResourcePattern::compile("GPIB[0-9]*::?*INSTR"));
  EXPECT_TRUE(gpibOnly.gpib);
  EXPECT_FALSE(gpibOnly.usb);
  EXPECT_FALSE(gpibOnly.tcpip);
  auto all = interfacesFor(*ResourcePattern::compile("?*INSTR"));
  EXPECT_TRUE(all.gpib && all.usb && all.tcpip);
}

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
