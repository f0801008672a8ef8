#pragma once
// A summary of the readings kept in the slot file beside them, so that statistics, charts,
// searches and paging need not read every reading.
//
// For blocks of rowids at a few levels (by default 2^10, 2^15 and 2^20 rowids; block b of shift s
// holds rowids (b << s) + 1 .. (b + 1) << s) the file holds one row per block in table
// summary_blocks (level = s): rows, values (rows with a value), nulls, min and max with the rowid
// of their first occurrence, the first and the last reading with their rowids, a compensated sum
// (sum, comp) and Welford's mean and m2. The rows are keyed so that the blocks an append changes
// are the table's last rows, on one page. summary_meta records the version and the layout;
// summary_dirty lists blocks of the finest level that another writer changed.
//
// Triggers on table read keep all of it current in the transaction of every insert, whoever
// writes (our store, an older version of it, the sqlite3 shell): appends are summed in; updates,
// deletes and inserts that replace a row only mark their blocks dirty, and the next reader
// recomputes those blocks before it answers. The triggers use plain SQL only, so every SQLite
// program can still write the file; the tables read and read_date stay exactly as they were.
//
// A file without a summary (written before it existed, or by another program), or one whose
// triggers were dropped or whose last rowid no longer matches, gets a new one built in one pass.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/sqlite_db.h"
#include "records/status.h"

namespace records {

// How far a one-pass build has come, 0 to 1. Called now and then from the building thread.
using SummaryProgress = std::function<void(double)>;

// The layout of a summary: the block shifts, finest first.
struct SummaryLayout {
  std::vector<int> shifts{10, 15, 20};
  std::string text() const;  // "10,15,20"
  static std::optional<SummaryLayout> parse(const std::string& text);
};

// One block's aggregates. Values are read as SQLite converts them to doubles; a row without a
// value (NULL) counts in rows and nulls only.
struct BlockSummary {
  std::int64_t block = 0;
  std::int64_t rows = 0, values = 0, nulls = 0;
  double minimum = 0, maximum = 0;
  std::int64_t minimumAt = 0, maximumAt = 0;  // rowid of the first occurrence
  double first = 0, last = 0;                 // NaN for a row without a value
  std::int64_t firstAt = 0, lastAt = 0;
  double sum = 0, compensation = 0;  // Neumaier's compensated sum, started at the first value
  double mean = 0, m2 = 0;           // Welford

  // One reading in rowid order (what the triggers compute for an append).
  void add(std::int64_t rowid, double value, bool isNull);
  // A later block (by rowid) merged in.
  void merge(const BlockSummary& later);
  // The sum as far as doubles hold it; not finite when the summary cannot answer (overflow).
  bool finiteSums() const;
};

struct SummaryMeta {
  SummaryLayout layout;
  std::int64_t rows = 0;
  std::int64_t minimumRowid = 0, maximumRowid = 0;
};

// The summary of one open slot file.
class SlotSummary {
 public:
  // Creates the empty summary and its triggers in a new slot file (inside the caller's
  // transaction).
  static Status install(sql::Connection& db, const SummaryLayout& layout = SummaryLayout());

  // Makes sure the file's summary is complete and current: builds it when missing or out of date,
  // recomputes dirty blocks. Opens the file for writing only when something must be written.
  // Fails when the file cannot be written and has no usable summary.
  static Status ensure(const std::filesystem::path& file, const SummaryProgress& progress = {},
                       const SummaryLayout& layout = SummaryLayout());

  // Reads the meta row through a (read-only) connection; false when the summary is missing,
  // out of date or has dirty blocks (ensure() then has work to do).
  bool load(sql::Connection& db);

  const SummaryMeta& meta() const { return meta_; }
  // Rowids are exactly 1..rows.
  bool rowidIsPosition() const {
    return meta_.rows == 0 || (meta_.minimumRowid == 1 && meta_.maximumRowid == meta_.rows);
  }

  // Blocks of level `level` (index into the layout) with first <= block <= last, in order.
  // `filter` adds "min <= high AND max >= low" when given.
  Status blocks(std::size_t level, std::int64_t first, std::int64_t last,
                std::vector<BlockSummary>& out, const double* high = nullptr,
                const double* low = nullptr);
  // The whole of table read merged from the coarsest level.
  Status total(BlockSummary& out);
  // The extremes of the rowids from..to (inclusive): values, nulls, minimum and maximum with the
  // rowid of their first occurrence (the other fields are not set). Whole blocks come from the
  // coarsest level that fits; rows at the ends are read only where they could change the result.
  Status extremes(std::int64_t fromRowid, std::int64_t toRowid, BlockSummary& out);

 private:
  sql::Connection* db_ = nullptr;
  SummaryMeta meta_;
  std::vector<sql::Statement> levelQueries_;
  sql::Statement rowsQuery_;
};

}  // namespace records
