#pragma once
// Keeping the readings of a command-line run on disk as they arrive: the journal beside the
// output, the CSV stream, and placing the finished workbook under its name.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace meterlog::cli {

// A spreadsheet date (days since 30 Dec 1899, local time) as "yyyy-mm-dd hh:mm:ss.mmm".
std::string isoTime(double date);

// One journal line: "<time>\t<reading>\t<spreadsheet date>\n"; the reading with 17 digits,
// so it reads back as the same double.
std::string journalLine(double date, double value);

// A reading read back from a journal line; false for a header or a damaged (cut) line.
struct JournalReading {
  double date = 0;
  double value = 0;
};
bool parseJournalLine(std::string_view line, JournalReading& out);

// Where a journal goes when its own folder is gone or full: $XDG_STATE_HOME/meterlog-cli,
// else ~/.local/state/meterlog-cli, else the current folder.
std::string recoveryFolder();

// An append-only file written with write(2) as each line arrives, so a killed process loses
// nothing the kernel took; fdatasync at most once a second guards against a crash of the
// system. If its name stops reaching the file (the folder was removed) or a write fails (disk
// full), the content moves to a new file in the recovery folder and goes on there.
class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Creates `path`, which must not exist (an earlier run's journal is never overwritten), and
  // writes `header`. False with `error` set when it cannot.
  bool create(const std::string& path, const std::string& header, std::string& error);
  // Appends one line. False when the line is kept nowhere (journal and recovery both failed).
  bool append(std::string_view line);
  // Called often: syncs when a second has passed since the last sync (or `now`) and moves the
  // journal when its folder is gone.
  void tick(bool now = false);
  // Syncs, closes and removes the file (the readings are safely elsewhere).
  void remove();
  // Syncs and closes, keeping the file.
  void close();

  const std::string& path() const { return path_; }
  bool broken() const { return broken_; }
  // One line about the last move or failure, once (empty when there is nothing to say).
  std::string takeNotice();
  std::int64_t lines() const { return lines_; }

 private:
  bool relocate(const std::string& why, std::string_view pending);
  void sync();

  int fd_ = -1;
  std::string path_;
  bool broken_ = false;
  std::string notice_;
  std::int64_t lines_ = 0;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point lastSync_{};
};

// A text file written line by line with write(2) (the CSV output). Created new; with `replace`
// an existing regular file or symlink is removed first (a symlink is never written through).
class StreamFile {
 public:
  StreamFile() = default;
  ~StreamFile();
  StreamFile(const StreamFile&) = delete;
  StreamFile& operator=(const StreamFile&) = delete;
  bool create(const std::string& path, bool replace, std::string& error);
  bool write(std::string_view text);  // false (and error()) once a write failed
  void close();
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

// Whether `path` may be used as an output: missing, or (with `replace`) a regular file or a
// symlink. Empty when it may, else the reason.
std::string outputRefusal(const std::string& path, bool replace);

// A temporary name in the folder of `path` for writing it before it is put in place.
std::string temporaryNameFor(const std::string& path);
// Puts the file `temporary` under `path`: with `replace` by rename (atomic, a symlink at `path`
// is replaced, not followed), otherwise only if `path` still does not exist. Empty on success,
// else the reason; `temporary` is then removed.
std::string publish(const std::string& temporary, const std::string& path, bool replace);

// The readings of a journal file; false with `error` when it cannot be read.
bool readJournal(const std::string& path, std::vector<JournalReading>& readings,
                 std::string& error);

}  // namespace meterlog::cli
