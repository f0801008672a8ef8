#include "records/sqlite_db.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <utility>

namespace records::sql {

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), file_(std::move(other.file_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    file_ = std::move(other.file_);
  }
  return *this;
}

namespace {

// A file: URI for a path, every byte outside the unreserved set and "/" percent-encoded.
std::string fileUri(const std::filesystem::path& file, const char* query) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(file).string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + query;
}

// The file's header asks for a write-ahead log, and there is no log holding rows.
bool walWithoutLog(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char header[20] = {};
  if (!in.read(header, sizeof header) || header[18] != 2 || header[19] != 2) return false;
  std::error_code ec;
  const std::uintmax_t log = std::filesystem::file_size(file.string() + "-wal", ec);
  return ec ? !std::filesystem::exists(file.string() + "-wal", ec) : log == 0;
}

}  // namespace

Status Connection::open(const std::filesystem::path& file, Mode mode) {
  close();
  file_ = file;
  int flags =
      (mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc == SQLITE_OK && mode == Mode::ReadOnly) {
    // A file in write-ahead mode needs a -shm file beside it even to be read; where none can be
    // made (read-only media, no write access to the folder) the first read fails. Such a file
    // whose log holds nothing is complete in itself and opens as immutable. With rows in the
    // log it would look complete without them, so the error stands and tells the user.
    int probe = sqlite3_exec(db_, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    const int primary = probe & 0xff;
    if ((primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) && walWithoutLog(file)) {
      sqlite3* immutable = nullptr;
      int again = sqlite3_open_v2(fileUri(file, "?immutable=1").c_str(), &immutable,
                                  flags | SQLITE_OPEN_URI, nullptr);
      if (again == SQLITE_OK) {
        sqlite3_close_v2(db_);
        db_ = immutable;
      } else {
        sqlite3_close_v2(immutable);
      }
    }
  }
  if (rc != SQLITE_OK) {
    Status status =
        db_ ? error(rc) : Status::failure(file.filename().string() + ": " + sqlite3_errstr(rc));
    close();
    return status;
  }
  sqlite3_extended_result_codes(db_, 1);
  // Another program (a script using the command-line tool) may hold the file for a moment.
  sqlite3_busy_timeout(db_, 5000);
  return {};
}

void Connection::close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

Status Connection::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status() : error(rc);
}

Status Connection::prepare(std::string_view sql, Statement& out) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    out.reset(nullptr, nullptr);
    return error(rc);
  }
  out.reset(stmt, this);
  return {};
}

std::optional<std::int64_t> Connection::queryInt(const char* sql, Status* status) {
  Statement stmt;
  Status prepared = prepare(sql, stmt);
  if (!prepared) {
    if (status) *status = prepared;
    return std::nullopt;
  }
  int rc = stmt.step();
  if (rc == SQLITE_ROW) {
    if (stmt.isNull(0)) return std::nullopt;
    return stmt.integer(0);
  }
  if (rc != SQLITE_DONE && status) *status = error(rc);
  return std::nullopt;
}

Status Connection::error(int code) const {
  std::string text =
      db_ && sqlite3_errcode(db_) == code ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  return Status::failure(file_.filename().string() + ": " + text);
}

Statement::Statement(Statement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), owner_(std::exchange(other.owner_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    reset(std::exchange(other.stmt_, nullptr), other.owner_);
    other.owner_ = nullptr;
  }
  return *this;
}

void Statement::reset(sqlite3_stmt* stmt, const Connection* owner) {
  if (stmt_) sqlite3_finalize(stmt_);
  stmt_ = stmt;
  owner_ = owner;
}

double Statement::real(int column) const {
  double value = sqlite3_column_double(stmt_, column);
  // NULL reads as 0.0; only then is the type worth asking for.
  if (value == 0.0 && sqlite3_column_type(stmt_, column) == SQLITE_NULL) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return value;
}

}  // namespace records::sql
