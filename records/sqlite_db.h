#pragma once
// A thin owner of SQLite connections and prepared statements. Errors are reported as Status
// values carrying SQLite's own message, prefixed with the file name.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "records/status.h"

namespace records::sql {

class Statement;

class Connection {
 public:
  enum class Mode { ReadOnly, ReadWrite };

  Connection() = default;
  ~Connection() { close(); }
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens an existing file; never creates one.
  Status open(const std::filesystem::path& file, Mode mode);
  void close();
  bool isOpen() const { return db_ != nullptr; }

  // Runs statements that return no rows.
  Status exec(const char* sql);
  Status prepare(std::string_view sql, Statement& out);
  // The first column of the first row of a query, or nullopt for no row or NULL.
  std::optional<std::int64_t> queryInt(const char* sql, Status* status = nullptr);

  // The last error in user terms: "<file name>: <SQLite message>".
  Status error(int code) const;
  sqlite3* handle() const { return db_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  sqlite3* db_ = nullptr;
  std::filesystem::path file_;
};

class Statement {
 public:
  Statement() = default;
  ~Statement() { reset(nullptr, nullptr); }
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
  void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return sqlite3_step(stmt_); }
  void rewind() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // A REAL column; NULL reads as NaN (SQLite keeps a NaN as NULL).
  double real(int column) const;
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  bool isPrepared() const { return stmt_ != nullptr; }
  sqlite3_stmt* handle() const { return stmt_; }
  Status error(int code) const { return owner_->error(code); }

 private:
  friend class Connection;
  void reset(sqlite3_stmt* stmt, const Connection* owner);

  sqlite3_stmt* stmt_ = nullptr;
  const Connection* owner_ = nullptr;
};

}  // namespace records::sql
