#include "records/summary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <sstream>

namespace records {
namespace {

// Changes whenever the tables or the triggers change; a file with another version is rebuilt.
constexpr int kVersion = 1;
constexpr const char* kColumns =
    "block, nrows, nvalues, nnulls, vmin, vmin_at, vmax, vmax_at, vfirst, vfirst_at, vlast, "
    "vlast_at, vsum, vcomp, vmean, vm2";

// All levels share one table. A block's key orders it after the finest blocks it covers:
// (index of its last finest block) * 4 + level index. The blocks an append changes, the last one
// of each level, are then the table's last rows, on one page: a durable append writes that page
// and the page of table read, whatever the number of levels.
std::int64_t keyOf(const SummaryLayout& layout, std::size_t level, std::int64_t block) {
  const std::int64_t finer = std::int64_t{1} << (layout.shifts[level] - layout.shifts.front());
  return ((block + 1) * finer - 1) * 4 + static_cast<std::int64_t>(level);
}

std::string keySql(const SummaryLayout& layout, std::size_t level, const std::string& block) {
  const std::int64_t finer = std::int64_t{1} << (layout.shifts[level] - layout.shifts.front());
  return "(((" + block + ") + 1) * " + std::to_string(finer) + " - 1) * 4 + " +
         std::to_string(level);
}

// The value columns declare no type: a REAL column would keep -0.0 as the integer 0.
constexpr const char* kCreateTable =
    "CREATE TABLE summary_blocks (key INTEGER PRIMARY KEY, level INTEGER NOT NULL, block INTEGER "
    "NOT NULL, nrows INTEGER NOT NULL DEFAULT 0, nvalues INTEGER NOT NULL DEFAULT 0, nnulls "
    "INTEGER NOT NULL DEFAULT 0, vmin, vmin_at INTEGER, vmax, vmax_at INTEGER, vfirst, vfirst_at "
    "INTEGER, vlast, vlast_at INTEGER, vsum DEFAULT 0.0, vcomp DEFAULT 0.0, vmean DEFAULT 0.0, vm2 "
    "DEFAULT 0.0);"
    "CREATE INDEX summary_blocks_by_level ON summary_blocks (level, block);";

// The arithmetic of BlockSummary::add, as SQL: the new reading of table read summed into its
// block. All SET expressions see the row's old values.
std::string appendToLevel(const SummaryLayout& layout, std::size_t level) {
  const int shift = layout.shifts[level];
  const std::string block = "(new.rowid - 1) >> " + std::to_string(shift);
  const std::string key = keySql(layout, level, block);
  const std::string x = "CAST(new.read_value AS REAL)";
  const std::string isNull = "new.read_value IS NULL";
  const std::string mean2 = "(vmean + (" + x + " - vmean) / (nvalues + 1))";
  std::ostringstream s;
  s << "INSERT OR IGNORE INTO summary_blocks (key, level, block) VALUES (" << key << ", " << shift
    << ", " << block << ");\n"
    << "UPDATE summary_blocks SET nrows = nrows + 1"
    << ", vfirst = CASE WHEN nrows = 0 OR new.rowid < vfirst_at THEN " << x << " ELSE vfirst END"
    << ", vfirst_at = CASE WHEN nrows = 0 OR new.rowid < vfirst_at THEN new.rowid ELSE vfirst_at "
       "END"
    << ", vlast = CASE WHEN nrows = 0 OR new.rowid > vlast_at THEN " << x << " ELSE vlast END"
    << ", vlast_at = CASE WHEN nrows = 0 OR new.rowid > vlast_at THEN new.rowid ELSE vlast_at END"
    << ", nnulls = nnulls + (" << isNull << ")"
    << ", nvalues = nvalues + (new.read_value IS NOT NULL)"
    << ", vmin = CASE WHEN " << isNull << " THEN vmin WHEN nvalues = 0 OR " << x << " < vmin THEN "
    << x << " ELSE vmin END"
    << ", vmin_at = CASE WHEN " << isNull << " THEN vmin_at WHEN nvalues = 0 OR " << x
    << " < vmin OR (" << x << " = vmin AND new.rowid < vmin_at) THEN new.rowid ELSE vmin_at END"
    << ", vmax = CASE WHEN " << isNull << " THEN vmax WHEN nvalues = 0 OR " << x << " > vmax THEN "
    << x << " ELSE vmax END"
    << ", vmax_at = CASE WHEN " << isNull << " THEN vmax_at WHEN nvalues = 0 OR " << x
    << " > vmax OR (" << x << " = vmax AND new.rowid < vmax_at) THEN new.rowid ELSE vmax_at END"
    << ", vsum = CASE WHEN " << isNull << " THEN vsum WHEN nvalues = 0 THEN " << x
    << " ELSE vsum + " << x << " END"
    << ", vcomp = CASE WHEN " << isNull << " THEN vcomp WHEN nvalues = 0 THEN 0.0 ELSE vcomp + "
    << "CASE WHEN abs(vsum) >= abs(" << x << ") THEN (vsum - (vsum + " << x << ")) + " << x
    << " ELSE (" << x << " - (vsum + " << x << ")) + vsum END END"
    << ", vmean = CASE WHEN " << isNull << " THEN vmean WHEN nvalues = 0 THEN " << x << " ELSE "
    << mean2 << " END"
    << ", vm2 = CASE WHEN " << isNull << " THEN vm2 WHEN nvalues = 0 THEN 0.0 ELSE vm2 + (" << x
    << " - vmean) * (" << x << " - " << mean2 << ") END"
    << " WHERE key = " << key << ";\n";
  return s.str();
}

struct TriggerSql {
  std::string name, sql;
};

std::vector<TriggerSql> triggers(const SummaryLayout& layout) {
  const int finest = layout.shifts.front();
  const std::string dirty = "INSERT OR IGNORE INTO summary_dirty (block) VALUES ((";
  std::vector<TriggerSql> out;
  std::string append = "CREATE TRIGGER summary_append AFTER INSERT ON read BEGIN\n";
  for (std::size_t l = 0; l < layout.shifts.size(); ++l) append += appendToLevel(layout, l);
  append += "END";
  out.push_back({"summary_append", append});
  // An insert that takes the rowid of an existing row (INSERT OR REPLACE) removes that row
  // without a delete trigger: its block is recomputed.
  out.push_back({"summary_replace",
                 "CREATE TRIGGER summary_replace BEFORE INSERT ON read WHEN EXISTS (SELECT 1 "
                 "FROM read WHERE rowid = new.rowid) BEGIN\n" +
                     dirty + "new.rowid - 1) >> " + std::to_string(finest) + ");\nEND"});
  out.push_back({"summary_update", "CREATE TRIGGER summary_update AFTER UPDATE ON read BEGIN\n" +
                                       dirty + "old.rowid - 1) >> " + std::to_string(finest) +
                                       ");\n" + dirty + "new.rowid - 1) >> " +
                                       std::to_string(finest) + ");\nEND"});
  out.push_back({"summary_delete", "CREATE TRIGGER summary_delete AFTER DELETE ON read BEGIN\n" +
                                       dirty + "old.rowid - 1) >> " + std::to_string(finest) +
                                       ");\nEND"});
  return out;
}

Status stepDone(sql::Statement& stmt) {
  int rc = stmt.step();
  Status status = rc == SQLITE_DONE || rc == SQLITE_ROW ? Status() : stmt.error(rc);
  stmt.rewind();
  return status;
}

bool sameValue(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

void readBlock(const sql::Statement& q, BlockSummary& b) {
  b.block = q.integer(0);
  b.rows = q.integer(1);
  b.values = q.integer(2);
  b.nulls = q.integer(3);
  b.minimum = q.real(4);
  b.minimumAt = q.integer(5);
  b.maximum = q.real(6);
  b.maximumAt = q.integer(7);
  b.first = q.real(8);
  b.firstAt = q.integer(9);
  b.last = q.real(10);
  b.lastAt = q.integer(11);
  b.sum = q.real(12);
  b.compensation = q.real(13);
  b.mean = q.real(14);
  b.m2 = q.real(15);
}

void bindValue(sql::Statement& stmt, int index, double value) {
  // NaN stands for NULL (a row without a value); SQLite would store it as NULL anyway.
  if (std::isnan(value)) return;
  stmt.bind(index, value);
}

Status writeBlock(sql::Statement& insert, const SummaryLayout& layout, std::size_t level,
                  const BlockSummary& b) {
  insert.bind(17, keyOf(layout, level, b.block));
  insert.bind(18, std::int64_t{layout.shifts[level]});
  insert.bind(1, b.block);
  insert.bind(2, b.rows);
  insert.bind(3, b.values);
  insert.bind(4, b.nulls);
  if (b.values > 0) {
    bindValue(insert, 5, b.minimum);
    insert.bind(6, b.minimumAt);
    bindValue(insert, 7, b.maximum);
    insert.bind(8, b.maximumAt);
  }
  bindValue(insert, 9, b.first);
  insert.bind(10, b.firstAt);
  bindValue(insert, 11, b.last);
  insert.bind(12, b.lastAt);
  bindValue(insert, 13, b.sum);
  bindValue(insert, 14, b.compensation);
  bindValue(insert, 15, b.mean);
  bindValue(insert, 16, b.m2);
  return stepDone(insert);
}

constexpr const char* kInsertSql =
    "INSERT OR REPLACE INTO summary_blocks (key, level, block, nrows, nvalues, nnulls, vmin, "
    "vmin_at, vmax, vmax_at, vfirst, vfirst_at, vlast, vlast_at, vsum, vcomp, vmean, vm2) VALUES "
    "(?17, ?18, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";

// Drops every summary table and trigger of the file, of whatever layout.
Status dropSummary(sql::Connection& db) {
  std::vector<std::string> drops;
  sql::Statement q;
  Status status = db.prepare(
      "SELECT type, name FROM sqlite_master WHERE (type = 'trigger' AND name LIKE 'summary\\_%' "
      "ESCAPE '\\') OR (type = 'table' AND name LIKE 'summary\\_%' ESCAPE '\\')",
      q);
  if (!status) return status;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(q.handle(), 0));
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(q.handle(), 1));
    drops.push_back(std::string("DROP ") + (std::string(type) == "table" ? "TABLE" : "TRIGGER") +
                    " IF EXISTS \"" + name + "\"");
  }
  if (rc != SQLITE_DONE) return q.error(rc);
  q = sql::Statement();
  for (const std::string& drop : drops) {
    if (Status dropped = db.exec(drop.c_str()); !dropped) return dropped;
  }
  return {};
}

// Reads table read once in rowid order and writes every level.
Status build(sql::Connection& db, const SummaryLayout& layout, const SummaryProgress& progress) {
  if (Status dropped = dropSummary(db); !dropped) return dropped;
  if (Status installed = SlotSummary::install(db, layout); !installed) return installed;

  Status status;
  const std::int64_t lowest = db.queryInt("SELECT min(rowid) FROM read", &status).value_or(0);
  if (!status) return status;
  const std::int64_t highest = db.queryInt("SELECT max(rowid) FROM read", &status).value_or(0);
  if (!status) return status;
  const double span = static_cast<double>(highest) - static_cast<double>(lowest) + 1;

  std::vector<sql::Statement> inserts(layout.shifts.size());
  for (std::size_t l = 0; l < layout.shifts.size(); ++l) {
    if (Status prepared = db.prepare(kInsertSql, inserts[l]); !prepared) {
      return prepared;
    }
  }
  std::vector<BlockSummary> current(layout.shifts.size());
  std::vector<bool> open(layout.shifts.size(), false);
  sql::Statement rows;
  status = db.prepare("SELECT rowid, read_value FROM read ORDER BY rowid", rows);
  if (!status) return status;
  std::int64_t count = 0;
  int rc;
  if (progress) progress(0);
  while ((rc = rows.step()) == SQLITE_ROW) {
    const std::int64_t rowid = rows.integer(0);
    const bool isNull = rows.isNull(1);
    const double value = isNull ? 0.0 : sqlite3_column_double(rows.handle(), 1);
    for (std::size_t l = 0; l < layout.shifts.size(); ++l) {
      const std::int64_t block = (rowid - 1) >> layout.shifts[l];
      if (open[l] && current[l].block != block) {
        if (Status written = writeBlock(inserts[l], layout, l, current[l]); !written)
          return written;
        open[l] = false;
      }
      if (!open[l]) {
        current[l] = BlockSummary();
        current[l].block = block;
        open[l] = true;
      }
      current[l].add(rowid, value, isNull);
    }
    if ((++count & 0xffff) == 0 && progress) {
      progress(std::clamp((static_cast<double>(rowid) - static_cast<double>(lowest) + 1) / span,
                          0.0, 1.0));
    }
  }
  if (rc != SQLITE_DONE) return rows.error(rc);
  for (std::size_t l = 0; l < layout.shifts.size(); ++l) {
    if (open[l]) {
      if (Status written = writeBlock(inserts[l], layout, l, current[l]); !written) return written;
    }
  }
  if (progress) progress(1);
  return {};
}

// Recomputes the blocks that other writers changed, finest level from the rows, coarser levels
// from the finer ones.
Status repair(sql::Connection& db, const SummaryLayout& layout) {
  std::set<std::int64_t> changed;
  {
    sql::Statement q;
    Status status = db.prepare("SELECT block FROM summary_dirty", q);
    if (!status) return status;
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) changed.insert(q.integer(0));
    if (rc != SQLITE_DONE) return q.error(rc);
  }
  for (std::size_t l = 0; l < layout.shifts.size(); ++l) {
    const int shift = layout.shifts[l];
    sql::Statement insert, remove, source;
    Status status = db.prepare(kInsertSql, insert);
    if (status) status = db.prepare("DELETE FROM summary_blocks WHERE key = ?1", remove);
    if (status) {
      status = l == 0 ? db.prepare(
                            "SELECT rowid, read_value FROM read WHERE rowid BETWEEN ?1 AND ?2 "
                            "ORDER BY rowid",
                            source)
                      : db.prepare("SELECT " + std::string(kColumns) +
                                       " FROM summary_blocks WHERE level = " +
                                       std::to_string(layout.shifts[l - 1]) +
                                       " AND block BETWEEN ?1 AND ?2 ORDER BY block",
                                   source);
    }
    if (!status) return status;
    for (std::int64_t block : changed) {
      BlockSummary merged;
      bool any = false;
      if (l == 0) {
        source.bind(1, (block << shift) + 1);
        source.bind(2, (block + 1) << shift);
      } else {
        const int step = shift - layout.shifts[l - 1];
        source.bind(1, block << step);
        source.bind(2, ((block + 1) << step) - 1);
      }
      int rc;
      while ((rc = source.step()) == SQLITE_ROW) {
        if (l == 0) {
          const bool isNull = source.isNull(1);
          merged.add(source.integer(0), isNull ? 0.0 : sqlite3_column_double(source.handle(), 1),
                     isNull);
        } else {
          BlockSummary child;
          readBlock(source, child);
          if (!any) {
            merged = child;
          } else {
            merged.merge(child);
          }
        }
        any = true;
      }
      source.rewind();
      if (rc != SQLITE_DONE) return db.error(rc);
      merged.block = block;
      if (any) {
        status = writeBlock(insert, layout, l, merged);
      } else {
        remove.bind(1, keyOf(layout, l, block));
        status = stepDone(remove);
      }
      if (!status) return status;
    }
    if (l + 1 < layout.shifts.size()) {
      std::set<std::int64_t> coarser;
      const int step = layout.shifts[l + 1] - shift;
      for (std::int64_t block : changed) coarser.insert(block >> step);
      changed = std::move(coarser);
    }
  }
  return db.exec("DELETE FROM summary_dirty");
}

enum class Condition { Current, Dirty, Missing };

// What the file's summary needs, read through any connection.
Condition inspect(sql::Connection& db, SummaryMeta& meta) {
  sql::Statement q;
  if (!db.prepare("SELECT version, layout FROM summary_meta WHERE id = 1", q)) {
    return Condition::Missing;
  }
  if (q.step() != SQLITE_ROW || q.integer(0) != kVersion) return Condition::Missing;
  const auto* layoutText = reinterpret_cast<const char*>(sqlite3_column_text(q.handle(), 1));
  std::optional<SummaryLayout> layout = SummaryLayout::parse(layoutText ? layoutText : "");
  if (!layout) return Condition::Missing;
  meta.layout = *layout;
  q = sql::Statement();

  // Our tables: the triggers would make every insert fail without them.
  if (!db.prepare("SELECT key, level, " + std::string(kColumns) + " FROM summary_blocks LIMIT 0",
                  q) ||
      !db.prepare("SELECT block FROM summary_dirty LIMIT 0", q)) {
    return Condition::Missing;
  }
  Status status;
  if (db.queryInt("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = "
                  "'summary_blocks_by_level' AND tbl_name = 'summary_blocks'",
                  &status)
          .value_or(0) != 1) {
    return Condition::Missing;
  }

  // Our triggers, word for word: without them (dropped, or the table made anew) changes would
  // go unnoticed.
  for (const TriggerSql& trigger : triggers(meta.layout)) {
    if (!db.prepare("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1 AND "
                    "tbl_name = 'read'",
                    q)) {
      return Condition::Missing;
    }
    sqlite3_bind_text(q.handle(), 1, trigger.name.c_str(), -1, SQLITE_TRANSIENT);
    if (q.step() != SQLITE_ROW) return Condition::Missing;
    const auto* sql = reinterpret_cast<const char*>(sqlite3_column_text(q.handle(), 0));
    if (!sql || trigger.sql != sql) return Condition::Missing;
  }
  if (db.queryInt("SELECT count(*) FROM (SELECT 1 FROM summary_dirty LIMIT 1)", &status)
              .value_or(1) != 0 ||
      !status) {
    return Condition::Dirty;
  }
  // The rows and their range, each a look-up or a sum over the coarsest blocks.
  meta.rows = db.queryInt(("SELECT sum(nrows) FROM summary_blocks WHERE level = " +
                           std::to_string(meta.layout.shifts.back()))
                              .c_str(),
                          &status)
                  .value_or(0);
  if (status) meta.minimumRowid = db.queryInt("SELECT min(rowid) FROM read", &status).value_or(0);
  std::optional<std::int64_t> last;
  if (status) last = db.queryInt("SELECT max(rowid) FROM read", &status);
  if (!status) return Condition::Missing;
  meta.maximumRowid = last.value_or(0);
  // A writer that got past the triggers (a connection with triggers switched off) most likely
  // appended: the summary must end with the last row of table read.
  if (!db.prepare("SELECT vlast_at, vlast FROM summary_blocks WHERE level = " +
                      std::to_string(meta.layout.shifts.front()) + " ORDER BY block DESC LIMIT 1",
                  q)) {
    return Condition::Missing;
  }
  const bool summarised = q.step() == SQLITE_ROW;
  if (summarised != last.has_value()) return Condition::Missing;
  if (last) {
    if (q.integer(0) != *last) return Condition::Missing;
    const double summaryLast = q.real(1);
    if (!db.prepare("SELECT read_value FROM read WHERE rowid = ?1", q)) return Condition::Missing;
    q.bind(1, *last);
    if (q.step() != SQLITE_ROW ||
        !sameValue(q.isNull(0) ? std::nan("") : sqlite3_column_double(q.handle(), 0),
                   summaryLast)) {
      return Condition::Missing;
    }
  }
  return Condition::Current;
}

}  // namespace

std::string SummaryLayout::text() const {
  std::string out;
  for (int shift : shifts) out += (out.empty() ? "" : ",") + std::to_string(shift);
  return out;
}

std::optional<SummaryLayout> SummaryLayout::parse(const std::string& text) {
  SummaryLayout layout;
  layout.shifts.clear();
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    char* end = nullptr;
    long shift = std::strtol(part.c_str(), &end, 10);
    if (part.empty() || *end != '\0' || shift < 1 || shift > 40) return std::nullopt;
    if (layout.shifts.size() == 4) return std::nullopt;  // the key has room for four levels
    if (!layout.shifts.empty() && shift <= layout.shifts.back()) return std::nullopt;
    layout.shifts.push_back(static_cast<int>(shift));
  }
  if (layout.shifts.empty()) return std::nullopt;
  return layout;
}

void BlockSummary::add(std::int64_t rowid, double x, bool isNull) {
  if (rows == 0 || rowid < firstAt) {
    first = isNull ? std::nan("") : x;
    firstAt = rowid;
  }
  if (rows == 0 || rowid > lastAt) {
    last = isNull ? std::nan("") : x;
    lastAt = rowid;
  }
  ++rows;
  if (isNull) {
    ++nulls;
    return;
  }
  if (values == 0) {
    minimum = maximum = sum = mean = x;
    compensation = m2 = 0;
    minimumAt = maximumAt = rowid;
  } else {
    if (x < minimum) {
      minimum = x;
      minimumAt = rowid;
    } else if (x == minimum && rowid < minimumAt) {
      minimumAt = rowid;
    }
    if (x > maximum) {
      maximum = x;
      maximumAt = rowid;
    } else if (x == maximum && rowid < maximumAt) {
      maximumAt = rowid;
    }
    const double t = sum + x;
    compensation += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
    const double d = x - mean;
    const double mean2 = mean + d / static_cast<double>(values + 1);
    m2 = m2 + d * (x - mean2);
    mean = mean2;
  }
  ++values;
}

void BlockSummary::merge(const BlockSummary& later) {
  if (later.rows == 0) return;
  if (rows == 0) {
    const std::int64_t keep = block;
    *this = later;
    block = keep;
    return;
  }
  if (later.firstAt < firstAt) {
    first = later.first;
    firstAt = later.firstAt;
  }
  if (later.lastAt > lastAt) {
    last = later.last;
    lastAt = later.lastAt;
  }
  rows += later.rows;
  nulls += later.nulls;
  if (later.values == 0) return;
  if (values == 0) {
    minimum = later.minimum;
    minimumAt = later.minimumAt;
    maximum = later.maximum;
    maximumAt = later.maximumAt;
    sum = later.sum;
    compensation = later.compensation;
    mean = later.mean;
    m2 = later.m2;
    values = later.values;
    return;
  }
  if (later.minimum < minimum || (later.minimum == minimum && later.minimumAt < minimumAt)) {
    minimum = later.minimum;
    minimumAt = later.minimumAt;
  }
  if (later.maximum > maximum || (later.maximum == maximum && later.maximumAt < maximumAt)) {
    maximum = later.maximum;
    maximumAt = later.maximumAt;
  }
  const double t = sum + later.sum;
  compensation +=
      (std::fabs(sum) >= std::fabs(later.sum) ? (sum - t) + later.sum : (later.sum - t) + sum) +
      later.compensation;
  sum = t;
  // Chan's merge of two means and sums of squared deviations.
  const double na = static_cast<double>(values), nb = static_cast<double>(later.values);
  const double n = na + nb;
  const double d = later.mean - mean;
  mean = mean + d * (nb / n);
  m2 = m2 + later.m2 + d * d * (na * nb / n);
  values += later.values;
}

bool BlockSummary::finiteSums() const {
  return std::isfinite(sum) && std::isfinite(compensation) && std::isfinite(sum + compensation);
}

Status SlotSummary::install(sql::Connection& db, const SummaryLayout& layout) {
  std::string sql =
      "CREATE TABLE summary_meta (id INTEGER PRIMARY KEY CHECK (id = 1), version INTEGER NOT "
      "NULL, layout TEXT NOT NULL);"
      "CREATE TABLE summary_dirty (block INTEGER PRIMARY KEY);";
  sql += kCreateTable;
  for (const TriggerSql& trigger : triggers(layout)) sql += trigger.sql + ";";
  sql += "INSERT INTO summary_meta VALUES (1, " + std::to_string(kVersion) + ", '" + layout.text() +
         "');";
  return db.exec(sql.c_str());
}

Status SlotSummary::ensure(const std::filesystem::path& file, const SummaryProgress& progress,
                           const SummaryLayout& layout) {
  SummaryMeta meta;
  {
    sql::Connection reader;
    if (Status opened = reader.open(file, sql::Connection::Mode::ReadOnly); !opened) return opened;
    if (inspect(reader, meta) == Condition::Current) return {};
  }
  sql::Connection db;
  Status status = db.open(file, sql::Connection::Mode::ReadWrite);
  if (!status) return status;
  status = db.exec("BEGIN IMMEDIATE");
  if (!status) return status;
  // Looked at again inside the write transaction: another reader may have done the work.
  switch (inspect(db, meta)) {
    case Condition::Current:
      break;
    case Condition::Dirty:
      status = repair(db, meta.layout);
      break;
    case Condition::Missing:
      status = build(db, layout, progress);
      break;
  }
  if (status) status = db.exec("COMMIT");
  if (!status) db.exec("ROLLBACK");
  return status;
}

bool SlotSummary::load(sql::Connection& db) {
  db_ = &db;
  levelQueries_.clear();
  rowsQuery_ = sql::Statement();
  return inspect(db, meta_) == Condition::Current;
}

Status SlotSummary::blocks(std::size_t level, std::int64_t first, std::int64_t last,
                           std::vector<BlockSummary>& out, const double* high, const double* low) {
  out.clear();
  const bool filtered = high && low;
  if (levelQueries_.empty()) levelQueries_.resize(2 * meta_.layout.shifts.size());
  sql::Statement& q = levelQueries_[2 * level + (filtered ? 1 : 0)];
  // The finest blocks of a range are nearly all the rows of its key range (a coarser block
  // every so many): read along the key. Coarser ones go through the index.
  const bool byKey = level == 0;
  if (!q.isPrepared()) {
    std::string sql = "SELECT " + std::string(kColumns) + " FROM summary_blocks" +
                      (byKey ? " NOT INDEXED" : "") +
                      " WHERE level = " + std::to_string(meta_.layout.shifts[level]) +
                      (byKey ? " AND key BETWEEN ?1 AND ?2" : " AND block BETWEEN ?1 AND ?2");
    if (filtered) sql += " AND nvalues > 0 AND vmin <= ?3 AND vmax >= ?4";
    sql += byKey ? " ORDER BY key" : " ORDER BY block";
    if (Status prepared = db_->prepare(sql, q); !prepared) return prepared;
  }
  if (byKey) {
    // Blocks beyond any rowid's reach stand for "no bound".
    constexpr std::int64_t kReach = std::int64_t{1} << 60;
    q.bind(1, first <= -kReach ? std::numeric_limits<std::int64_t>::min()
                               : keyOf(meta_.layout, 0, first));
    q.bind(2, last >= kReach ? std::numeric_limits<std::int64_t>::max()
                             : keyOf(meta_.layout, 0, last));
  } else {
    q.bind(1, first);
    q.bind(2, last);
  }
  if (filtered) {
    q.bind(3, *high);
    q.bind(4, *low);
  }
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    out.emplace_back();
    readBlock(q, out.back());
  }
  q.rewind();
  return rc == SQLITE_DONE ? Status() : db_->error(rc);
}

Status SlotSummary::total(BlockSummary& out) {
  out = BlockSummary();
  std::vector<BlockSummary> all;
  Status status = blocks(meta_.layout.shifts.size() - 1, std::numeric_limits<std::int64_t>::min(),
                         std::numeric_limits<std::int64_t>::max(), all);
  for (const BlockSummary& b : all) out.merge(b);
  return status;
}

Status SlotSummary::extremes(std::int64_t from, std::int64_t to, BlockSummary& out) {
  out = BlockSummary();
  struct Span {
    std::int64_t from, to;
  };
  struct End {
    std::int64_t from, to;  // rowids inside block b
    BlockSummary b;
  };
  std::vector<End> ends;
  std::vector<BlockSummary> found;
  // Whole blocks, coarsest first; what is left at both ends goes one level finer. The finest
  // level is asked once per span, for its whole blocks and the blocks the span only enters.
  std::vector<Span> pending{{from, to}};
  for (std::size_t l = meta_.layout.shifts.size(); l-- > 0;) {
    const int shift = meta_.layout.shifts[l];
    const std::int64_t size = std::int64_t{1} << shift;
    std::vector<Span> next;
    for (const Span& s : pending) {
      if (s.from > s.to) continue;
      if (l == 0) {
        if (Status status = blocks(0, (s.from - 1) >> shift, (s.to - 1) >> shift, found); !status) {
          return status;
        }
        for (const BlockSummary& b : found) {
          const std::int64_t lo = (b.block << shift) + 1, hi = (b.block + 1) << shift;
          if (lo >= s.from && hi <= s.to) {
            out.merge(b);
          } else {
            ends.push_back({std::max(lo, s.from), std::min(hi, s.to), b});
          }
        }
        continue;
      }
      const std::int64_t firstBlock = (s.from - 1 + size - 1) >> shift;
      const std::int64_t lastBlock = (s.to >> shift) - 1;
      if (firstBlock > lastBlock) {
        next.push_back(s);
        continue;
      }
      if (Status status = blocks(l, firstBlock, lastBlock, found); !status) return status;
      for (const BlockSummary& b : found) out.merge(b);
      next.push_back({s.from, firstBlock << shift});
      next.push_back({((lastBlock + 1) << shift) + 1, s.to});
    }
    pending = std::move(next);
  }
  // The rows at the ends are read only where their block could hold a new extreme that its own
  // extremes do not tell (the block's first maximum lies in the span: it is the span's), or a
  // row without a value.
  for (const End& s : ends) {
    const BlockSummary& b = s.b;
    if (b.nulls == 0 && b.values == 0) continue;
    if (b.nulls == 0 && out.values > 0) {
      const bool needMaximum = !(b.maximum < out.maximum);
      const bool needMinimum = !(b.minimum > out.minimum);
      const bool maximumInside = b.maximumAt >= s.from && b.maximumAt <= s.to;
      const bool minimumInside = b.minimumAt >= s.from && b.minimumAt <= s.to;
      if ((!needMaximum || maximumInside) && (!needMinimum || minimumInside)) {
        if (needMaximum && (b.maximum > out.maximum ||
                            (b.maximum == out.maximum && b.maximumAt < out.maximumAt))) {
          out.maximum = b.maximum;
          out.maximumAt = b.maximumAt;
        }
        if (needMinimum && (b.minimum < out.minimum ||
                            (b.minimum == out.minimum && b.minimumAt < out.minimumAt))) {
          out.minimum = b.minimum;
          out.minimumAt = b.minimumAt;
        }
        continue;
      }
    }
    if (!rowsQuery_.isPrepared()) {
      Status status = db_->prepare(
          "SELECT rowid, read_value FROM read WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid",
          rowsQuery_);
      if (!status) return status;
    }
    rowsQuery_.bind(1, s.from);
    rowsQuery_.bind(2, s.to);
    BlockSummary part;
    int rc;
    while ((rc = rowsQuery_.step()) == SQLITE_ROW) {
      const bool isNull = rowsQuery_.isNull(1);
      part.add(rowsQuery_.integer(0), isNull ? 0.0 : sqlite3_column_double(rowsQuery_.handle(), 1),
               isNull);
    }
    rowsQuery_.rewind();
    if (rc != SQLITE_DONE) return db_->error(rc);
    out.merge(part);
  }
  return {};
}

}  // namespace records
