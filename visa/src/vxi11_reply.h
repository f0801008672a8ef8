// ONC RPC reply records and VXI-11 device_read results, decoded without I/O: the VXI-11 backend
// calls these on every record it receives, and the fuzzer on arbitrary bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace visa::vxi11 {

struct Bytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

enum class ReplyKind {
  Accepted,   // the call ran: `results` holds its encoded results
  OtherCall,  // a reply to another call (the late answer to one that timed out)
  Rejected,   // the server refused the call (MSG_DENIED)
  Failed,     // accepted, but not run (program unavailable, garbage arguments, ...)
  Malformed,  // not an RPC reply: the stream cannot be trusted any more
};

struct RpcReply {
  ReplyKind kind = ReplyKind::Malformed;
  Bytes results;  // within the record
};

// One whole reply record (without its record mark) to the call numbered `xid`.
RpcReply parseRpcReply(Bytes record, std::uint32_t xid);

struct ReadResult {
  long error = 0;
  long reason = 0;
  std::size_t size = 0;  // data bytes written to `out`
};

// device_read's results, with the data decoded straight into `out`, which has room for
// `request` bytes. False when the results are malformed or carry more data than was asked for.
bool decodeReadResult(Bytes results, std::uint32_t request, std::uint8_t* out, ReadResult& result);

}  // namespace visa::vxi11
