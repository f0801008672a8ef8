// Feeds arbitrary bytes to the servers' framing as a client's stream would reach them: VXI-11
// record marking, RPC call headers and the core channel's argument decoders, and HiSLIP message
// headers. Nothing may crash or leak, a decoder must never ask for bytes past the message it is
// in, and what comes out must agree with what the frame announced.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "sim/server/hislip_server.h"
#include "sim/server/vxi11_server.h"
#include "vxi11.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

template <class T>
void decodeArgs(bool_t (*decode)(XDR*, T*), std::string_view bytes) {
  T value{};
  XDR xdr;
  xdrmem_create(&xdr, const_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()),
                XDR_DECODE);
  decode(&xdr, &value);
  xdr_destroy(&xdr);
  xdr_free(reinterpret_cast<xdrproc_t>(decode), &value);
}

// The argument decoders the core channel runs on a call's arguments.
void decodeCoreArgs(std::uint32_t procedure, std::string_view args) {
  switch (procedure) {
    case create_link:
      return decodeArgs(xdr_Create_LinkParms, args);
    case device_write:
      return decodeArgs(xdr_Device_WriteParms, args);
    case device_read:
      return decodeArgs(xdr_Device_ReadParms, args);
    case device_lock:
      return decodeArgs(xdr_Device_LockParms, args);
    case device_enable_srq:
      return decodeArgs(xdr_Device_EnableSrqParms, args);
    case device_docmd:
      return decodeArgs(xdr_Device_DocmdParms, args);
    case create_intr_chan:
      return decodeArgs(xdr_Device_RemoteFunc, args);
    case device_unlock:
    case destroy_link:
      return decodeArgs(xdr_Device_Link, args);
    default:
      return decodeArgs(xdr_Device_GenericParms, args);
  }
}

// Feeds `stream` to a decoder in reads of at most `step` bytes, as a server reading a socket would.
template <class Decoder, class OnStatus>
void feed(Decoder& decoder, std::string_view stream, std::size_t step, OnStatus&& onStatus) {
  while (!stream.empty()) {
    std::size_t wanted = decoder.wanted();
    if (wanted == 0) return;  // the stream cannot be framed any further
    std::size_t n = std::min({wanted, step, stream.size()});
    if (!onStatus(decoder.feed(stream.substr(0, n)))) return;
    stream.remove_prefix(n);
  }
}

void rpcStream(std::string_view stream, std::size_t step, std::size_t maxRecord) {
  sim::rpc::RecordDecoder decoder(maxRecord);
  feed(decoder, stream, step, [&](sim::rpc::RecordDecoder::Status status) {
    using Status = sim::rpc::RecordDecoder::Status;
    if (status == Status::TooLarge) {
      check(decoder.wanted() == 0);
      return false;
    }
    if (status != Status::Record) return true;
    std::string record = decoder.takeRecord();
    check(record.size() <= maxRecord);
    std::optional<sim::rpc::CallHeader> call = sim::rpc::parseCall(record);
    if (call && call->rpcVersion == 2) {
      check(call->argsOffset <= record.size());
      decodeCoreArgs(call->procedure, std::string_view(record).substr(call->argsOffset));
      check(sim::rpc::acceptedReply(call->xid, sim::rpc::AcceptStat::Success).size() == 24);
    }
    return true;
  });
}

void hislipStream(std::string_view stream, std::size_t step, std::uint64_t maxPayload) {
  sim::hislip::MessageDecoder decoder(maxPayload);
  std::uint64_t skipping = 0;
  feed(decoder, stream, step, [&](sim::hislip::MessageDecoder::Status status) {
    using Status = sim::hislip::MessageDecoder::Status;
    switch (status) {
      case Status::NeedMore:
        return true;
      case Status::BadHeader:
        check(decoder.wanted() == 0);
        return false;
      case Status::TooLarge:
        check(decoder.header().length > maxPayload);
        skipping = decoder.header().length;
        return true;
      case Status::Skipped:
        check(skipping > maxPayload);
        skipping = 0;
        return true;
      case Status::Message: {
        std::string payload = decoder.takePayload();
        check(payload.size() == decoder.header().length && payload.size() <= maxPayload);
        if (payload.size() == 8) sim::hislip::decodeU64(payload);
        std::string again = sim::hislip::encodeHeader(decoder.header());
        check(sim::hislip::decodeHeader(reinterpret_cast<const unsigned char*>(again.data()))
                  ->length == payload.size());
        return true;
      }
    }
    return false;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of each read and whether the size caps are the servers' or small
  // ones that the input can reach.
  const std::size_t step = std::size_t{1} << (data[0] & 0x0f);
  const bool smallCaps = (data[0] & 0x10) != 0;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  rpcStream(stream, step, smallCaps ? 256 : sim::rpc::kMaxRecordSize);
  hislipStream(stream, step,
               smallCaps ? 256 : sim::hislip::kServerMaxMessageSize - sim::hislip::kHeaderSize);
  return 0;
}
