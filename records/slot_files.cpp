#include "records/slot_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "records/sqlite_db.h"
#include "records/summary.h"

namespace records {
namespace {

namespace fs = std::filesystem;

const char* const kLogSuffixes[] = {"-wal", "-shm", "-journal"};

void removeLogFiles(const fs::path& file) {
  for (const char* suffix : kLogSuffixes) {
    std::error_code ignored;
    fs::remove(fs::path(file.string() + suffix), ignored);
  }
}

}  // namespace

void syncDirectory(const fs::path& folder) {
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  int fd = ::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

fs::path recordFolderFor(const std::string& currentDirectory) {
  if (currentDirectory.find("DB") != std::string::npos) return fs::path(currentDirectory);
  return fs::path(currentDirectory) / "DB";
}

std::optional<fs::path> enterRecordFolder() {
  std::error_code ec;
  fs::path current = fs::current_path(ec);
  if (ec) return std::nullopt;
  fs::path folder = recordFolderFor(current.string());
  if (::chdir(folder.c_str()) != 0) return std::nullopt;
  return folder;
}

FolderSource currentDirectoryRule() {
  return [] { return enterRecordFolder(); };
}

FolderSource fixedFolder(fs::path folder) {
  return [folder]() -> std::optional<fs::path> {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder;
  };
}

fs::path SlotFolder::slotPath(int slot) const {
  return folder_ / ("DBfile_DB" + std::to_string(slot) + ".mdb");
}

bool SlotFolder::slotExists(int slot) const {
  std::error_code ec;
  return fs::exists(slotPath(slot), ec);
}

SlotStamp SlotFolder::slotStartStamp(int slot) const {
  SlotStamp result;
  if (!slotExists(slot)) return result;
  sql::Connection db;
  sql::Statement query;
  Status status = db.open(slotPath(slot), sql::Connection::Mode::ReadOnly);
  if (status) status = db.prepare("SELECT r_date FROM read_date ORDER BY rowid LIMIT 1", query);
  if (!status) {
    result.state = SlotState::Unreadable;
    result.error = status.message();
    return result;
  }
  int rc = query.step();
  if (rc == SQLITE_ROW) {
    result.state = SlotState::Used;
    result.stamp = query.real(0);
  } else if (rc == SQLITE_DONE) {
    result.state = SlotState::Created;
  } else {
    result.state = SlotState::Unreadable;
    result.error = query.error(rc).message();
  }
  return result;
}

Status SlotFolder::createSlot(int slot) const {
  fs::path file = slotPath(slot);
  std::string name = file.filename().string();
  // Exclusive creation: an existing file, whatever it holds, is never overwritten here.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Status::failure(name + ": " + std::strerror(errno));
  ::close(fd);
  // Log files left from an earlier file of this name belong to nothing now.
  removeLogFiles(file);

  Status status;
  {
    sql::Connection db;
    // A rollback journal until a run records into it (the session switches to a write-ahead
    // log): a file that never saw a run stays readable without creating files beside it.
    status = db.open(file, sql::Connection::Mode::ReadWrite);
    if (status) {
      status = db.exec(
          "PRAGMA synchronous=FULL;"
          "BEGIN;"
          "CREATE TABLE read (read_value /* a double; no REAL affinity, which would store -0.0 "
          "as the integer 0 */, read_time REAL);"
          "CREATE TABLE read_date (r_date REAL);");
      // The summary is kept from the first reading on, so no reader has to build it.
      if (status) status = SlotSummary::install(db);
      if (status) status = db.exec("COMMIT;");
    }
  }
  if (!status) {
    // The file is ours and half made; leaving it would show as an unreadable slot.
    std::error_code ignored;
    fs::remove(file, ignored);
    removeLogFiles(file);
    return status;
  }
  syncDirectory(folder_);
  return {};
}

void SlotFolder::deleteSlot(int slot) const {
  fs::path file = slotPath(slot);
  std::error_code ec;
  fs::remove(file, ec);
  // A log file still holds committed rows while its database is there.
  if (!ec) removeLogFiles(file);
}

}  // namespace records
