#include "records/slot_reader.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace records {

bool RowCursor::next() {
  if (!stmt_.isPrepared()) return false;
  int rc = stmt_.step();
  if (rc == SQLITE_ROW) {
    row_.value = stmt_.real(0);
    row_.time = valuesOnly_ ? 0.0 : stmt_.real(1);
    return true;
  }
  if (rc != SQLITE_DONE) status_ = stmt_.error(rc);
  stmt_ = sql::Statement();
  return false;
}

Status SlotReader::open(const std::filesystem::path& file, const SummaryProgress& progress,
                        bool useSummary) {
  rowidIsPosition_.reset();
  summary_.reset();
  valueQuery_ = sql::Statement();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    return Status::failure(file.filename().string() + ": no such file");
  }
  Status status = db_.open(file, sql::Connection::Mode::ReadOnly);
  if (!status) return status;
  // Preparing the statements proves the file is a database with both record tables.
  sql::Statement probe;
  status = db_.prepare("SELECT read_value, read_time FROM read LIMIT 0", probe);
  if (status) status = db_.prepare("SELECT r_date FROM read_date LIMIT 0", probe);
  if (status) {
    int rc = probe.step();
    if (rc != SQLITE_DONE) status = probe.error(rc);
  }
  probe = sql::Statement();
  if (!status) {
    db_.close();
    return status;
  }
  // Without a summary every answer is still right, only slower: a file that cannot be written
  // to (read-only media, another user's file) is scanned.
  // One read transaction for the reader's life: every later query sees the rows the summary
  // was checked against, and does not lock and check the file anew (which costs more than a
  // look-up of a row).
  if (useSummary && SlotSummary::ensure(file, progress).ok()) {
    // Look-ups of single rows across a large file walk the same inner pages of its tree.
    db_.exec("PRAGMA cache_size=-16384");
    db_.exec("BEGIN");
    summary_.emplace();
    if (summary_->load(db_)) return {};
    summary_.reset();
    db_.exec("COMMIT");
  }
  // Scans touch every page; mapping the file saves copying them. (The few pages the summary
  // needs come quicker through the page cache: mapping faults in whole runs of pages.)
  db_.exec("PRAGMA mmap_size=2147418112");
  db_.exec("BEGIN");
  return {};
}

Status SlotReader::startStamp(std::optional<double>& out) {
  out.reset();
  sql::Statement stmt;
  Status status = db_.prepare("SELECT r_date FROM read_date ORDER BY rowid LIMIT 1", stmt);
  if (!status) return status;
  int rc = stmt.step();
  if (rc == SQLITE_ROW) {
    out = stmt.real(0);
    return {};
  }
  return rc == SQLITE_DONE ? Status() : stmt.error(rc);
}

Status SlotReader::rowCount(std::int64_t& out) {
  if (summary_) {
    out = summary_->meta().rows;
    return {};
  }
  Status status;
  out = db_.queryInt("SELECT count(*) FROM read", &status).value_or(0);
  return status;
}

Status SlotReader::valueCount(std::int64_t& out) {
  if (summary_) {
    BlockSummary total;
    Status status = summary_->total(total);
    out = total.values;
    return status;
  }
  Status status;
  out = db_.queryInt("SELECT count(read_value) FROM read", &status).value_or(0);
  return status;
}

namespace {

// Count, extremes and sum of the values handed to it, in any order.
struct StatisticsAccumulator {
  // Once finite values add up beyond the largest double, the sum goes on in units of 2^64: exact
  // for values of that size, and smaller ones vanish beside the sum either way.
  static constexpr double kDown = 0x1p-64, kUp = 0x1p64;

  std::int64_t count = 0;
  double maximum = 0, minimum = 0;
  // Neumaier's compensated sum keeps the average of millions of close readings exact to the last
  // digit or so, where a plain running sum drifts.
  double sum = 0, compensation = 0;
  bool scaled = false;             // sum and compensation are in units of 2^64
  bool infinite = false;           // an infinite reading was added
  double welfordMean = 0, m2 = 0;  // for the standard deviation

  void add(double v) {
    if (!std::isfinite(v)) infinite = true;
    double x = scaled ? v * kDown : v;
    if (count++ == 0) {
      // Starting from the first value rather than 0 keeps the sign of -0.0.
      maximum = minimum = sum = welfordMean = v;
      return;
    }
    const double d = v - welfordMean;
    const double mean2 = welfordMean + d / static_cast<double>(count);
    m2 += d * (v - mean2);
    welfordMean = mean2;
    if (v > maximum) maximum = v;
    if (v < minimum) minimum = v;
    double t = sum + x;
    if (std::isinf(t) && !infinite && !scaled) {
      scaled = true;
      sum *= kDown;
      compensation *= kDown;
      x = v * kDown;
      t = sum + x;
    }
    compensation += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }

  double average() const {
    // An infinite reading makes the compensation NaN; the plain sum (infinite, or NaN for both
    // infinities) is then the right answer.
    if (infinite) return sum / static_cast<double>(count);
    // (Adding a zero compensation would turn a sum of -0.0 into +0.0.)
    double mean = (compensation == 0 ? sum : sum + compensation) / static_cast<double>(count);
    if (scaled) mean *= kUp;
    // Rounding may not carry the mean past the readings (ten times 0.1 averages to 0.1).
    return std::clamp(mean, minimum, maximum);
  }
};

void statisticsStep(sqlite3_context* context, int, sqlite3_value** values) {
  if (sqlite3_value_type(values[0]) == SQLITE_NULL) return;
  static_cast<StatisticsAccumulator*>(sqlite3_user_data(context))
      ->add(sqlite3_value_double(values[0]));
}

void statisticsFinal(sqlite3_context* context) {
  sqlite3_result_int64(context,
                       static_cast<StatisticsAccumulator*>(sqlite3_user_data(context))->count);
}

}  // namespace

double sampleDeviation(std::int64_t count, double m2) {
  return std::sqrt(m2 / static_cast<double>(count - 1));
}

Status SlotReader::statistics(Statistics& out) {
  if (!summary_) return scanStatistics(out);
  out = Statistics();
  BlockSummary total;
  if (Status status = summary_->total(total); !status) return status;
  // Sums beyond the double range (readings near 1e308, infinite readings) are left to the scan,
  // which handles them.
  if (total.values > 0 && !total.finiteSums()) return scanStatistics(out);
  out.count = total.values;
  if (total.values > 0) {
    out.maximum = total.maximum;
    out.minimum = total.minimum;
    // As the scan computes it (one block gives the very same number).
    double mean = (total.compensation == 0 ? total.sum : total.sum + total.compensation) /
                  static_cast<double>(total.values);
    out.average = std::clamp(mean, total.minimum, total.maximum);
    if (total.values > 1) out.deviation = sampleDeviation(total.values, total.m2);
  }
  return {};
}

Status SlotReader::scanStatistics(Statistics& out) {
  out = Statistics();
  // An aggregate function of our own: SQLite hands it every value without a round trip through
  // the statement API per row, and the four results come from one pass.
  StatisticsAccumulator accumulator;
  int rc =
      sqlite3_create_function(db_.handle(), "record_statistics", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                              &accumulator, nullptr, statisticsStep, statisticsFinal);
  if (rc != SQLITE_OK) return db_.error(rc);
  Status status;
  db_.queryInt("SELECT record_statistics(read_value) FROM read", &status);
  sqlite3_create_function(db_.handle(), "record_statistics", 1, SQLITE_UTF8, nullptr, nullptr,
                          nullptr, nullptr);
  if (!status) return status;
  out.count = accumulator.count;
  if (accumulator.count > 0) {
    out.maximum = accumulator.maximum;
    out.minimum = accumulator.minimum;
    out.average = accumulator.average();
    if (accumulator.count > 1) out.deviation = sampleDeviation(accumulator.count, accumulator.m2);
  }
  return {};
}

Status SlotReader::checkPositions() {
  if (rowidIsPosition_) return {};
  if (summary_) {
    rowidIsPosition_ = summary_->rowidIsPosition();
    return {};
  }
  // Rowids 1..N in a table of N rows: the rowid of position p is p + 1. Each of these is
  // a walk down one edge of the table's tree or a count of its pages, never a scan of its rows.
  Status status;
  std::int64_t rows = db_.queryInt("SELECT count(*) FROM read", &status).value_or(0);
  if (!status) return status;
  if (rows == 0) {
    rowidIsPosition_ = true;
    return {};
  }
  std::optional<std::int64_t> first = db_.queryInt("SELECT min(rowid) FROM read", &status);
  if (!status) return status;
  std::optional<std::int64_t> last = db_.queryInt("SELECT max(rowid) FROM read", &status);
  if (!status) return status;
  rowidIsPosition_ = first == 1 && last == rows;
  return {};
}

Status SlotReader::openRows(std::int64_t first, std::int64_t limit, RowCursor& out,
                            bool valuesOnly) {
  out = RowCursor();
  out.valuesOnly_ = valuesOnly;
  if (first < 0) first = 0;
  Status status = checkPositions();
  if (!status) return status;
  std::string sql =
      valuesOnly ? "SELECT read_value FROM read" : "SELECT read_value, read_time FROM read";
  if (*rowidIsPosition_) {
    sql += " WHERE rowid >= ?1 ORDER BY rowid LIMIT ?2";
  } else {
    sql += " ORDER BY rowid LIMIT ?2 OFFSET ?1";
  }
  status = db_.prepare(sql, out.stmt_);
  if (!status) return status;
  out.stmt_.bind(1, *rowidIsPosition_ ? first + 1 : first);
  out.stmt_.bind(2, limit < 0 ? std::int64_t{-1} : limit);
  return {};
}

Status SlotReader::rowidIsPosition(bool& out) {
  Status status = checkPositions();
  out = status && *rowidIsPosition_;
  return status;
}

Status SlotReader::valueAt(std::int64_t position, double& out) {
  out = std::nan("");
  if (!valueQuery_.isPrepared()) {
    Status status = db_.prepare("SELECT read_value FROM read WHERE rowid = ?1", valueQuery_);
    if (!status) return status;
  }
  valueQuery_.bind(1, position + 1);
  int rc = valueQuery_.step();
  if (rc == SQLITE_ROW) out = valueQuery_.real(0);
  valueQuery_.rewind();
  return rc == SQLITE_ROW || rc == SQLITE_DONE ? Status() : db_.error(rc);
}

Status SlotReader::valuesAt(std::int64_t position, int count, double* out) {
  std::fill(out, out + count, std::nan(""));
  if (!valuesQuery_.isPrepared()) {
    Status status = db_.prepare(
        "SELECT rowid, read_value FROM read WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid",
        valuesQuery_);
    if (!status) return status;
  }
  valuesQuery_.bind(1, position + 1);
  valuesQuery_.bind(2, position + count);
  int rc;
  while ((rc = valuesQuery_.step()) == SQLITE_ROW) {
    out[valuesQuery_.integer(0) - position - 1] = valuesQuery_.real(1);
  }
  valuesQuery_.rewind();
  return rc == SQLITE_DONE ? Status() : db_.error(rc);
}

Status SlotReader::search(double high, double low, std::size_t cap, std::vector<Reading>& out) {
  if (!summary_) return scanSearch(high, low, cap, out);
  out.clear();
  // Only the blocks whose extremes reach between the limits are read, each with the query the
  // scan runs, so the rows found and their order are the same.
  sql::Statement rows;
  Status status = db_.prepare(
      "SELECT read_value, read_time FROM read WHERE rowid BETWEEN ?3 AND ?4 AND read_value <= ?1 "
      "AND read_value >= ?2 ORDER BY rowid",
      rows);
  if (!status) return status;
  const std::vector<int>& shifts = summary_->meta().layout.shifts;
  std::function<Status(std::size_t, std::int64_t, std::int64_t)> visit =
      [&](std::size_t level, std::int64_t first, std::int64_t last) -> Status {
    std::vector<BlockSummary> candidates;
    if (Status found = summary_->blocks(level, first, last, candidates, &high, &low); !found) {
      return found;
    }
    for (const BlockSummary& b : candidates) {
      if (out.size() >= cap) return {};
      if (level > 0) {
        const int step = shifts[level] - shifts[level - 1];
        if (Status deeper = visit(level - 1, b.block << step, ((b.block + 1) << step) - 1);
            !deeper) {
          return deeper;
        }
        continue;
      }
      rows.bind(1, high);
      rows.bind(2, low);
      rows.bind(3, (b.block << shifts[0]) + 1);
      rows.bind(4, (b.block + 1) << shifts[0]);
      int rc = SQLITE_DONE;
      while (out.size() < cap && (rc = rows.step()) == SQLITE_ROW) {
        out.push_back(Reading{rows.real(0), rows.real(1)});
      }
      rows.rewind();
      if (rc != SQLITE_DONE && rc != SQLITE_ROW) return db_.error(rc);
    }
    return {};
  };
  return visit(shifts.size() - 1, std::numeric_limits<std::int64_t>::min(),
               std::numeric_limits<std::int64_t>::max());
}

Status SlotReader::scanSearch(double high, double low, std::size_t cap, std::vector<Reading>& out) {
  out.clear();
  sql::Statement stmt;
  Status status = db_.prepare(
      "SELECT read_value, read_time FROM read WHERE read_value <= ?1 AND read_value >= ?2 "
      "ORDER BY rowid LIMIT ?3",
      stmt);
  if (!status) return status;
  stmt.bind(1, high);
  stmt.bind(2, low);
  stmt.bind(3, static_cast<std::int64_t>(cap));
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) out.push_back(Reading{stmt.real(0), stmt.real(1)});
  return rc == SQLITE_DONE ? Status() : stmt.error(rc);
}

}  // namespace records
