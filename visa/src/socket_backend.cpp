// TCPIP::host::port::SOCKET: raw SCPI over TCP. The stream has no message boundaries: a read ends
// when the buffer is full or, with VI_ATTR_TERMCHAR_EN, at the termination character.
//
// A byte stream cannot tell a late reply from the next one. After a read times out, a write
// times out part way, or a viClear, the stream is out of step with the instrument: a reply may
// still be on its way, or the instrument holds half a command. Dropping what has arrived so far
// is not enough (the late reply may come after the next query), so the connection is replaced:
// viClear reconnects at once, and the first write after a time-out reconnects before it sends.
// The instrument discards the output of a connection that closed, so nothing late can reach a
// later read. A read that ends at the termination character after a read time-out has taken the
// late reply itself, which puts the stream back in step. A connection the peer closed is not
// replaced: that stays VI_ERROR_CONN_LOST until the session is reopened.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "instrument_io.h"
#include "socket_input.h"
#include "tcp_connection.h"

namespace visa {
namespace {

// Bytes asked of the kernel per receive.
constexpr std::size_t kReceiveChunk = 64 * 1024;

class SocketIo : public InstrumentIo {
 public:
  SocketIo(TcpConnection connection, std::string host, std::uint16_t port)
      : connection_(std::move(connection)), host_(std::move(host)), port_(port) {}

  void setTermination(Termination termination) override { termination_ = termination; }

  // Kept by the connection for the reconnections below too.
  ViStatus setTcpOptions(bool noDelay, bool keepAlive) override {
    return connection_.setOptions(noDelay, keepAlive) ? VI_SUCCESS : VI_ERROR_SYSTEM_ERROR;
  }

  ViStatus write(const ViByte* data, std::size_t count, std::size_t& written,
                 Milliseconds timeout) override {
    written = 0;
    Deadline deadline = deadlineAfter(timeout);
    if (outOfStep()) {
      ViStatus s = reconnect(deadline);
      if (s != VI_SUCCESS) return s;
    }
    ViStatus s = connection_.sendAll(data, count, deadline, written);
    if (s == VI_ERROR_TMO) halfSent_ = true;
    return lost(s);
  }

  ViStatus read(ViByte* data, std::size_t count, std::size_t& got, Milliseconds timeout) override {
    got = 0;
    Deadline deadline = deadlineAfter(timeout);
    for (;;) {
      SocketInput::Taken taken = input_.take(data + got, count - got, termination_);
      got += taken.count;
      if (taken.terminated) {
        replyPending_ = false;
        return VI_SUCCESS_TERM_CHAR;
      }
      if (got == count) return VI_SUCCESS_MAX_CNT;
      std::size_t n = 0;
      ViStatus s =
          connection_.receiveSome(input_.prepare(kReceiveChunk), kReceiveChunk, n, deadline);
      input_.commit(n);
      if (s == VI_ERROR_TMO) replyPending_ = true;
      if (s != VI_SUCCESS) return lost(s);
    }
  }

  // What arrived and was not read: the bytes taken from the kernel and those waiting there. A
  // peer found gone here is noticed by the next read or write.
  void discardInput() override {
    input_.clear();
    connection_.discardPending();
  }

  ViStatus clear(Milliseconds timeout) override {
    input_.clear();
    return reconnect(deadlineAfter(timeout));
  }

  // A raw socket has no serial poll and no trigger message: the IEEE 488.2 commands stand in
  // for them. Service requests cannot reach a SOCKET session (there is no channel for them).
  ViStatus readStb(ViUInt16& stb, Milliseconds timeout) override {
    Deadline deadline = deadlineAfter(timeout);
    static constexpr char kQuery[] = "*STB?\n";
    std::size_t written = 0;
    ViStatus s =
        write(reinterpret_cast<const ViByte*>(kQuery), sizeof kQuery - 1, written, timeout);
    if (s != VI_SUCCESS) return s;
    Termination saved = termination_;
    termination_ = {true, '\n'};
    ViByte reply[32];
    std::size_t got = 0;
    s = read(reply, sizeof reply, got,
             std::chrono::duration_cast<Milliseconds>(
                 std::max(deadline - std::chrono::steady_clock::now(),
                          std::chrono::steady_clock::duration::zero())));
    termination_ = saved;
    if (s != VI_SUCCESS_TERM_CHAR) return s < VI_SUCCESS ? s : VI_ERROR_IO;
    std::string text(reinterpret_cast<const char*>(reply), got);
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || value < 0 || value > 255) return VI_ERROR_IO;
    stb = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
  }

  ViStatus assertTrigger(Milliseconds timeout) override {
    static constexpr char kTrigger[] = "*TRG\n";
    std::size_t written = 0;
    return write(reinterpret_cast<const ViByte*>(kTrigger), sizeof kTrigger - 1, written, timeout);
  }

 private:
  bool outOfStep() const { return replyPending_ || halfSent_; }

  // A new connection in place of one that is still up; see the top of this file.
  ViStatus reconnect(Deadline deadline) {
    input_.clear();
    if (!connection_.discardPending()) {
      connection_.close();
      return VI_ERROR_CONN_LOST;
    }
    replyPending_ = halfSent_ = false;
    ViStatus s = connection_.connect(host_, port_, deadline);
    // The instrument no longer answers where it did: the session has lost its connection.
    if (s != VI_SUCCESS) connection_.close();
    return s == VI_ERROR_RSRC_NFOUND ? VI_ERROR_CONN_LOST : s;
  }

  // Once the peer is gone the connection stays closed, so every later call says so (the kernel
  // would otherwise take a write's bytes and report success).
  ViStatus lost(ViStatus s) {
    if (s == VI_ERROR_CONN_LOST) connection_.close();
    return s;
  }

  TcpConnection connection_;
  std::string host_;
  std::uint16_t port_;
  Termination termination_;
  SocketInput input_;
  bool replyPending_ = false;  // a read timed out: its reply may still come
  bool halfSent_ = false;      // a write timed out: the instrument holds part of a message
};

}  // namespace

OpenResult openSocket(const ResourceName& name, Milliseconds timeout) {
  TcpConnection connection;
  ViStatus s = connection.connect(name.host, name.port, deadlineAfter(timeout));
  if (s != VI_SUCCESS) return {s, nullptr};
  return {VI_SUCCESS, std::make_unique<SocketIo>(std::move(connection), name.host, name.port)};
}

}  // namespace visa
