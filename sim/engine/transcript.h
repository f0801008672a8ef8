// Record of every message the simulator received, for tests and for --transcript FILE.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// C-style escaping: \n \r \0 \\ as such, \xHH for other bytes below 0x20 or above 0x7E.
std::string escapeBytes(std::string_view bytes);
// The reverse of escapeBytes (used by tests and the control channel client).
std::string unescapeBytes(std::string_view text);

struct TranscriptEntry {
  double unixTime = 0;  // seconds since the epoch, wall clock
  std::uint64_t connection = 0;
  std::string transport;  // "vxi11", "hislip", "socket"
  bool event = false;     // a link event (device clear, open, close) rather than a message
  std::string bytes;      // the message bytes, exact; for an event its name
};

class Transcript {
 public:
  Transcript() = default;
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // Appends to FILE (created if missing); every message line is flushed at once.
  bool openFile(const std::string& path);

  void recordMessage(std::uint64_t connection, std::string_view transport, std::string_view bytes);
  void recordEvent(std::uint64_t connection, std::string_view transport, std::string_view what);

  std::vector<TranscriptEntry> snapshot() const;
  void clear();

  static constexpr std::size_t kMaxEntries = 200000;

 private:
  void add(TranscriptEntry entry);
  mutable std::mutex mutex_;
  std::deque<TranscriptEntry> entries_;  // the newest kMaxEntries
  std::FILE* file_ = nullptr;
};

}  // namespace sim
