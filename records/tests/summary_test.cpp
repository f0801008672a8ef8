// The summary kept in slot files: the same answers as reading every row, built once for files
// that have none, and never stale when another program changes the readings.
#include "records/summary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/testing/recording_prompter.h"
#include "record_test_support.h"
#include "records/chart.h"
#include "records/chart_record.h"
#include "records/slot_files.h"
#include "records/slot_reader.h"
#include "records/view_record.h"

namespace records {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The value readings carry when there is no signal; mixedReadings writes it only when asked, and
// limitsFor's band 1e37 to 1e38 searches for it.
constexpr double kNoSignal = 9.91e37;
// The stamp each slot made here gets in its read_date table, both through writeSlot and through
// the INSERT in makeSlot.
constexpr double kStamp = 40490.5857291667;
// Any layout whose shifts differ from the default's makes makeSlot drop summary_meta and run
// SlotSummary::ensure with it before the test reads the file.
const SummaryLayout kSmall{{2, 4, 6}};
// 40 columns by 30 rows; SameAnswersAsReadingEveryRow uses the width to make its third chart range
// 64 * 40 + 5 = 2565 readings long, from 3 to 2568.
const PlotSize kPlot{40, 30};

// Counter readings with plateaus (ties), spikes, a few readings of -0 and without a value (NaN,
// which SQLite keeps as NULL) and, when asked, readings without a signal.
std::vector<double> mixedReadings(std::size_t n, unsigned seed, bool noSignal) {
  // A fixed seed gives the same readings every run, and the same seed in two calls gives the same
  // sequence.
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 1);
  std::uniform_int_distribution<int> pick(0, 999);
  std::vector<double> out;
  double level = 1e7;
  for (std::size_t i = 0; i < n; ++i) {
    // p picks the kind: 0-1 NaN, 2-3 -0.0, 4-7 no signal only when noSignal (otherwise they fall
    // through to spikes), up to 29 a spike around the level, up to 199 a repeat, the rest a step
    // of the level.
    const int p = pick(random);
    if (p < 2) {
      out.push_back(std::nan(""));
    } else if (p < 4) {
      out.push_back(-0.0);
    } else if (p < 8 && noSignal) {
      out.push_back(kNoSignal);
    } else if (p < 30) {
      out.push_back(level + 300 * noise(random));
    } else if (p < 200 && !out.empty() && !std::isnan(out.back())) {
      out.push_back(out.back());
    } else {
      level += noise(random);
      // Rounding to a multiple of 1/64 makes the level coarse, so separate steps can land on equal
      // values.
      out.push_back(std::round(level * 64) / 64 + 0.001);
    }
  }
  return out;
}

void insertValues(sqlite3* db, const std::vector<double>& values) {
  // All rows go in one transaction; only the COMMIT's result is checked.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO read (read_value, read_time) VALUES (?1, ?2)", -1, &insert,
                     nullptr);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A NaN leaves parameter 1 unbound, so the row stores NULL; read_time is the row's second of
    // the day as a fraction, one second per row, wrapping after 86400 rows.
    if (!std::isnan(values[i])) sqlite3_bind_double(insert, 1, values[i]);
    sqlite3_bind_double(insert, 2, static_cast<double>(i % 86400) / 86400.0);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
    // Clearing the bindings after each row keeps a value from carrying over into the next NaN row.
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
  }
  sqlite3_finalize(insert);
  ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
}

// Writes readings into a file with plain SQLite, as another program would (the triggers run).
void appendWithSqlite(const fs::path& file, const std::vector<double>& values) {
  // sqlite3_open creates the file if it is missing; here the file is expected to exist already.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  insertValues(db, values);
  sqlite3_close(db);
}

enum class Made {
  ByTriggers,  // a slot made by createSlot, readings appended afterwards
  OnFirstOpen  // a file written without a summary, summarised when first opened
};

// Always slot 1 of the folder; OnFirstOpen writes the stamp and readings with no summary,
// ByTriggers creates the slot through SlotFolder and then inserts the stamp.
fs::path makeSlot(const fs::path& folder, const SummaryLayout& layout, Made made,
                  const std::vector<double>& values) {
  const fs::path file = testing::slotFile(folder, 1);
  if (made == Made::OnFirstOpen) {
    testing::writeSlot(file, {kStamp}, {});
    appendWithSqlite(file, values);
  } else {
    EXPECT_TRUE(SlotFolder(folder).createSlot(1).ok());
    testing::execSql(file, "INSERT INTO read_date VALUES (" + std::to_string(kStamp) + ")");
  }
  // For a non-default layout the meta table is dropped and ensure is run with that layout; for
  // OnFirstOpen the readings are already in the file at this point.
  if (layout.shifts != SummaryLayout().shifts) {
    // The same file with smaller blocks, so that a test of some thousand readings spans every
    // level.
    testing::execSql(file, "DROP TABLE IF EXISTS summary_meta");
    EXPECT_TRUE(SlotSummary::ensure(file, {}, layout).ok());
  }
  // ByTriggers readings go in only after the layout is settled, so the triggers add them to the
  // summary the test will read.
  if (made == Made::ByTriggers) appendWithSqlite(file, values);
  return file;
}

// High first, in the order reader.search takes its limits.
struct Limits {
  double high, low;
};

// One reader's answers: the statistics, one result list per Limits in the same order, and whether
// the reader had a summary.
struct Answers {
  Statistics statistics;
  std::vector<std::vector<Reading>> searches;
  bool summarised = false;
};

// With useSummary false the reader answers by reading rows; with true it may still lack one, which
// summarised records so callers can assert it; each search returns at most 10000 readings.
Answers answersOf(const fs::path& file, bool useSummary, const std::vector<Limits>& limits) {
  Answers a;
  SlotReader reader;
  EXPECT_TRUE(reader.open(file, {}, useSummary).ok());
  a.summarised = reader.summary() != nullptr;
  EXPECT_TRUE(reader.statistics(a.statistics).ok());
  for (const Limits& l : limits) {
    a.searches.emplace_back();
    EXPECT_TRUE(reader.search(l.high, l.low, 10000, a.searches.back()).ok());
  }
  return a;
}

// Count, extremes and every found reading must match exactly; the sign of the minimum is checked
// on its own because -0.0 == 0.0; the average is exact only when exactAverage, else within four
// units in the last place.
void expectSame(const Answers& summary, const Answers& scan, bool exactAverage) {
  EXPECT_EQ(summary.statistics.count, scan.statistics.count);
  // Asserted first so the dereferences below are valid; minimum and average are taken to be
  // present whenever maximum is.
  ASSERT_EQ(summary.statistics.maximum.has_value(), scan.statistics.maximum.has_value());
  if (scan.statistics.maximum) {
    EXPECT_EQ(*summary.statistics.maximum, *scan.statistics.maximum);
    EXPECT_EQ(*summary.statistics.minimum, *scan.statistics.minimum);
    EXPECT_EQ(std::signbit(*summary.statistics.minimum), std::signbit(*scan.statistics.minimum));
    if (exactAverage) {
      EXPECT_EQ(*summary.statistics.average, *scan.statistics.average);
    } else {
      EXPECT_DOUBLE_EQ(*summary.statistics.average, *scan.statistics.average);
    }
  }
  ASSERT_EQ(summary.statistics.deviation.has_value(), scan.statistics.deviation.has_value());
  if (scan.statistics.deviation) {
    EXPECT_NEAR(*summary.statistics.deviation, *scan.statistics.deviation,
                1e-9 * std::fabs(*scan.statistics.deviation));
  }
  ASSERT_EQ(summary.searches.size(), scan.searches.size());
  for (std::size_t i = 0; i < scan.searches.size(); ++i) {
    // The sizes are asserted per search so the element loop stays in range.
    ASSERT_EQ(summary.searches[i].size(), scan.searches[i].size()) << "search " << i;
    for (std::size_t j = 0; j < scan.searches[i].size(); ++j) {
      EXPECT_EQ(summary.searches[i][j].value, scan.searches[i][j].value);
      EXPECT_EQ(summary.searches[i][j].time, scan.searches[i][j].time);
    }
  }
}

// values must not be empty: the last band is the middle reading on both sides, so it finds that
// value and its ties.
std::vector<Limits> limitsFor(const std::vector<double>& values) {
  return {
      {1e7 + 0.5, 1e7 - 0.5},                                 // a narrow band
      {1e7 + 2000, 1e7 + 1000},                               // spikes only
      {1e38, 1e37},                                           // no signal
      {-1, -2},                                               // nothing
      {0, 0},                                                 // both zeros
      {1e300, -1e300},                                        // everything: the first 10,000
      {values[values.size() / 2], values[values.size() / 2]}  // one value and its ties
  };
}

// The chart of readings first .. last of a file, through the summary, against the plain one.
void expectSameChart(const fs::path& file, const std::vector<double>& values, std::int64_t first,
                     std::int64_t last, PlotSize plot = kPlot) {
  // The plain chart is built from readings first through last inclusive; the builder and
  // chartFromSummary are given first and last - first.
  SlotReader reader;
  ASSERT_TRUE(reader.open(file).ok());
  // Fails here when the reader found no summary, so the chart is never drawn by scanning.
  ASSERT_TRUE(reader.summary());
  ChartBuilder builder(last - first, plot);
  ASSERT_TRUE(chartFromSummary(reader, first, last - first, plot, builder).ok());
  const ChartDrawing drawing = builder.finish();
  const std::vector<double> part(values.begin() + first, values.begin() + last + 1);
  const ChartDrawing plain = buildChart(part, plot);
  EXPECT_EQ(drawing.points, plain.points) << first << " to " << last;
  EXPECT_EQ(drawing.scale.maximum, plain.scale.maximum);
  EXPECT_EQ(drawing.scale.minimum, plain.scale.minimum);
  EXPECT_EQ(drawing.readings, plain.readings);
}

struct SummaryCase {
  const char* name;
  SummaryLayout layout;
  Made made;
  std::size_t readings;
  bool noSignal;
  bool exactAverage;  // a single block of the coarsest level sums like the scan
};

TEST(Summary, SameAnswersAsReadingEveryRow) {
  // Only the ByTriggers cases hold no-signal readings; the default-block cases expect an exact
  // average.
  const SummaryCase cases[] = {
      {"small blocks, appended", kSmall, Made::ByTriggers, 20000, true, false},
      {"small blocks, built", kSmall, Made::OnFirstOpen, 20000, false, false},
      {"default blocks, appended", SummaryLayout(), Made::ByTriggers, 70000, true, true},
      {"default blocks, built", SummaryLayout(), Made::OnFirstOpen, 70000, false, true},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    // Seed 7 for every case, so the small and default layouts see the same leading readings.
    const std::vector<double> values = mixedReadings(c.readings, 7, c.noSignal);
    const fs::path file = makeSlot(temp.path(), c.layout, c.made, values);
    const std::vector<Limits> limits = limitsFor(values);
    const Answers summary = answersOf(file, true, limits);
    ASSERT_TRUE(summary.summarised);
    expectSame(summary, answersOf(file, false, limits), c.exactAverage);
    // NULL rows are the only ones not counted; -0.0 and no-signal readings count.
    EXPECT_EQ(summary.statistics.count,
              static_cast<std::int64_t>(std::count_if(values.begin(), values.end(),
                                                      [](double v) { return !std::isnan(v); })));
    // Charts are compared only for files without no-signal readings.
    if (!c.noSignal) {
      const auto n = static_cast<std::int64_t>(values.size());
      expectSameChart(file, values, 0, n - 1);
      expectSameChart(file, values, 1000, n - 777);
      // From 3 to 3 + 64 * 40 + 5 = 2568, a range that starts and ends inside blocks.
      expectSameChart(file, values, 3, 3 + 64 * kPlot.width + 5);
    }
  }
}

TEST(Summary, ChartColumnsWhoseExtremesLieInPartlyCoveredBlocks) {
  // Rising and falling ramps: the extremes of most pixel columns are their edge readings, which
  // lie in blocks the column covers only in part. A tall plot gives every reading its own row.
  const PlotSize tall{40, 400000};
  // Both layouts, so the partly covered blocks occur at every block size.
  for (const SummaryLayout& layout : {kSmall, SummaryLayout()}) {
    TempFolder temp;
    std::vector<double> values;
    // Period 9001: i = 4499 gives 4499, i = 4500 gives -4500, i = 9000 gives -9000, i = 9001 gives
    // 0 again.
    for (int i = 0; i < 100001; ++i) values.push_back(i % 9001 < 4500 ? i % 9001 : -(i % 9001));
    const fs::path file = makeSlot(temp.path(), layout, Made::ByTriggers, values);
    expectSameChart(file, values, 0, 100000, tall);
    expectSameChart(file, values, 2999, 66001, tall);
  }
}

TEST(Summary, ChartRecordDrawsLargeSlotsFromTheSummary) {
  TempFolder temp;
  const std::vector<double> values = mixedReadings(30000, 11, false);
  makeSlot(temp.path(), kSmall, Made::ByTriggers, values);
  common::testing::RecordingPrompter prompter;
  // The model is opened with kPlot, so its drawing is comparable to buildChart with the same size.
  ChartRecordModel model(fixedFolder(temp.path()), prompter, englishText, kPlot);
  model.open();
  model.chooseEntry(0);
  ASSERT_TRUE(model.draw());
  EXPECT_EQ(model.drawing().points, buildChart(values, kPlot).points);
  model.setDrawAll(false);
  // From 29000 and to 17 are expected to chart values[16] through values[28999]: one-based
  // positions taken in either order.
  model.setFromText("29000");
  model.setToText("17");
  ASSERT_TRUE(model.draw());
  const std::vector<double> part(values.begin() + 16, values.begin() + 29000);
  EXPECT_EQ(model.drawing().points, buildChart(part, kPlot).points);
  // The prompter recorded nothing, so no message was shown during either draw.
  EXPECT_TRUE(prompter.calls().empty());
}

TEST(Summary, AFileWithoutOneGetsItOnceOnFirstOpen) {
  TempFolder temp;
  const std::vector<double> values = mixedReadings(5000, 3, true);
  const fs::path file = makeSlot(temp.path(), SummaryLayout(), Made::OnFirstOpen, values);
  testing::execSql(file, "PRAGMA journal_mode=DELETE");
  common::testing::RecordingPrompter prompter;
  ViewRecordModel model(fixedFolder(temp.path()), prompter);
  std::vector<double> progress;
  // Building the summary reports progress; the checks expect it to start at 0, end at 1 and never
  // go back.
  model.setProgress([&](double p) { progress.push_back(p); });
  model.open();
  model.selectEntry(0);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_EQ(progress.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_TRUE(prompter.calls().empty());

  // Stored in the file: the next opening finds it current.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  // Level 10 blocks hold nrows summing to all 5000 rows, NULL rows included, while the statistics
  // count only rows with a value.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sum(nrows) FROM summary_blocks WHERE level = 10", -1, &q,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(q, 0), 5000);
  sqlite3_finalize(q);
  sqlite3_close(db);
  progress.clear();
  model.selectEntry(0);
  // The summary is current now, so selecting the entry again reports no progress at all.
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(model.statistics().count,
            std::to_string(std::count_if(values.begin(), values.end(),
                                         [](double v) { return !std::isnan(v); })));
}

TEST(Summary, AFileThatCannotBeWrittenIsScanned) {
  TempFolder temp;
  const std::vector<double> values = mixedReadings(3000, 5, true);
  const fs::path file = makeSlot(temp.path(), SummaryLayout(), Made::OnFirstOpen, values);
  testing::execSql(file, "PRAGMA journal_mode=DELETE");
  const std::vector<Limits> limits = limitsFor(values);
  // The reference answers come from a scan made while the folder can still be written.
  const Answers scan = answersOf(file, false, limits);
  // The child reports through text: whether it had a summary, the count, the average to six
  // decimals and the size of the first search.
  std::optional<std::string> result = testing::withoutWriteAccess(temp.path(), [&] {
    Answers a = answersOf(file, true, limits);
    return std::string(a.summarised ? "summarised " : "scanned ") +
           std::to_string(a.statistics.count) + " " + std::to_string(*a.statistics.average) + " " +
           std::to_string(a.searches[0].size());
  });
  // Without such a child the test is skipped rather than failed.
  if (!result) GTEST_SKIP() << "no process without write access could be arranged";
  EXPECT_EQ(*result, "scanned " + std::to_string(scan.statistics.count) + " " +
                         std::to_string(*scan.statistics.average) + " " +
                         std::to_string(scan.searches[0].size()));
}

// What another program may do to the readings after the summary was made.
struct Change {
  const char* name;
  const char* sql;
  // When true the change runs on a connection with triggers switched off, so the summary triggers
  // do not see it.
  bool withoutTriggers = false;  // a connection with triggers switched off
};

TEST(Summary, ChangesByOtherProgramsAreNeverAnsweredFromAStaleSummary) {
  // Each change runs on a fresh file of 3000 readings made with triggers and small blocks.
  const Change changes[] = {
      {"update to a new maximum", "UPDATE read SET read_value = 1e9 WHERE rowid = 1500"},
      {"update to no value", "UPDATE read SET read_value = NULL WHERE rowid = 10"},
      {"update of the time only", "UPDATE read SET read_time = 0.5 WHERE rowid = 11"},
      {"delete a range", "DELETE FROM read WHERE rowid BETWEEN 100 AND 2000"},
      {"delete the maximum",
       "DELETE FROM read WHERE read_value = (SELECT max(read_value) FROM read)"},
      {"delete all", "DELETE FROM read"},
      {"append", "INSERT INTO read VALUES (-5e9, 0.5)"},
      {"replace a row",
       "INSERT OR REPLACE INTO read (rowid, read_value, read_time) "
       "VALUES (7, -1e10, 0.1)"},
      {"insert into a gap",
       "DELETE FROM read WHERE rowid = 40; INSERT INTO read (rowid, "
       "read_value, read_time) VALUES (40, 3e9, 0.1)"},
      {"move rows", "UPDATE read SET rowid = rowid + 100000 WHERE rowid > 2990"},
      {"triggers dropped", "DROP TRIGGER summary_append; INSERT INTO read VALUES (7e9, 0.2)"},
      {"table made anew",
       "CREATE TABLE copy AS SELECT * FROM read; DROP TABLE read; CREATE "
       "TABLE read (read_value, read_time REAL); INSERT INTO read SELECT * "
       "FROM copy WHERE rowid % 2 = 0; DROP TABLE copy"},
      {"append past switched-off triggers", "INSERT INTO read VALUES (8e9, 0.2)", true},
      {"the summary table dropped", "DROP TABLE summary_blocks"},
      {"its index dropped", "DROP INDEX summary_blocks_by_level"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TempFolder temp;
    const std::vector<double> values = mixedReadings(3000, 9, false);
    const fs::path file = makeSlot(temp.path(), kSmall, Made::ByTriggers, values);
    const std::vector<Limits> limits = limitsFor(values);
    // The summary is confirmed before the change, so each change meets an existing summary.
    ASSERT_TRUE(answersOf(file, true, limits).summarised);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    if (change.withoutTriggers) {
      sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    }
    // sqlite3_exec runs every statement of a semicolon-separated string in turn.
    ASSERT_EQ(sqlite3_exec(db, change.sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    const Answers summary = answersOf(file, true, limits);
    // After any change the reader must still report a summary and give the scan's answers.
    EXPECT_TRUE(summary.summarised);
    expectSame(summary, answersOf(file, false, limits), false);
    SlotReader reader;
    ASSERT_TRUE(reader.open(file).ok());
    std::int64_t rows = 0, scanned = 0;
    ASSERT_TRUE(reader.rowCount(rows).ok());
    // The same reader is reopened without the summary, so the row count is compared with a plain
    // count.
    ASSERT_TRUE(reader.open(file, {}, false).ok());
    ASSERT_TRUE(reader.rowCount(scanned).ok());
    EXPECT_EQ(rows, scanned);
  }
}

TEST(Summary, RecordingIntoAFileWithoutOneGivesItOne) {
  TempFolder temp;
  const fs::path file = testing::slotFile(temp.path(), 3);
  // Two readings without a summary, then the rollback journal, before a session records into it.
  testing::writeSlot(file, {kStamp}, {{1.5, 0.1}, {2.5, 0.2}});
  testing::execSql(file, "PRAGMA journal_mode=DELETE");
  RecordSession session;
  ASSERT_TRUE(session.open(file, kStamp).ok());
  ASSERT_TRUE(session.append(-4, 0.3).ok());
  session.close();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(
                db, "SELECT sum(nrows), max(vlast_at) FROM summary_blocks WHERE level = 10", -1, &q,
                nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  // The two written rows and the one appended by the session: 3 rows, and 3 for max(vlast_at).
  EXPECT_EQ(sqlite3_column_int64(q, 0), 3);
  EXPECT_EQ(sqlite3_column_int64(q, 1), 3);
  sqlite3_finalize(q);
  sqlite3_close(db);
}

TEST(Summary, TheStoreKeepsItWhileRecording) {
  TempFolder temp;
  ASSERT_TRUE(SlotFolder(temp.path()).createSlot(2).ok());
  RecordSession session;
  ASSERT_TRUE(session.open(testing::slotFile(temp.path(), 2), kStamp).ok());
  const std::vector<double> values = mixedReadings(400, 13, true);
  // Every value goes in through the session, including NaN and no-signal readings.
  for (double v : values) ASSERT_TRUE(session.append(v, 0.25).ok());
  // Read while the run still writes, and after it ended.
  const std::vector<Limits> limits = limitsFor(values);
  // Pass 0 reads while the session is still open; its close ends the run, so pass 1 reads after
  // it, and close is called once more.
  for (int pass = 0; pass < 2; ++pass) {
    const Answers summary = answersOf(testing::slotFile(temp.path(), 2), true, limits);
    EXPECT_TRUE(summary.summarised);
    expectSame(summary, answersOf(testing::slotFile(temp.path(), 2), false, limits), true);
    session.close();
  }
}

}  // namespace
}  // namespace records
