#include "sim/engine/transcript.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace sim {

std::string escapeBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (u < 0x20 || u > 0x7E) {
          out += "\\x";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string unescapeBytes(std::string_view text) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char k = text[++i];
    if (k == 'n') {
      out += '\n';
    } else if (k == 'r') {
      out += '\r';
    } else if (k == '0') {
      out += '\0';
    } else if (k == 'x' && i + 2 < text.size() + 0 && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += k;
    }
  }
  return out;
}

Transcript::~Transcript() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Transcript::openFile(const std::string& path) {
  std::lock_guard lock(mutex_);
  // Messages may carry what a client would rather keep to itself: owner only, whatever the umask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::FILE* f = ::fdopen(fd, "a");
  if (f == nullptr) {
    ::close(fd);
    return false;
  }
  if (file_ != nullptr) std::fclose(file_);
  file_ = f;
  return true;
}

void Transcript::recordMessage(std::uint64_t connection, std::string_view transport,
                               std::string_view bytes) {
  add({0, connection, std::string(transport), false, std::string(bytes)});
}

void Transcript::recordEvent(std::uint64_t connection, std::string_view transport,
                             std::string_view what) {
  add({0, connection, std::string(transport), true, std::string(what)});
}

void Transcript::add(TranscriptEntry entry) {
  entry.unixTime =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::lock_guard lock(mutex_);
  if (file_ != nullptr && !entry.event) {
    std::string line = std::to_string(entry.connection) + "\t" + escapeBytes(entry.bytes) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }
  bytes_ += sizeOf(entry);
  entries_.push_back(std::move(entry));
  trim();
}

std::size_t Transcript::sizeOf(const TranscriptEntry& entry) {
  return entry.bytes.size() + entry.transport.size() + kEntryOverhead;
}

void Transcript::trim() {
  while (!entries_.empty() && (entries_.size() > maxEntries_ || bytes_ > maxBytes_)) {
    bytes_ -= sizeOf(entries_.front());
    entries_.pop_front();
  }
}

void Transcript::setLimits(std::size_t maxEntries, std::size_t maxBytes) {
  std::lock_guard lock(mutex_);
  maxEntries_ = maxEntries;
  maxBytes_ = maxBytes;
  trim();
}

std::size_t Transcript::bytesHeld() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::vector<TranscriptEntry> Transcript::snapshot() const {
  std::lock_guard lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

void Transcript::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  bytes_ = 0;
}

}  // namespace sim
