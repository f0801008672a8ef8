// Internal: VISA formatted I/O. The formatter writes what a format and its arguments make into a
// sink; the scanner reads an instrument's reply from an input and stores into the arguments.
// Neither does I/O itself, so the session buffers, the string forms (viSPrintf, viSScanf), the
// tests and the fuzzer all use the same code.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "visa.h"

namespace visa {

class FormatSink {
 public:
  virtual ~FormatSink() = default;
  virtual ViStatus put(const ViByte* data, std::size_t count) = 0;
  // A line feed of the format itself was put: the message ends there (END, buffer flushed).
  virtual ViStatus endOfMessage() = 0;
};

// Bytes of one reply, made available as the scanner asks for them.
class ScanInput {
 public:
  virtual ~ScanInput() = default;

  // The next byte, or -1 when the message has ended (or reading failed: see error()).
  int peek() {
    if (pos_ < len_) return data_[pos_];
    if (!more()) return -1;
    return pos_ < len_ ? data_[pos_] : -1;
  }
  void advance() { ++pos_; }
  ViStatus error() const { return error_; }

  // While set, a termination character ending a piece of input does not end the message: binary
  // data (a definite block, %y) may hold that byte anywhere.
  void setBinary(bool on) { binary_ = on; }

 protected:
  // Makes more bytes available in data_/pos_/len_; false at the end of the message or on an
  // error (stored in error_).
  virtual bool more() = 0;

  const ViByte* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  ViStatus error_ = VI_SUCCESS;
  bool binary_ = false;
};

// A NUL-terminated string, for viSScanf (the NUL ends the message).
class StringInput : public ScanInput {
 public:
  explicit StringInput(const char* text);

 protected:
  bool more() override { return false; }
};

// VI_SUCCESS, VI_ERROR_INV_FMT (a format the library cannot make sense of, or input that does
// not match it), VI_ERROR_NSUP_FMT (a VISA conversion not offered), or the sink's or input's
// error (VI_ERROR_TMO, VI_ERROR_CONN_LOST, ...). Both take the arguments they use from `args`,
// so a query formats and then scans from one list.
ViStatus formatOutput(FormatSink& sink, const char* format, va_list& args);
ViStatus scanInput(ScanInput& input, const char* format, va_list& args);

}  // namespace visa
