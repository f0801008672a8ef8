// ONC RPC wire helpers used by the VXI-11 server: record marking on a stream socket, call header
// decoding and reply encoding. Kept free of server state so they can be fuzzed on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim::rpc {

// Largest device_write payload we announce in create_link.
constexpr std::uint32_t kMaxRecvSize = 0x100000;
// Largest record we accept: that payload plus room for the call header and the other arguments.
// A record mark asking for more closes the connection instead of allocating it.
constexpr std::size_t kMaxRecordSize = kMaxRecvSize + 4096;

enum class AcceptStat : std::uint32_t {
  Success = 0,
  ProgUnavail = 1,
  ProgMismatch = 2,
  ProcUnavail = 3,
  GarbageArgs = 4,
  SystemErr = 5,
};

struct CallHeader {
  std::uint32_t xid = 0;
  std::uint32_t rpcVersion = 0;
  std::uint32_t program = 0;
  std::uint32_t version = 0;
  std::uint32_t procedure = 0;
  std::size_t argsOffset = 0;  // where the procedure's arguments start in the record
};

// Decodes a call message up to its arguments; credentials and verifier of any flavour are
// skipped, not checked. When rpcVersion is not 2 only xid and rpcVersion are filled in (the caller
// answers with rpcMismatchReply). nullopt when the bytes are not a call message.
std::optional<CallHeader> parseCall(std::string_view record);

// Reply messages, without the record mark. `results` are the encoded results for Success, the
// low/high version pair for ProgMismatch, and empty otherwise.
std::string acceptedReply(std::uint32_t xid, AcceptStat stat, std::string_view results = {});
std::string progMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high);
std::string rpcMismatchReply(std::uint32_t xid);

// Reads one record (all its fragments) into `record`. False on end of stream, a socket error, or
// a record larger than `maxSize`.
bool readRecord(int fd, std::string& record, std::size_t maxSize = kMaxRecordSize);
// Sends `body` as one last fragment. False when the peer is gone.
bool writeRecord(int fd, std::string_view body);

}  // namespace sim::rpc
