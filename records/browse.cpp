#include "records/browse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "common/c_number.h"
#include "records/day_number.h"
#include "records/number_text.h"

namespace records {
namespace {

namespace fs = std::filesystem;

template <typename Format>
std::vector<SlotEntry> usedEntries(const SlotFolder& folder, std::vector<std::string>* problems,
                                   Format format) {
  std::vector<SlotEntry> entries;
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    SlotStamp stamp = folder.slotStartStamp(slot);
    if (stamp.state == SlotState::Used)
      entries.push_back(SlotEntry{slot, format(slot, stamp.stamp)});
    if (stamp.state == SlotState::Unreadable && problems) problems->push_back(stamp.error);
  }
  return entries;
}

std::string cut(std::string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

// Buffered writes to a file descriptor; remembers the first failure.
class CsvWriter {
 public:
  static constexpr std::size_t kCapacity = 1 << 20;
  static constexpr std::size_t kLineRoom = kFixedTextCapacity + 32;

  // `sync`: finish() puts the data on the disk (not for pipes and devices).
  CsvWriter(int fd, bool sync) : fd_(fd), sync_(sync), buffer_(new char[kCapacity]) {}
  ~CsvWriter() {
    if (fd_ >= 0) ::close(fd_);
  }

  void text(std::string_view s) {
    if (used_ + s.size() > kCapacity) flush();
    if (s.size() > kCapacity) return write(s.data(), s.size());
    std::memcpy(buffer_.get() + used_, s.data(), s.size());
    used_ += s.size();
  }
  void line(const Reading& reading) {
    if (kCapacity - used_ < kLineRoom) flush();
    char* p = buffer_.get() + used_;
    *p++ = '"';
    p = writeSpacedTime(p, reading.time);
    *p++ = '"';
    *p++ = ',';
    p = writeFixed(p, reading.value, 30);
    *p++ = '\r';
    *p++ = '\n';
    used_ = static_cast<std::size_t>(p - buffer_.get());
  }
  void flush() {
    write(buffer_.get(), used_);
    used_ = 0;
  }
  // Back to the first `length` bytes of the file.
  void truncate(off_t length) {
    flush();
    if (!error_.empty()) return;
    if (::ftruncate(fd_, length) != 0 || ::lseek(fd_, length, SEEK_SET) < 0) {
      error_ = std::strerror(errno);
    }
  }
  // Everything on the disk and the file closed: only then may it take the place of another.
  void finish() {
    flush();
    if (sync_ && error_.empty() && ::fsync(fd_) != 0) error_ = std::strerror(errno);
    if (::close(fd_) != 0 && error_.empty()) error_ = std::strerror(errno);
    fd_ = -1;
  }
  const std::string& error() const { return error_; }

 private:
  void write(const char* data, std::size_t size) {
    while (size > 0 && error_.empty()) {
      ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = n < 0 ? std::strerror(errno) : "nothing written";
        break;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  int fd_;
  bool sync_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::string error_;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The record file (a slot file or one of its logs, of any slot of the folder) that `output` is,
// by any name: the same file, or the same place once links and "." and ".." are resolved.
std::optional<fs::path> recordFileAt(const fs::path& output, const fs::path& folder) {
  struct stat target {};
  const bool exists = ::stat(output.c_str(), &target) == 0;
  std::error_code ec;
  const fs::path place = fs::weakly_canonical(output, ec);
  const SlotFolder slots(folder);
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const fs::path file = slots.slotPath(slot).string() + suffix;
      struct stat other {};
      if (exists && ::stat(file.c_str(), &other) == 0 && sameFile(target, other)) return file;
      std::error_code ec2;
      if (!ec && fs::weakly_canonical(file, ec2) == place && !ec2) return file;
    }
  }
  return std::nullopt;
}

// A new, empty file beside `target` under a name nobody else uses, created with the permissions
// of `target` when that exists (else the usual ones), or -1 with errno set.
int createBeside(const fs::path& target, const struct stat* existing, fs::path& temporary) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = "." + target.filename().string() + "." + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target.parent_path() / (stem + "." + std::to_string(counter++) + ".tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      if (existing) ::fchmod(fd, existing->st_mode & 07777);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

std::string settingModeEntry(int slot, const SlotStamp& stamp) {
  std::string text = "Database " + std::to_string(slot);
  if (stamp.state == SlotState::Used) text += " ( " + stampText(stamp.stamp) + " )";
  return text;
}

std::string viewRecordEntry(int slot, double stamp) {
  return "Database " + std::to_string(slot) + "            ( " + stampText(stamp) + " )";
}

std::string chartRecordEntry(int slot, double stamp) {
  return "Database " + std::to_string(slot) + "    ( " + stampText(stamp) + " )";
}

int slotOfEntry(std::string_view entry) {
  if (entry.size() <= 9) return 0;
  return common::atoi(entry.substr(9, 2));
}

std::vector<SlotEntry> viewRecordEntries(const SlotFolder& folder,
                                         std::vector<std::string>* problems) {
  return usedEntries(folder, problems, viewRecordEntry);
}

std::vector<SlotEntry> chartRecordEntries(const SlotFolder& folder,
                                          std::vector<std::string>* problems) {
  return usedEntries(folder, problems, chartRecordEntry);
}

StatisticTexts statisticTexts(const Statistics& statistics) {
  StatisticTexts texts;
  texts.count = std::to_string(statistics.count);
  texts.maximum = statistics.maximum ? statisticText(*statistics.maximum) : "";
  texts.minimum = statistics.minimum ? statisticText(*statistics.minimum) : "";
  texts.average = statistics.average ? statisticText(*statistics.average) : "";
  return texts;
}

std::vector<std::string> rangeEntries(std::int64_t count) {
  std::vector<std::string> entries;
  const std::int64_t full = count / kPageRows;
  for (std::int64_t k = 0; k < full; ++k) {
    entries.push_back(" " + std::to_string(kPageRows * k + 1) + " - " +
                      std::to_string(kPageRows * k + kPageRows) + " ");
  }
  entries.push_back(" " + std::to_string(kPageRows * full + 1) + " - " + std::to_string(count) +
                    " ");
  return entries;
}

GridRow browseRow(int i, const Reading& reading) {
  return GridRow{std::to_string(i), cut(fixedText(reading.value, 30), 23), timeText(reading.time)};
}

GridRow searchRow(int i, const Reading& reading) {
  return GridRow{std::to_string(i), cut(fixedText(reading.value, 30), 22),
                 spacedTimeText(reading.time)};
}

Status pageRows(SlotReader& reader, int rangeIndex, std::vector<GridRow>& out) {
  out.clear();
  RowCursor cursor;
  Status status = reader.openRows(std::int64_t{rangeIndex} * kPageRows, kPageRows, cursor);
  if (!status) return status;
  while (cursor.next()) {
    out.push_back(browseRow(static_cast<int>(out.size()) + 1, cursor.row()));
  }
  return cursor.status();
}

SearchOutcome checkSearchLimits(std::string_view highText, std::string_view lowText, double& high,
                                double& low) {
  if (highText.empty() || lowText.empty()) return SearchOutcome::EmptyLimit;
  high = common::atof(highText);
  low = common::atof(lowText);
  if (high < low) return SearchOutcome::BadRange;
  return SearchOutcome::Found;
}

Status searchRows(SlotReader& reader, double high, double low, std::vector<GridRow>& out,
                  SearchOutcome& outcome) {
  out.clear();
  std::vector<Reading> matches;
  Status status = reader.search(roundedReading(high), roundedReading(low), kPageRows, matches);
  if (!status) return status;
  out.reserve(matches.size());
  for (const Reading& r : matches) out.push_back(searchRow(static_cast<int>(out.size()) + 1, r));
  outcome = matches.size() >= static_cast<std::size_t>(kPageRows) ? SearchOutcome::Capped
                                                                  : SearchOutcome::Found;
  return {};
}

std::filesystem::path csvFileFor(const std::filesystem::path& chosen) {
  std::string name = chosen.string();
  std::string tail = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".csv" ? chosen : std::filesystem::path(name + ".csv");
}

std::string csvHeader(std::string_view entryText) {
  std::size_t open = entryText.find('(');
  std::string_view stamp =
      open == std::string_view::npos ? std::string_view() : entryText.substr(open);
  return "Time,Value, ,DateTime : " + std::string(stamp);
}

CsvOutcome exportCsv(const std::filesystem::path& slotFile, std::string_view entryText,
                     const std::filesystem::path& output, Status& error) {
  error = Status();
  auto failure = [&](const std::string& why) {
    error = Status::failure(output.filename().string() + ": " + why);
  };
  if (!slotFile.empty()) {
    const fs::path folder = slotFile.has_parent_path() ? slotFile.parent_path() : fs::path(".");
    if (std::optional<fs::path> record = recordFileAt(output, folder)) {
      failure("is a record file (" + record->filename().string() + "); choose another file");
      return CsvOutcome::RecordFile;
    }
  }
  // A regular file is written as a new file beside it that replaces it only once it is complete,
  // so a failed export leaves an earlier file as it was. A symbolic link is followed: the file it
  // names is replaced, the link stays. Anything else (a pipe, a terminal, /dev/null) is written
  // into directly; putting a file in its place would be wrong.
  std::error_code ec;
  fs::path target = fs::weakly_canonical(output, ec);
  if (ec || target.filename().empty()) target = output;
  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  const bool direct = exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode);
  if (exists && S_ISDIR(existing.st_mode)) {
    failure(std::strerror(EISDIR));
    return CsvOutcome::CannotCreate;
  }
  // A file the user may not write to stays refused, as writing into it would be.
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    failure(std::strerror(errno));
    return CsvOutcome::CannotCreate;
  }
  fs::path temporary;
  int fd = direct ? ::open(target.c_str(), O_WRONLY | O_CLOEXEC)
                  : createBeside(target, exists ? &existing : nullptr, temporary);
  if (fd < 0) {
    failure(std::strerror(errno));
    return CsvOutcome::CannotCreate;
  }
  CsvWriter out(fd, !direct);
  const std::string header = csvHeader(entryText) + "\r\n";
  out.text(header);
  auto finish = [&](CsvOutcome outcome) {
    out.finish();
    if (direct) {
      if (out.error().empty() || outcome == CsvOutcome::Unreadable) return outcome;
      failure(out.error());
      return CsvOutcome::WriteFailed;
    }
    if (outcome == CsvOutcome::Unreadable) {
      ::unlink(temporary.c_str());
      return outcome;
    }
    if (out.error().empty() && ::rename(temporary.c_str(), target.c_str()) != 0) {
      failure(std::strerror(errno));
    } else if (!out.error().empty()) {
      failure(out.error());
    } else {
      syncDirectory(target.parent_path());
      return outcome;
    }
    ::unlink(temporary.c_str());
    return CsvOutcome::WriteFailed;
  };

  if (!fs::exists(slotFile, ec)) return finish(CsvOutcome::SlotMissing);
  SlotReader reader;
  error = reader.open(slotFile);
  if (!error) return finish(CsvOutcome::Unreadable);

  // At most count(read_value) lines. That count equals the number of rows unless rows without a
  // value exist, which the one pass below notices; only then are the lines written again, cut at
  // that count. Counting first would cost a second pass over every export.
  std::int64_t rows = 0, empty = 0;
  RowCursor cursor;
  error = reader.openRows(0, -1, cursor);
  while (error && cursor.next()) {
    out.line(cursor.row());
    ++rows;
    if (std::isnan(cursor.row().value)) ++empty;
  }
  if (error) error = cursor.status();
  if (error && empty > 0) {
    out.truncate(static_cast<off_t>(header.size()));
    error = reader.openRows(0, rows - empty, cursor);
    while (error && cursor.next()) out.line(cursor.row());
    if (error) error = cursor.status();
  }
  if (!error) return finish(CsvOutcome::Unreadable);
  return finish(rows == 0 ? CsvOutcome::NoData : CsvOutcome::Completed);
}

}  // namespace records
