/*
 * Keeps a run's readings on disk as they arrive and puts finished output files in place. Journal
 * writes each line straight to an append-only descriptor and syncs at most once a second through
 * tick. When a write fails or the file's name is unlinked, it copies everything it holds, plus the
 * pending line, into a new file under recoveryFolder and carries on there. StreamFile writes the
 * CSV and keeps its first error. Outputs are checked with outputRefusal, written under
 * temporaryNameFor and moved into place with publish, while readJournal and parseJournalLine read
 * back what journalLine wrote.
 */
#include "meterlog/cli/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace meterlog::cli {

namespace {

// Civil date of a count of days since 1970-01-01.
void civilFromDays(std::int64_t z, int& y, unsigned& m, unsigned& d) {
  // Months are counted from March (mp 0 is month 3), so January and February belong to the next
  // year, which the (m <= 2) term adds back. Trace for z = 0: era 4, doe 135080, yoe 369, doy 306,
  // mp 10, giving d 1, m 1, y 1970.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// Loops until every byte is taken, since write may take only part of the text; EINTR retries, and
// a zero-byte write becomes EIO so a caller's strerror still names a cause.
bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads errno when called, so it must run before any other call can change it.
std::string errnoText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace

std::string isoTime(double date) {
  // Rounds to whole milliseconds first, then floors to a day: ms -1 gives day -1 with rest
  // 86399999, shown as 23:59:59.999. Trace: date 25569.5 gives days 25569 and rest 43200000, so
  // civilFromDays(0) and 12:00:00.000.
  auto ms = static_cast<std::int64_t>(std::llround(date * 86400000.0));
  std::int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  std::int64_t rest = ms - days * 86400000;
  int y = 0;
  unsigned m = 0, d = 0;
  // Shifts the spreadsheet day count to the 1970-based count civilFromDays takes.
  civilFromDays(days - 25569, y, m, d);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d.%03d", y, m, d,
                static_cast<int>(rest / 3600000), static_cast<int>(rest / 60000 % 60),
                static_cast<int>(rest / 1000 % 60), static_cast<int>(rest % 1000));
  return text;
}

std::string journalLine(double date, double value) {
  char text[96];
  // The value comes before the date, which is printed in fixed notation with 10 decimals;
  // parseJournalLine depends on this tab order.
  std::snprintf(text, sizeof text, "\t%.17g\t%.10f\n", value, date);
  return isoTime(date) + text;
}

bool parseJournalLine(std::string_view line, JournalReading& out) {
  // A line without its final line feed was cut mid-write and is rejected, as is any line starting
  // with '#'.
  if (line.empty() || line.front() == '#' || line.back() != '\n') return false;
  std::string text(line);
  auto first = text.find('\t');
  auto second = first == std::string::npos ? first : text.find('\t', first + 1);
  if (second == std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text.c_str() + first + 1, &end);
  // The value must end exactly at the second tab and must not overflow.
  if (end != text.c_str() + second || errno == ERANGE) return false;
  double date = std::strtod(text.c_str() + second + 1, &end);
  // The date must be non-empty and followed directly by the line feed.
  if (*end != '\n' || end == text.c_str() + second + 1) return false;
  out = {date, value};
  return true;
}

std::string recoveryFolder() {
  std::error_code ec;
  std::string folder;
  if (const char* v = std::getenv("XDG_STATE_HOME"); v && *v)
    folder = std::string(v) + "/meterlog-cli";
  else if (const char* home = std::getenv("HOME"); home && *home)
    folder = std::string(home) + "/.local/state/meterlog-cli";
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, ec);
    // A folder that exists but cannot be written falls through to the current folder.
    if (std::filesystem::is_directory(folder, ec) && access(folder.c_str(), W_OK) == 0)
      return folder;
  }
  return std::filesystem::current_path(ec).string();
}

// ---- Journal ----

Journal::~Journal() {
  close();
}

bool Journal::create(const std::string& path, const std::string& header, std::string& error) {
  // Read as well: a move copies what the file holds.
  int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno == EEXIST ? path +
                                  " exists (a journal of an earlier run? rebuild it with "
                                  "--recover, or remove it)"
                            : errnoText("cannot write " + path);
    return false;
  }
  fd_ = fd;
  path_ = path;
  // A journal whose header did not reach the disk is closed and unlinked, so it cannot block the
  // next run as if an earlier run had left it.
  if (!writeAll(fd_, header) || fdatasync(fd_) != 0) {
    error = errnoText("cannot write " + path);
    ::close(fd_);
    fd_ = -1;
    ::unlink(path.c_str());
    return false;
  }
  lastSync_ = std::chrono::steady_clock::now();
  return true;
}

bool Journal::append(std::string_view line) {
  if (fd_ < 0) return false;
  if (!writeAll(fd_, line)) {
    // Disk full, file too large, I/O error: keep the readings elsewhere.
    if (!relocate(errnoText("cannot write " + path_), line)) return false;
  }
  ++lines_;
  dirty_ = true;
  tick();
  return true;
}

void Journal::sync() {
  if (fd_ >= 0 && dirty_) {
    fdatasync(fd_);
    dirty_ = false;
  }
  lastSync_ = std::chrono::steady_clock::now();
}

void Journal::tick(bool now) {
  if (fd_ < 0) return;
  // Unless forced, this syncs at most once per second of steady time.
  if (!now && std::chrono::steady_clock::now() - lastSync_ < std::chrono::seconds(1)) return;
  sync();
  struct stat st {};
  // A link count of zero means the name was unlinked while the descriptor still works; the content
  // then moves with no pending line.
  if (fstat(fd_, &st) == 0 && st.st_nlink == 0)
    relocate(path_ + " was removed (its folder is gone?)", {});
}

bool Journal::relocate(const std::string& why, std::string_view pending) {
  const std::string folder = recoveryFolder();
  const std::string name = std::filesystem::path(path_).filename().string();
  std::string target;
  int fd = -1;
  // Tries the plain name, then name.1 up to name.99; only EEXIST moves on to the next suffix, and
  // any other error ends the search.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    target = folder + "/" + name + (attempt ? "." + std::to_string(attempt) : std::string());
    fd =
        ::open(target.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  bool ok = fd >= 0;
  // The old file is still open (even when unlinked): copy what it holds.
  char buffer[65536];
  // pread reads from offset 0 whatever O_APPEND says and leaves the old descriptor's position
  // alone.
  off_t at = 0;
  while (ok) {
    ssize_t n = pread(fd_, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = writeAll(fd, std::string_view(buffer, static_cast<std::size_t>(n)));
    at += n;
  }
  // A line the old file took only in part is cut; the copy gets it whole on a line of its own.
  if (ok && !pending.empty()) {
    // If the last copied byte is not a line feed, one is written first so the pending line starts
    // a line of its own.
    if (at > 0 && pread(fd_, buffer, 1, at - 1) == 1 && buffer[0] != '\n') ok = writeAll(fd, "\n");
    if (ok) ok = writeAll(fd, pending);
  }
  if (ok) ok = fdatasync(fd) == 0;
  // On failure the partial copy is removed and fd_ stays on the old file, so a later failing
  // append tries the move again.
  if (!ok) {
    std::string cause = std::strerror(errno);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(target.c_str());
    }
    // Only the first failure in a row sets the notice, so repeated failures report once until a
    // move succeeds.
    if (!broken_) notice_ = why + "; no copy could be made in " + folder + " (" + cause + ")";
    broken_ = true;
    return false;
  }
  ::close(fd_);
  // From here appends go to the copy, and path_ names it, so remove() and later messages refer to
  // the new file.
  fd_ = fd;
  notice_ = why + "; the readings are now kept in " + target;
  path_ = target;
  broken_ = false;
  dirty_ = false;
  lastSync_ = std::chrono::steady_clock::now();
  return true;
}

void Journal::close() {
  if (fd_ < 0) return;
  sync();
  ::close(fd_);
  fd_ = -1;
}

void Journal::remove() {
  close();
  if (!path_.empty()) ::unlink(path_.c_str());
}

// Swapping hands the text out and leaves the notice empty, so each notice is read once.
std::string Journal::takeNotice() {
  std::string n;
  n.swap(notice_);
  return n;
}

// ---- StreamFile ----

StreamFile::~StreamFile() {
  close();
}

bool StreamFile::create(const std::string& path, bool replace, std::string& error) {
  if (std::string refusal = outputRefusal(path, replace); !refusal.empty()) {
    error = refusal;
    return false;
  }
  // Unlinking first means a symlink at path is removed, not followed; O_EXCL then fails if
  // something reappears in between.
  if (replace) ::unlink(path.c_str());
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = errnoText("cannot create " + path);
    return false;
  }
  return true;
}

bool StreamFile::write(std::string_view text) {
  // Once an error is recorded every later write is refused, so the file stops at the first
  // failure.
  if (fd_ < 0 || failed()) return false;
  if (writeAll(fd_, text)) return true;
  error_ = std::strerror(errno);
  return false;
}

void StreamFile::close() {
  if (fd_ < 0) return;
  // EINVAL, which fsync returns for files that cannot be synced, is not recorded, and an earlier
  // error is kept.
  if (fsync(fd_) != 0 && !failed() && errno != EINVAL) error_ = std::strerror(errno);
  ::close(fd_);
  fd_ = -1;
}

// ---- Outputs ----

std::string outputRefusal(const std::string& path, bool replace) {
  struct stat st {};
  // lstat looks at a symlink itself; a path it cannot examine is allowed.
  if (lstat(path.c_str(), &st) != 0) return {};
  if (!replace)
    return path + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " exists") +
           " (--force replaces it)";
  // Directories, devices and other non-regular entries are refused even with replace.
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    return path + " exists and is not a regular file";
  return {};
}

std::string temporaryNameFor(const std::string& path) {
  std::filesystem::path p(path);
  // A hidden name in the same folder keeps the final rename on one file system, and the pid sets
  // processes apart: out/run.xlsx becomes out/.run.xlsx.part-<pid>.
  std::string name = "." + p.filename().string() + ".part-" + std::to_string(getpid());
  return (p.parent_path() / name).string();
}

std::string publish(const std::string& temporary, const std::string& path, bool replace) {
  bool linked = false;  // the temporary name still reaches the file
  int result = 0;
  if (replace) {
    result = std::rename(temporary.c_str(), path.c_str());
  } else {
    // link fails with EEXIST when path exists, so the file appears only under a new name; the
    // temporary name then remains as a second name and is unlinked below.
    result = ::link(temporary.c_str(), path.c_str());
    linked = result == 0;
    if (result != 0 && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)) {
      // A file system without hard links (a FAT stick): rename without replacing, or, where
      // even that is missing, rename after a last look.
      result = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
      // EINVAL means renameat2 lacks RENAME_NOREPLACE here, so lstat checks for path once before a
      // plain rename.
      if (result != 0 && errno == EINVAL) {
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
          errno = EEXIST;
        } else {
          result = std::rename(temporary.c_str(), path.c_str());
        }
      }
    }
  }
  // errno is saved before unlink or open can change it.
  const int cause = errno;
  std::string why = result == 0 ? std::string() : std::strerror(cause);
  if (result != 0 && cause == EEXIST) why = path + " appeared meanwhile (--force replaces it)";
  // The temporary name is dropped on failure, and after a successful link, where it is a second
  // name for the file.
  if (result != 0 || linked) ::unlink(temporary.c_str());
  if (result == 0) {
    // The new directory entry reaches the disk with the folder.
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      ::close(dir);
    }
  }
  return why;
}

bool readJournal(const std::string& path, std::vector<JournalReading>& readings,
                 std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = errnoText("cannot read " + path);
    return false;
  }
  std::string line;
  bool sawHeader = false;
  while (std::getline(in, line)) {
    // getline strips the line feed; it is put back on every line except one ended by end of file,
    // so a cut final line fails parseJournalLine.
    if (!in.eof()) line += '\n';  // a last line without its line feed was cut: dropped
    // The header may sit on any line; without it the file is refused even if readings parsed.
    if (line.rfind("# meterlog-cli journal", 0) == 0) sawHeader = true;
    JournalReading r;
    if (parseJournalLine(line, r)) readings.push_back(r);
  }
  if (!sawHeader) {
    error = path + " is not a meterlog-cli journal";
    return false;
  }
  return true;
}

}  // namespace meterlog::cli
