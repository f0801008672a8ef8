// What the simulator's discovery responders answer, without a network: the portmapper's answer
// to broadcast calls and the multicast DNS answers.
#include <gtest/gtest.h>

#include "sim/server/mdns_responder.h"
#include "sim/server/portmap_broadcast.h"

namespace sim {
namespace {

std::string words(std::initializer_list<std::uint32_t> values) {
  std::string out;
  for (std::uint32_t v : values) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
  }
  return out;
}

// An RPC call to the portmapper (program 100000 version 2) with null credentials.
std::string pmapCall(std::uint32_t procedure, std::initializer_list<std::uint32_t> args) {
  return words({0x1234, 0, 2, 100000, 2, procedure, 0, 0, 0, 0}) + words(args);
}

TEST(PortmapBroadcast, AnswersOnlyForTheCoreChannel) {
  const std::string accepted = words({0x1234, 1, 0, 0, 0, 0});
  // GETPORT of DEVICE_CORE over TCP: the core port.
  EXPECT_EQ(portmapBroadcastReply(pmapCall(3, {0x0607AF, 1, 6, 0}), 4321),
            accepted + words({4321}));
  // CALLIT of its null procedure: the port, then empty results.
  EXPECT_EQ(portmapBroadcastReply(pmapCall(5, {0x0607AF, 1, 0, 0}), 4321),
            accepted + words({4321, 0}));
  // Anything else stays unanswered, as broadcasts a portmapper cannot serve do.
  for (const std::string& call :
       {pmapCall(3, {0x0607AF, 1, 17, 0}), pmapCall(3, {100003, 3, 6, 0}),
        pmapCall(5, {0x0607AF, 1, 10, 0}), pmapCall(4, {}), pmapCall(3, {0x0607AF, 1}),
        words({0x1234, 1, 0, 0, 0, 0, 4321}), std::string("\x01\x02", 2)}) {
    EXPECT_EQ(portmapBroadcastReply(call, 4321), "");
  }
}

MdnsIdentity identity() {
  return {"10.99.0.1", "sim-a", {{"_vxi-11._tcp", 111}, {"_hislip._tcp", 4880}}};
}

TEST(MdnsResponder, AnswersAServiceQueryWithTheInstanceItsPortAndAddress) {
  dns::Message query;
  query.id = 77;
  query.questions = {{"_HISLIP._tcp.local", dns::kTypePtr},
                     {"_scpi-raw._tcp.local", dns::kTypePtr}};
  auto answer = mdnsAnswer(identity(), query, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 77);  // a one-shot querier gets its id and questions back
  EXPECT_EQ(answer->questions.size(), 2u);
  ASSERT_EQ(answer->records.size(), 4u);
  EXPECT_EQ(answer->records[0].type, dns::kTypePtr);
  EXPECT_EQ(answer->records[0].target, "sim-a._hislip._tcp.local");
  EXPECT_EQ(answer->records[1].type, dns::kTypeSrv);
  EXPECT_EQ(answer->records[1].port, 4880);
  EXPECT_EQ(answer->records[1].target, "sim-a.local");
  EXPECT_EQ(answer->records[2].type, dns::kTypeTxt);
  EXPECT_EQ(answer->records[3].type, dns::kTypeA);
  EXPECT_EQ(answer->records[3].a, (std::array<std::uint8_t, 4>{10, 99, 0, 1}));
  for (const dns::Record& r : answer->records) {
    EXPECT_LE(r.ttl, 10u);
    EXPECT_EQ(r.klass, dns::kClassIn);
  }
  // Through the wire form and back.
  auto decoded = dns::decode(*dns::encode(*answer));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->records.size(), 4u);

  // A querier on port 5353 gets a multicast answer for caches: full TTL, cache-flush on SRV.
  auto cached = mdnsAnswer(identity(), query, false);
  EXPECT_EQ(cached->id, 0);
  EXPECT_TRUE(cached->questions.empty());
  EXPECT_EQ(cached->records[1].ttl, 120u);
  EXPECT_EQ(cached->records[1].klass, dns::kClassIn | dns::kClassTopBit);
}

TEST(MdnsResponder, ListsItsServiceTypesAndKeepsQuietOnOthers) {
  dns::Message query;
  query.questions = {{"_services._dns-sd._udp.local", dns::kTypePtr}};
  auto types = mdnsAnswer(identity(), query, true);
  ASSERT_TRUE(types);
  ASSERT_EQ(types->records.size(), 2u);
  EXPECT_EQ(types->records[0].target, "_vxi-11._tcp.local");
  EXPECT_EQ(types->records[1].target, "_hislip._tcp.local");

  query.questions = {{"_scpi-raw._tcp.local", dns::kTypePtr},
                     {"other.local", dns::kTypeA},
                     {"_hislip._tcp.local", dns::kTypeSrv}};
  EXPECT_FALSE(mdnsAnswer(identity(), query, true));

  query.questions = {{"sim-a.local", dns::kTypeA}};
  auto address = mdnsAnswer(identity(), query, false);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->records.size(), 1u);
}

}  // namespace
}  // namespace sim
