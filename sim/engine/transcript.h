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

  // Appends to FILE (created if missing, readable and writable by the owner only); every message
  // line is flushed at once.
  bool openFile(const std::string& path);

  void recordMessage(std::uint64_t connection, std::string_view transport, std::string_view bytes);
  void recordEvent(std::uint64_t connection, std::string_view transport, std::string_view what);

  std::vector<TranscriptEntry> snapshot() const;
  void clear();

  // The transcript keeps the newest entries within both limits, dropping the oldest whole
  // entries first, so that what it keeps stays exact. Bytes count an entry's message bytes,
  // transport name and a fixed overhead.
  static constexpr std::size_t kMaxEntries = 200000;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
  static constexpr std::size_t kEntryOverhead = 64;
  void setLimits(std::size_t maxEntries, std::size_t maxBytes);
  std::size_t bytesHeld() const;

 private:
  void add(TranscriptEntry entry);
  static std::size_t sizeOf(const TranscriptEntry& entry);
  void trim();  // with mutex_ held

  mutable std::mutex mutex_;
  std::deque<TranscriptEntry> entries_;
  std::size_t bytes_ = 0;  // sizeOf() summed over entries_
  std::size_t maxEntries_ = kMaxEntries;
  std::size_t maxBytes_ = kMaxBytes;
  std::FILE* file_ = nullptr;
};

}  // namespace sim
