// Arbitrary bytes as a VXI-11 reply record: the RPC reply header and the device_read results are
// decoded without reading or writing outside the record and the caller's buffer, and the results
// of other calls decode without crashing.
//
// Input: one selector byte, then the record. Selector bit 0: the reply's xid is the one awaited;
// bits 1-7: the size of the caller's buffer for device_read.
#include <rpc/rpc.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "big_endian.h"
#include "vxi11.h"
#include "vxi11_reply.h"

namespace {

template <class T>
void decodeAs(bool_t (*fn)(XDR*, T*), const visa::vxi11::Bytes& bytes) {
  T value{};
  XDR xdr;
  xdrmem_create(&xdr, reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes.data)),
                static_cast<u_int>(bytes.size), XDR_DECODE);
  fn(&xdr, &value);
  xdr_destroy(&xdr);
  xdr_free(reinterpret_cast<xdrproc_t>(fn), reinterpret_cast<char*>(&value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  // A copy of exactly the record's size, so reading past it is caught.
  std::vector<std::uint8_t> record(data + 1, data + size);
  visa::vxi11::Bytes bytes{record.data(), record.size()};
  std::uint32_t xid = 0x12345678u;
  if ((selector & 1) && record.size() >= 4) xid = visa::getBig32(record.data());

  visa::vxi11::RpcReply reply = visa::vxi11::parseRpcReply(bytes, xid);
  if (reply.kind != visa::vxi11::ReplyKind::Accepted) return 0;
  if (reply.results.data < record.data() ||
      reply.results.data + reply.results.size > record.data() + record.size()) {
    std::abort();
  }

  const std::uint32_t request = selector >> 1;
  std::vector<std::uint8_t> out(request);
  visa::vxi11::ReadResult read;
  if (visa::vxi11::decodeReadResult(reply.results, request, out.data(), read) &&
      read.size > request) {
    std::abort();
  }
  decodeAs(xdr_Device_WriteResp, reply.results);
  decodeAs(xdr_Create_LinkResp, reply.results);
  decodeAs(xdr_Device_Error, reply.results);
  return 0;
}
