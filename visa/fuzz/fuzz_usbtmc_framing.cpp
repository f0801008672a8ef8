// Arbitrary bulk-in transfers and control replies from a USBTMC device: reads never hand out
// more than asked, never read or write outside their buffers, and end (a device that sends
// nothing but zero-length packets included).
//
// Input: flags (bit 0: once the script ends the device sends zero-length packets for ever
// instead of timing out; bits 1-7: the bulk-in packet size), the caller's buffer size, then the
// script: each bulk-in transfer or control reply is a length byte and that many bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "usbtmc_framing.h"

namespace {

class ScriptedDevice : public visa::UsbTransport {
 public:
  ScriptedDevice(const std::uint8_t* data, std::size_t size, bool zeroLengthForever,
                 std::size_t packetSize)
      : data_(data), size_(size), zeroLengthForever_(zeroLengthForever) {
    interface_.bulkInPacketSize = packetSize;
  }

  const visa::UsbTmcInterface& interface() const override { return interface_; }

  Result bulkOut(const std::uint8_t*, std::size_t size, std::size_t& done,
                 visa::Milliseconds) override {
    done = size;
    return Result::Ok;
  }

  Result bulkIn(std::uint8_t* data, std::size_t size, std::size_t& done,
                visa::Milliseconds) override {
    done = 0;
    std::size_t length = 0;
    const std::uint8_t* chunk = next(length);
    if (chunk == nullptr) return zeroLengthForever_ ? Result::Ok : Result::Timeout;
    done = std::min(length, size);
    std::memcpy(data, chunk, done);
    return Result::Ok;
  }

  Result controlIn(std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t, std::uint8_t* data,
                   std::size_t size, std::size_t& done, visa::Milliseconds) override {
    done = 0;
    std::size_t length = 0;
    const std::uint8_t* chunk = next(length);
    if (chunk == nullptr) return Result::Error;
    done = std::min(length, size);
    std::memcpy(data, chunk, done);
    return Result::Ok;
  }

  Result clearHalt(std::uint8_t) override { return Result::Ok; }

 private:
  const std::uint8_t* next(std::size_t& length) {
    if (at_ >= size_) return nullptr;
    length = std::min<std::size_t>(data_[at_], size_ - at_ - 1);
    const std::uint8_t* chunk = data_ + at_ + 1;
    at_ += 1 + length;
    return chunk;
  }

  visa::UsbTmcInterface interface_;
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool zeroLengthForever_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<std::uint8_t> script(data + 2, data + size);
  auto device = std::make_unique<ScriptedDevice>(script.data(), script.size(), (data[0] & 1) != 0,
                                                 static_cast<std::size_t>(data[0] >> 1) + 1);
  visa::UsbTmcIo io(std::move(device));
  std::vector<std::uint8_t> buffer(data[1] + 1u);
  for (int i = 0; i < 3; ++i) {
    std::size_t got = 0;
    ViStatus s = io.read(buffer.data(), buffer.size(), got, visa::Milliseconds(5));
    if (got > buffer.size()) std::abort();
    if (s == VI_SUCCESS_MAX_CNT && got != buffer.size()) std::abort();
    if (s < VI_SUCCESS) break;
  }
  return 0;
}
