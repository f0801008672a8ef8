#include "records/browse.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "common/c_number.h"
#include "records/day_number.h"
#include "records/number_text.h"

namespace records {
namespace {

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

  explicit CsvWriter(int fd) : fd_(fd), buffer_(new char[kCapacity]) {}
  ~CsvWriter() { ::close(fd_); }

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
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::string error_;
};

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
  int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = Status::failure(output.filename().string() + ": " + std::strerror(errno));
    return CsvOutcome::CannotCreate;
  }
  CsvWriter out(fd);
  const std::string header = csvHeader(entryText) + "\r\n";
  out.text(header);
  auto finish = [&](CsvOutcome outcome) {
    out.flush();
    if (!out.error().empty()) {
      error = Status::failure(output.filename().string() + ": " + out.error());
      return CsvOutcome::WriteFailed;
    }
    return outcome;
  };

  std::error_code ec;
  if (!std::filesystem::exists(slotFile, ec)) return finish(CsvOutcome::SlotMissing);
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
