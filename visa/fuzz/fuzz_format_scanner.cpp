// The formatted-input scanner over what an instrument may send: whatever the reply, a scan stays
// inside the room its arguments give (ASan watches the guard bytes past each) and stores counts
// no larger than that room.
//
// Input: a byte choosing the format, a byte placing the end of the first piece of the reply
// (a piece ending at a termination character, so blocks read on past it), then the reply.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formatted_io.h"

namespace {

class TwoPieces : public visa::ScanInput {
 public:
  TwoPieces(const std::uint8_t* data, std::size_t size, std::size_t split)
      : data0_(data), size_(size), split_(split) {}

 protected:
  bool more() override {
    if (served_ == 0) {
      data_ = data0_;
      len_ = split_;
    } else if (served_ == 1 && binary_) {
      data_ = data0_ + split_;
      len_ = size_ - split_;
    } else {
      return false;
    }
    pos_ = 0;
    ++served_;
    return len_ > 0 || more();
  }

 private:
  const std::uint8_t* data0_;
  std::size_t size_;
  std::size_t split_;
  int served_ = 0;
};

ViStatus scan(visa::ScanInput& in, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ViStatus s = visa::scanInput(in, format, args);
  va_end(args);
  return s;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t split = std::min<std::size_t>(data[1], size - 2);
  TwoPieces in(data + 2, size - 2, split);
  // Exactly sized heap buffers: a write past the room is an ASan report.
  constexpr ViUInt32 kRoom = 16;
  auto* bytes = static_cast<char*>(std::malloc(kRoom));
  auto* text = static_cast<char*>(std::malloc(kRoom));
  auto* reals = static_cast<ViReal64*>(std::malloc(4 * sizeof(ViReal64)));
  ViUInt32 room = kRoom / 2;
  ViUInt32 textRoom = kRoom;
  ViInt32 count = 4;
  int i = 0;
  unsigned u = 0;
  double d = 0;
  switch (data[0] % 12) {
    case 0:
      scan(in, "%#b", &room, bytes);
      break;
    case 1:
      scan(in, "%!ol#hb%#t", &room, bytes, &textRoom, text);
      break;
    case 2:
      scan(in, "%#t", &textRoom, text);
      break;
    case 3:
      scan(in, "%#s %lf", &textRoom, text, &d);
      break;
    case 4:
      scan(in, "%,#lf", &count, reals);
      check(count >= 0 && count <= 4);
      break;
    case 5:
      scan(in, "%#[^,],%d", &textRoom, text, &i);
      break;
    case 6:
      room = kRoom / 4;
      scan(in, "%#ly", &room, bytes);
      check(room <= kRoom / 4);
      break;
    case 7:
      scan(in, "%d%x%o", &i, &u, &u);
      break;
    case 8:
      scan(in, "%*b%#T", &textRoom, text);
      break;
    case 9:
      scan(in, "%15c", text);
      break;
    case 10:
      room = kRoom / 8;
      scan(in, "%15s%*[^\n]%#Zb", text, &room, bytes);
      break;
    default:
      room = kRoom / 4;
      scan(in, "%,4lf;%#zb", reals, &room, bytes);
      break;
  }
  check(room <= kRoom);
  check(textRoom <= kRoom);
  std::free(bytes);
  std::free(text);
  std::free(reals);
  return 0;
}
