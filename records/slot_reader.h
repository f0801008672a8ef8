#pragma once
// Read-only access to one record file, for the dialogs and the command-line tool. Rows are
// addressed by their position in insertion order (0 is the first reading). A file written by the
// store numbers its rows 1, 2, 3, ... in that order, so a position is reached directly by its
// rowid; for a file whose rowids have gaps (rows deleted by another program) positions are
// counted instead, which is slower but gives the same rows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "records/sqlite_db.h"
#include "records/status.h"
#include "records/summary.h"

namespace records {

struct Reading {
  double value = 0;  // NaN when the row holds no value
  double time = 0;   // time of day as a day fraction
};

struct Statistics {
  std::int64_t count = 0;  // readings with a value
  std::optional<double> maximum, minimum, average;
  std::optional<double> deviation;  // sample standard deviation, from two readings on
};

class RowCursor {
 public:
  // Moves to the next row; false at the end or on an error (see status()).
  bool next();
  const Reading& row() const { return row_; }
  const Status& status() const { return status_; }

 private:
  friend class SlotReader;
  sql::Statement stmt_;
  Reading row_;
  Status status_;
  bool valuesOnly_ = false;
};

class SlotReader {
 public:
  // Opens an existing record file for reading; fails with a message naming the file when it is
  // missing, not a database, or lacks the record tables. The readings are never written; the
  // file's summary (summary.h) is built or brought up to date first when it needs to be, with
  // `progress` called during a build. A file that cannot be written to and has no current
  // summary is read by scanning its rows, as are all files when `useSummary` is false.
  Status open(const std::filesystem::path& file, const SummaryProgress& progress = {},
              bool useSummary = true);
  void close() {
    summary_.reset();
    db_.close();
  }
  // The summary in use, or nullptr when the rows are scanned.
  SlotSummary* summary() { return summary_ ? &*summary_ : nullptr; }

  // The start stamp (day number), nullopt when read_date is empty.
  Status startStamp(std::optional<double>& out);
  // Rows of table read, with or without a value.
  Status rowCount(std::int64_t& out);
  // Readings that hold a value ("count(read_value)").
  Status valueCount(std::int64_t& out);
  // Count, maximum, minimum and average of the readings with a value, in one pass.
  Status statistics(Statistics& out);
  // Rows from position first on, at most limit of them (negative: no limit). With valuesOnly the
  // cursor reads only read_value (row().time stays 0).
  Status openRows(std::int64_t first, std::int64_t limit, RowCursor& out, bool valuesOnly = false);
  // Rows whose value v satisfies low <= v <= high, in insertion order, at most cap of them.
  Status search(double high, double low, std::size_t cap, std::vector<Reading>& out);
  // The value of the reading at a position (NaN for a row without a value), when the rowids are
  // the positions.
  Status valueAt(std::int64_t position, double& out);
  // The values of `count` readings from a position on (NaN past the end).
  Status valuesAt(std::int64_t position, int count, double* out);
  // Rowids are exactly 1..rows, so position p is rowid p + 1.
  Status rowidIsPosition(bool& out);

  // The same answers by reading every row (the way without a summary).
  Status scanStatistics(Statistics& out);
  Status scanSearch(double high, double low, std::size_t cap, std::vector<Reading>& out);

 private:
  Status checkPositions();

  sql::Connection db_;
  std::optional<SlotSummary> summary_;
  std::optional<bool> rowidIsPosition_;
  sql::Statement valueQuery_, valuesQuery_;
};

}  // namespace records
