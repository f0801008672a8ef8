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

// Splits a byte stream into records (record marking: a 4-byte mark of last-fragment flag and
// length before each fragment). It asks for no more bytes than the current record still needs,
// so a reader never takes bytes of the next one, and stores a fragment only as its bytes come in.
class RecordDecoder {
 public:
  enum class Status {
    NeedMore,  // feed wanted() more bytes
    Record,    // takeRecord() holds a whole record
    TooLarge,  // the fragments would exceed maxSize: nothing after it can be trusted
  };

  explicit RecordDecoder(std::size_t maxSize = kMaxRecordSize) : maxSize_(maxSize) {}

  // How many bytes the decoder takes next: at least one, never past the current record.
  std::size_t wanted() const;
  // `bytes` may be shorter than wanted(), never longer. After TooLarge nothing more is taken.
  Status feed(std::string_view bytes);
  std::string takeRecord();

 private:
  std::size_t maxSize_;
  bool broken_ = false;
  unsigned char mark_[4] = {};
  std::size_t markHave_ = 0;
  std::size_t fragmentLeft_ = 0;  // 0 while a mark is being read
  bool lastFragment_ = false;
  std::string record_;
};

// Reads one record (all its fragments) into `record`. False on end of stream, a socket error, a
// record larger than `maxSize`, or no byte for `idleMs` once the record has begun (negative:
// wait forever).
bool readRecord(int fd, std::string& record, std::size_t maxSize = kMaxRecordSize, int idleMs = -1);
// Sends `body` as one last fragment. False when the peer is gone.
bool writeRecord(int fd, std::string_view body);

}  // namespace sim::rpc
