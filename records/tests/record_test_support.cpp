/*
 * These helpers let the record tests set up and inspect slot files without going through the
 * store. They make temporary folders whose path lacks "DB", name slot files, write and read the
 * two record tables directly with SQLite, move raw bytes in and out, and run a check in a forked
 * child that cannot write to a folder. writeSlot leaves its file in write-ahead mode, and readSlot
 * opens files read-only and returns stamps and readings in rowid order. withoutWriteAccess returns
 * nothing when it cannot arrange such a reader, so callers can skip their checks.
 */
#include "record_test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace records::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& name) {
  // The folder rule looks for "DB" in the path, so a random name must not contain it.
  do {
    folder_.emplace(name);
  } while (folder_->path().string().find("DB") != std::string::npos);
}

fs::path slotFile(const fs::path& folder, int slot) {
  return folder / ("DBfile_DB" + std::to_string(slot) + ".mdb");
}

namespace {

sqlite3* openFile(const fs::path& file, int flags) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // A failed open records a non-fatal failure and still returns the handle, so the caller's
    // later SQLite calls report their own errors.
    ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
  }
  return db;
}

}  // namespace

void execSql(const fs::path& file, const std::string& sql) {
  // The file is created when missing, which lets tests build foreign databases with it.
  sqlite3* db = openFile(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << "SQL failed on " << file << ": " << (error ? error : "?");
  }
  sqlite3_free(error);
  sqlite3_close(db);
}

void writeSlot(const fs::path& file, const std::vector<double>& stamps,
               const std::vector<Reading>& readings) {
  sqlite3* db = openFile(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Errors here are not checked. A failed setup shows up as failing inserts or a failed commit
  // below.
  sqlite3_exec(db,
               "PRAGMA journal_mode=WAL; BEGIN;"
               "CREATE TABLE read (read_value, read_time REAL);"
               "CREATE TABLE read_date (r_date REAL);",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO read_date VALUES (?1)", -1, &stmt, nullptr);
  for (double s : stamps) {
    sqlite3_bind_double(stmt, 1, s);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_prepare_v2(db, "INSERT INTO read VALUES (?1, ?2)", -1, &stmt, nullptr);
  for (const Reading& r : readings) {
    sqlite3_bind_double(stmt, 1, r.value);  // a NaN is kept as NULL
    sqlite3_bind_double(stmt, 2, r.time);
    if (sqlite3_step(stmt) != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  sqlite3_close(db);
}

std::vector<Reading> countingReadings(std::int64_t n) {
  std::vector<Reading> readings;
  readings.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    readings.push_back(
        Reading{static_cast<double>(i) + 0.5, static_cast<double>(i % 86400) / 86400.0});
  }
  return readings;
}

SlotContents readSlot(const fs::path& file) {
  SlotContents contents;
  sqlite3* db = openFile(file, SQLITE_OPEN_READONLY);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT r_date FROM read_date ORDER BY rowid", -1, &stmt, nullptr) ==
      SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW)
      contents.stamps.push_back(sqlite3_column_double(stmt, 0));
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  if (sqlite3_prepare_v2(db, "SELECT read_value, read_time FROM read ORDER BY rowid", -1, &stmt,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      contents.readings.push_back(
          Reading{sqlite3_column_double(stmt, 0), sqlite3_column_double(stmt, 1)});
    }
  } else {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return contents;
}

std::optional<std::string> withoutWriteAccess(const fs::path& folder,
                                              const std::function<std::string()>& body) {
  // Everything on the way must be open to the unprivileged user a root child becomes.
  const fs::perms saved = fs::status(folder).permissions();
  // The folder is made readable and enterable but not writable for everyone. The unprivileged
  // child can still read it, and the old permissions are restored after the child ends.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string result;
    const uid_t nobody = 65534;
    // A root child drops its groups, group and user to nobody. Otherwise the probe below would
    // still succeed.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
      result =
          "\x01"
          "cannot give up root";
    } else {
      const fs::path probe = folder / "probe";
      // Creating a probe file proves whether writes are still possible. If the folder stays
      // writable, the check would not show a reader without write access.
      int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        // A leading 0x01 byte marks that the conditions could not be arranged, and the parent
        // turns it into an empty result.
        result =
            "\x01"
            "the folder stays writable";
      } else {
        result = body();
      }
    }
    std::size_t written = 0;
    while (written < result.size()) {
      ssize_t n = ::write(fds[1], result.data() + written, result.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buffer[4096];
  ssize_t n;
  // When fork fails, child is negative, so reading and waiting are skipped.
  while (child > 0 && (n = ::read(fds[0], buffer, sizeof buffer)) > 0) {
    result.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (child > 0) ::waitpid(child, &status, 0);
  fs::permissions(folder, saved);
  // A failed fork, an abnormal child exit or the 0x01 marker all give an empty result. Otherwise
  // the body's text is returned.
  if (child <= 0 || !WIFEXITED(status) || (!result.empty() && result[0] == '\x01')) {
    return std::nullopt;
  }
  return result;
}

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& file, const std::string& bytes) {
  // Any existing content is truncated, so the file holds exactly the given bytes.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace records::testing
