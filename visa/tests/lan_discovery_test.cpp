// LAN discovery without a network: DNS messages as responders send them, and the resources read
// from them. (The exchange itself runs in a private network namespace: lan_discovery_netns.sh.)
#include <gtest/gtest.h>

#include "dns_message.h"
#include "lan_discovery.h"

namespace visa {
namespace {

// The PTR target is the instance name joined to the service type; for example, ("_lxi._tcp.local",
// "Counter A") gives "Counter A._lxi._tcp.local".
dns::Record ptr(const std::string& type, const std::string& instance) {
  dns::Record r;
  r.name = type;
  r.type = dns::kTypePtr;
  r.target = instance + "." + type;
  return r;
}

dns::Record srv(const std::string& name, const std::string& host, std::uint16_t port) {
  dns::Record r;
  r.name = name;
  r.type = dns::kTypeSrv;
  r.target = host;
  r.port = port;
  return r;
}

TEST(LanDiscovery, ReadsResourcesFromAResponseWithItsAddressRecords) {
  dns::Message m;
  m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  // Traced through the expected list: vxi-11 and lxi each give an inst0 INSTR, hislip gives
  // hislip0 with its SRV port, and scpi-raw gives a SOCKET on its SRV port. The http service gives
  // nothing. The hislip PTR and SRV differ from each other only in letter case and still match.
  m.records = {ptr("_vxi-11._tcp.local", "Counter A"),
               ptr("_HISLIP._tcp.local", "Counter A"),
               ptr("_scpi-raw._tcp.local", "Counter A"),
               ptr("_lxi._tcp.local", "Counter A"),
               ptr("_http._tcp.local", "Counter A"),
               srv("Counter A._vxi-11._tcp.local", "ctr.local", 111),
               srv("counter a._hislip._tcp.local", "ctr.local", 4881),
               srv("Counter A._scpi-raw._tcp.local", "ctr.local", 5025),
               srv("Counter A._lxi._tcp.local", "ctr.local", 80)};
  dns::Record a;
  a.name = "CTR.local";
  a.a = {10, 1, 2, 3};
  m.records.push_back(a);
  auto bytes = dns::encode(m);
  ASSERT_TRUE(bytes);
  std::vector<std::string> found;
  // The second argument is the sender's address, used when no address record names the host.
  collectMdnsResources(*bytes, "10.9.9.9", found);
  EXPECT_EQ(found, (std::vector<std::string>{
                       "TCPIP0::10.1.2.3::inst0::INSTR", "TCPIP0::10.1.2.3::hislip0,4881::INSTR",
                       "TCPIP0::10.1.2.3::5025::SOCKET", "TCPIP0::10.1.2.3::inst0::INSTR"}));
}

TEST(LanDiscovery, FallsBackToTheSenderAndToDefaultPorts) {
  dns::Message m;
  m.flags = dns::kFlagResponse;
  // Without an SRV record, hislip still gives a resource with no port in its name, on the sender's
  // address.
  m.records = {ptr("_hislip._tcp.local", "X"), ptr("_scpi-raw._tcp.local", "X")};
  std::vector<std::string> found;
  collectMdnsResources(*dns::encode(m), "10.9.9.9", found);
  // Without an SRV record the socket's port is unknown, so it is not reported.
  EXPECT_EQ(found, (std::vector<std::string>{"TCPIP0::10.9.9.9::hislip0::INSTR"}));

  // Clearing the response flag makes the same records count as a query, which yields no resources.
  m.flags = 0;  // a query, not an answer
  found.clear();
  collectMdnsResources(*dns::encode(m), "10.9.9.9", found);
  EXPECT_TRUE(found.empty());
}

TEST(DnsMessage, FollowsCompressionAndRejectsMalformedMessages) {
  // A response whose PTR target points back into the question's name.
  std::string bytes("\x00\x00\x84\x00\x00\x01\x00\x01\x00\x00\x00\x00", 12);
  bytes += std::string("\x07_vxi-11\x04_tcp\x05local\x00\x00\x0c\x00\x01", 24);
  bytes += std::string(
      "\xc0\x0c\x00\x0c\x00\x01\x00\x00\x00\x78\x00\x05\x02"
      "ab\xc0\x0c",
      17);
  // Decoding expands the compressed names, so both the record's name and the end of its target are
  // the question's name.
  auto m = dns::decode(bytes);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->records.size(), 1u);
  EXPECT_EQ(m->records[0].name, "_vxi-11._tcp.local");
  EXPECT_EQ(m->records[0].target, "ab._vxi-11._tcp.local");

  std::string loop("\x00\x00\x84\x00\x00\x01\x00\x00\x00\x00\x00\x00\xc0\x0c\x00\x0c\x00\x01", 18);
  EXPECT_FALSE(dns::decode(loop));                        // a name pointing at itself
  // Forty of the 53 bytes stop inside the answer record, so decoding fails.
  EXPECT_FALSE(dns::decode(bytes.substr(0, 40)));         // cut short
  EXPECT_FALSE(dns::decode(std::string("\x00\x01", 2)));  // no header
  dns::Message tooLong;
  // A 64-character label is over the 63-byte limit DNS sets for one label, so encoding refuses the
  // message.
  tooLong.questions.push_back({std::string(64, 'x') + ".local", dns::kTypePtr});
  EXPECT_FALSE(dns::encode(tooLong));
}

// The settings are read again on each call, so each setenv below changes the next result.
TEST(LanDiscovery, SettingsAreOffUnlessAskedAndTheBudgetIsBounded) {
  unsetenv("MODEL6284_VISA_DISCOVERY");
  unsetenv("MODEL6284_VISA_DISCOVERY_BUDGET_MS");
  EXPECT_FALSE(discoverySettings().enabled);
  EXPECT_EQ(discoverySettings().budget.count(), 1000);
  // Traced through the table: "on", "ON", "1" and "yes" enable discovery, while "off" and "" leave
  // it off. A budget of "5" is raised to 10 ms and "999999" is lowered to 60000 ms. "x", "" and
  // "20ms" do not parse and give the 1000 ms default.
  struct Case {
    const char* on;
    const char* budget;
    bool enabled;
    long ms;
  } cases[] = {{"on", "250", true, 250},  {"ON", "5", true, 10}, {"1", "999999", true, 60000},
               {"off", "x", false, 1000}, {"", "", false, 1000}, {"yes", "20ms", true, 1000}};
  for (const Case& c : cases) {
    setenv("MODEL6284_VISA_DISCOVERY", c.on, 1);
    setenv("MODEL6284_VISA_DISCOVERY_BUDGET_MS", c.budget, 1);
    EXPECT_EQ(discoverySettings().enabled, c.enabled) << c.on;
    EXPECT_EQ(discoverySettings().budget.count(), c.ms) << c.budget;
  }
  // Both variables are removed again so later tests in this process see the defaults.
  unsetenv("MODEL6284_VISA_DISCOVERY");
  unsetenv("MODEL6284_VISA_DISCOVERY_BUDGET_MS");
}

}  // namespace
}  // namespace visa
