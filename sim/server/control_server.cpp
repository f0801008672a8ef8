/*
 * Serves the simulator's control channel on a Unix socket and provides a blocking client for it.
 * startControlServer builds a ControlServer, which clears a stale socket file, binds with
 * owner-only mode and records the file's device and inode. It then hands the listening descriptor
 * to a TcpService, whose threads call serve for each connection. serve splits the received bytes
 * into lines, runs each line through runControlCommand against the shared Simulator and writes the
 * reply lines back. ControlClient opens one connection per command and reads one line, or for
 * "transcript" lines up to END, which transcript() parses into entries.
 */
#include "sim/server/control_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "sim/server/socket_server.h"
#include "sim/server/socket_util.h"

namespace sim {
namespace {

// Upper bound on a pending command without a line feed: once more than this many bytes are
// buffered, serve drops the connection.
constexpr std::size_t kMaxLine = 4096;

std::vector<std::string> splitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Succeeds only when strtod consumed at least one character and reached the end, so "12abc" and ""
// both fail.
bool toNumber(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0';
}

// Accepts 0 to 1e9 and truncates fractions, so "2.7" gives a count of 2.
bool toCount(const std::string& text, int& out) {
  double v = 0;
  if (!toNumber(text, v) || v < 0 || v > 1e9) return false;
  out = static_cast<int>(v);
  return true;
}

// Words are "fault", the kind, a number for delay and long only, then an optional count. "fault
// delay 250 3" gives delayMs 250 and count 3, and a fifth word is refused.
std::vector<std::string> runFault(Simulator& sim, const std::vector<std::string>& w) {
  if (w.size() < 2) return {"ERR fault needs a kind"};
  std::optional<FaultKind> kind = faultFromName(w[1]);
  if (!kind) return {"ERR unknown fault " + w[1]};
  FaultSettings f;
  f.kind = *kind;
  std::size_t next = 2;
  if (*kind == FaultKind::Delay || *kind == FaultKind::LongReply) {
    double v = 0;
    if (w.size() < 3 || !toNumber(w[2], v) || v < 0 || v > 1e8) {
      return {"ERR fault " + w[1] + " needs a non-negative number"};
    }
    if (*kind == FaultKind::Delay) f.delayMs = static_cast<int>(v);
    if (*kind == FaultKind::LongReply) f.longReplyBytes = static_cast<std::size_t>(v);
    next = 3;
  }
  // Default count when none is given: drop affects one message, every other kind lasts until
  // cleared.
  f.count = *kind == FaultKind::Drop ? 1 : 0;
  if (w.size() > next && !toCount(w[next], f.count)) return {"ERR bad count " + w[next]};
  if (w.size() > next + 1) return {"ERR too many words"};
  sim.setFault(f);
  return {"OK"};
}

// Makes room for the control socket at `path`: nothing there, or a socket nobody answers on (left
// by a simulator that did not exit cleanly), which is removed. Anything else is refused: the path
// may be a typo for a file someone needs, or the channel of a simulator still running.
void removeStaleSocket(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    throw std::runtime_error("cannot use " + path +
                             " for the control socket: " + std::strerror(errno));
  }
  if (!S_ISSOCK(st.st_mode)) {
    throw std::runtime_error("refusing to replace " + path +
                             " with the control socket: it is not a socket");
  }
  // The probe is non-blocking, so a live listener with a full backlog answers EAGAIN at once
  // instead of stalling startup.
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, path.c_str(), sizeof sa.sun_path - 1);
  int result = ::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  // errno is saved before close(), which may overwrite it.
  int err = errno;
  ::close(probe);
  // Only ECONNREFUSED, a socket file with no listener, counts as stale; success or a pending
  // connect means a live owner.
  if (result == 0 || err == EAGAIN || err == EINPROGRESS) {
    throw std::runtime_error("refusing to replace " + path +
                             ": another process is listening on it");
  }
  if (err != ECONNREFUSED) {
    throw std::runtime_error("cannot tell whether " + path + " is in use: " + std::strerror(err));
  }
  // ENOENT is tolerated: the file may vanish between the probe and the unlink.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error("cannot remove the stale socket " + path + ": " +
                             std::strerror(errno));
  }
}

class ControlServer : public Server {
 public:
  ControlServer(Simulator& sim, std::string path)
      : sim_(sim),
        path_(std::move(path)),
        service_(listenAt(), [this](int fd, int wakeFd) { serve(fd, wakeFd); }) {}

  ~ControlServer() override { stop(); }

  std::string description() const override { return "control " + path_; }
  std::uint16_t port() const override { return 0; }

  void stop() override {
    // exchange makes stop() run once, since the destructor calls it again after any explicit stop.
    if (stopped_.exchange(true)) return;
    service_.stop();
    // Only the socket this server made goes: the path may have been taken over since.
    struct stat st {};
    // The device and inode recorded at bind must match, so a file bound at the path by another
    // process later is left alone.
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == device_ &&
        st.st_ino == inode_) {
      ::unlink(path_.c_str());
    }
  }

 private:
  // Binds and listens on path_ with the socket file readable and writable by its owner only.
  int listenAt() {
    // Paths as long as sun_path are refused so the strncpy below always leaves a terminating NUL.
    if (path_.empty() || path_.size() >= sizeof(sockaddr_un{}.sun_path)) {
      throw std::runtime_error("bad control socket path: " + path_);
    }
    removeStaleSocket(path_);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strncpy(sa.sun_path, path_.c_str(), sizeof sa.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      int err = errno;
      ::close(fd);
      throw std::runtime_error("cannot listen on " + path_ + ": " + std::strerror(err));
    }
    // The mode is set before listen(): until then every connection is refused, so no one gets
    // in through the umask's permissions in between.
    struct stat st {};
    // lstat follows chmod so the recorded identity is that of the socket file just bound. Any
    // failure unlinks that file before throwing.
    if (::chmod(path_.c_str(), 0600) != 0 || ::lstat(path_.c_str(), &st) != 0 ||
        ::listen(fd, 16) != 0) {
      int err = errno;
      ::close(fd);
      ::unlink(path_.c_str());
      throw std::runtime_error("cannot listen on " + path_ + ": " + std::strerror(err));
    }
    device_ = st.st_dev;
    inode_ = st.st_ino;
    return fd;
  }

  void serve(int fd, int wakeFd) {
    std::string buffer;
    char chunk[1024];
    for (;;) {
      // A half-sent command line is not kept for ever.
      int idle = buffer.empty() ? -1 : sim_.idleMessageTimeoutMs();
      // Any result but 1, meaning timeout, error or the wake descriptor firing on stop, ends the
      // connection.
      if (net::waitReadable(fd, idle, wakeFd) != 1) break;
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t eol;
      bool ok = true;
      // Every complete line in the buffer is answered in order. A failed write stops the loop and
      // then the connection.
      while (ok && (eol = buffer.find('\n')) != std::string::npos) {
        std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 1);
        std::string reply;
        for (const std::string& l : runControlCommand(sim_, line)) reply += l + "\n";
        ok = net::writeAll(fd, reply);
      }
      // Whatever remains is a partial line, and one longer than kMaxLine ends the connection.
      if (!ok || buffer.size() > kMaxLine) break;
    }
  }

  Simulator& sim_;
  std::string path_;
  dev_t device_ = 0;  // of the socket file we made
  ino_t inode_ = 0;
  std::atomic<bool> stopped_{false};
  TcpService service_;  // last: its threads use the members above
};

}  // namespace

// Each verb matches only with its exact word count, so "ping now" falls through to the
// unknown-command reply, which echoes at most 80 characters.
std::vector<std::string> runControlCommand(Simulator& sim, const std::string& line) {
  std::vector<std::string> w = splitWords(line);
  if (w.empty()) return {"ERR empty command"};
  const std::string& verb = w[0];
  if (verb == "ping" && w.size() == 1) return {"OK"};
  if (verb == "clear" && w.size() == 1) {
    sim.transcript().clear();
    return {"OK"};
  }
  if (verb == "trigger" && w.size() == 1) {
    sim.fireExternalTrigger();
    return {"OK"};
  }
  if (verb == "transcript" && w.size() == 1) {
    std::vector<std::string> out;
    for (const TranscriptEntry& e : sim.transcript().snapshot()) {
      char time[32];
      // Six decimals keep the time to the microsecond.
      std::snprintf(time, sizeof time, "%.6f", e.unixTime);
      out.push_back(std::string(time) + "\t" + std::to_string(e.connection) + "\t" + e.transport +
                    "\t" + (e.event ? "event" : "msg") + "\t" + escapeBytes(e.bytes));
    }
    out.push_back("END");
    return out;
  }
  if (verb == "fault") return runFault(sim, w);
  if (verb == "signal" && w.size() == 3) {
    double v = 0;
    if (!toNumber(w[2], v) || !sim.setSignalParameter(w[1], v)) {
      return {"ERR bad signal parameter " + w[1] + " " + w[2]};
    }
    return {"OK"};
  }
  return {"ERR unknown command: " + line.substr(0, 80)};
}

std::vector<std::string> ControlClient::command(const std::string& line) const {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::strncpy(sa.sun_path, path_.c_str(), sizeof sa.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot reach the control channel " + path_);
  }
  net::writeAll(fd, line + "\n");
  std::string buffer;
  std::vector<std::string> lines;
  // Only the exact line "transcript" is read as a multi-line reply; every other command ends at
  // its first line.
  bool multi = line == "transcript";
  char chunk[4096];
  for (;;) {
    std::size_t eol;
    bool done = false;
    while ((eol = buffer.find('\n')) != std::string::npos) {
      std::string l = buffer.substr(0, eol);
      buffer.erase(0, eol + 1);
      // In single mode the first line is the whole answer. In multi mode END ends the reply and is
      // not returned.
      if (!multi || l == "END") {
        if (!multi) lines.push_back(l);
        done = true;
        break;
      }
      lines.push_back(l);
    }
    if (done) break;
    // Each wait for more data is limited to 10 seconds; on timeout or close the lines gathered so
    // far are used.
    if (net::waitReadable(fd, 10000) != 1) break;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // A single-line reply other than OK, or no reply, becomes an exception carrying that line.
  if (!multi && (lines.empty() || lines.front() != "OK")) {
    throw std::runtime_error("control command '" + line + "' failed: " +
                             (lines.empty() ? std::string("no answer") : lines.front()));
  }
  return lines;
}

std::vector<ControlClient::Entry> ControlClient::transcript() const {
  std::vector<Entry> entries;
  for (const std::string& l : command("transcript")) {
    std::vector<std::string> f;
    std::size_t start = 0;
    // Only the first four tabs split fields; the rest of the line is the escaped bytes. The time
    // field is read but not kept, and lines with fewer than four tabs are skipped.
    for (int i = 0; i < 4; ++i) {
      std::size_t tab = l.find('\t', start);
      if (tab == std::string::npos) break;
      f.push_back(l.substr(start, tab - start));
      start = tab + 1;
    }
    if (f.size() != 4) continue;
    entries.push_back({std::stoull(f[1]), f[2], f[3] == "event", unescapeBytes(l.substr(start))});
  }
  return entries;
}

// Throws std::runtime_error from listenAt when the path is unusable or already in use.
std::unique_ptr<Server> startControlServer(Simulator& sim, const std::string& path) {
  return std::make_unique<ControlServer>(sim, path);
}

}  // namespace sim
