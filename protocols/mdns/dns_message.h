// DNS messages as multicast DNS and DNS-SD use them: questions and the PTR, SRV, TXT and A
// records that describe a service instance. Shared by our VISA library's LAN discovery (querier)
// and the simulator's responder.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dns {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint16_t kTypeTxt = 16;
constexpr std::uint16_t kTypeSrv = 33;
constexpr std::uint16_t kTypeAny = 255;
constexpr std::uint16_t kClassIn = 1;
// The top bit of a question's class asks for a unicast answer; of a record's, flushes caches.
constexpr std::uint16_t kClassTopBit = 0x8000;
constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kFlagAuthoritative = 0x0400;

constexpr const char* kMdnsGroup = "224.0.0.251";
constexpr std::uint16_t kMdnsPort = 5353;

struct Question {
  std::string name;  // dotted, without the final dot: "_hislip._tcp.local"
  std::uint16_t type = kTypePtr;
  std::uint16_t klass = kClassIn;
};

struct Record {
  std::string name;
  std::uint16_t type = kTypeA;
  std::uint16_t klass = kClassIn;
  std::uint32_t ttl = 120;
  std::string target;               // PTR: the instance; SRV: the host
  std::uint16_t port = 0;           // SRV
  std::array<std::uint8_t, 4> a{};  // A
  std::vector<std::string> texts;   // TXT strings
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> records;  // answers, authority and additional records, in that order
};

// The wire form. Names are written without compression; labels longer than 63 bytes and names
// longer than 255 bytes make it fail (nullopt).
std::optional<std::string> encode(const Message& message);

// Reads a message, following compression pointers (bounded, so a loop cannot hang it). Records
// of other types are kept with their name and type only. nullopt: the message is malformed.
std::optional<Message> decode(std::string_view bytes);

// DNS names compare case-insensitively.
bool sameName(std::string_view a, std::string_view b);

}  // namespace dns
