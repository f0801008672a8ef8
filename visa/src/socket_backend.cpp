// TCPIP::host::port::SOCKET: raw SCPI over TCP. A line feed ends a message.
#include <algorithm>
#include <cstring>
#include <vector>

#include "instrument_io.h"
#include "tcp_connection.h"

namespace visa {
namespace {

class SocketIo : public InstrumentIo {
 public:
  explicit SocketIo(TcpConnection connection) : connection_(std::move(connection)) {}

  ViStatus write(const ViByte* data, std::size_t count, std::size_t& written,
                 Milliseconds timeout) override {
    ViStatus s = connection_.sendAll(data, count, deadlineAfter(timeout));
    written = s == VI_SUCCESS ? count : 0;
    return lost(s);
  }

  ViStatus read(ViByte* data, std::size_t count, std::size_t& got, Milliseconds timeout) override {
    got = 0;
    Deadline deadline = deadlineAfter(timeout);
    for (;;) {
      // Deliver buffered bytes up to and including a line feed.
      if (start_ < buffer_.size()) {
        std::size_t available = buffer_.size() - start_;
        std::size_t room = count - got;
        const ViByte* from = buffer_.data() + start_;
        const void* lf = std::memchr(from, '\n', std::min(available, room));
        std::size_t take =
            lf != nullptr ? static_cast<const ViByte*>(lf) - from + 1 : std::min(available, room);
        std::memcpy(data + got, from, take);
        got += take;
        start_ += take;
        if (start_ == buffer_.size()) buffer_.clear(), start_ = 0;
        if (lf != nullptr) return VI_SUCCESS;
        if (got == count) return VI_SUCCESS_MAX_CNT;
      }
      if (count == 0) return VI_SUCCESS_MAX_CNT;
      std::size_t n = 0;
      ViByte chunk[4096];
      ViStatus s = connection_.receiveSome(chunk, sizeof chunk, n, deadline);
      if (s != VI_SUCCESS) return lost(s);
      buffer_.insert(buffer_.end(), chunk, chunk + n);
    }
  }

  ViStatus clear(Milliseconds) override {
    // A raw socket has no device clear; what VISA can do is drop unread input.
    buffer_.clear();
    start_ = 0;
    connection_.discardPending();
    return VI_SUCCESS;
  }

 private:
  // Once the peer is gone the connection stays closed, so every later call says so (the kernel
  // would otherwise take a write's bytes and report success).
  ViStatus lost(ViStatus s) {
    if (s == VI_ERROR_CONN_LOST) connection_.close();
    return s;
  }

  TcpConnection connection_;
  std::vector<ViByte> buffer_;
  std::size_t start_ = 0;
};

}  // namespace

OpenResult openSocket(const ResourceName& name, Milliseconds timeout) {
  TcpConnection connection;
  ViStatus s = connection.connect(name.host, name.port, deadlineAfter(timeout));
  if (s != VI_SUCCESS) return {s, nullptr};
  return {VI_SUCCESS, std::make_unique<SocketIo>(std::move(connection))};
}

}  // namespace visa
