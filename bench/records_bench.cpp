// The record store and record browsing against named baselines measured in the same run.
//
//   append  durable appends through RecordStore::appendReading (text to value, "%.30f" rounding,
//           one synced insert each), at the run's fastest pace (one per 100 ms) and back to back;
//           baseline: the same line written to a plain file with write() + fdatasync(), the least
//           any durable append costs.
//   page    opening range entry k of a 10-million-reading slot (open the file, read its 10,000
//           rows into grid texts) for k near the start and near the end; baseline: the same page
//           reached by stepping a "select * from read" cursor forward k x 10,000 rows.
//   stats   count, maximum, minimum and average of that slot; baseline: the statistics query as
//           SQL in SQLite ("select avg(read_value) ..., count(...), max(...), min(...) from read").
//   csv     the CSV export of that slot; baseline: sqlite3 -csv of the same table into a file.
//   chart   the chart geometry of all readings of that slot (one pass, at most four points per
//           pixel column); baseline: the plain drawing, two passes and one segment per reading.
//
// usage: records_bench [--data DIR] [--readings N] [--pace-seconds S] [--sqlite3 PATH] [SECTION...]
// The slot is made once in DIR (default ./records-bench-data) and reused while it holds N
// readings (default 10,000,000). Timings are medians of a few runs with the file in the page
// cache.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/prompter.h"
#include "records/browse.h"
#include "records/chart.h"
#include "records/number_text.h"
#include "records/record_store.h"
#include "records/slot_reader.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using records::Status;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "records_bench: %s\n", what.c_str());
  std::exit(1);
}

void check(const Status& status) {
  if (!status) die(status.message());
}

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

double timeOnce(const std::function<void()>& work) {
  auto start = Clock::now();
  work();
  return seconds(Clock::now() - start);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double medianOf(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(timeOnce(work));
  return median(times);
}

std::string ms(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
  return text;
}

// ---- append
// ---------------------------------------------------------------------------------------

class SilentPrompter : public common::Prompter {
 public:
  int message(const std::string& text, const std::string&, Icon, Buttons) override {
    die("unexpected message: " + text);
  }
};

class NoSettingMode : public records::SettingModeHost {
 public:
  void showSettingMode() override { die("unexpected Setting Mode"); }
};

// A reading as the counter sends it.
std::string replyText(std::int64_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.11E", 1.0e7 + 0.001 * static_cast<double>(i % 100000));
  return text;
}

struct Latencies {
  double perSecond = 0;
  double median = 0, p99 = 0, worst = 0;
};

Latencies summarize(std::vector<double> times, double wall) {
  Latencies l;
  std::sort(times.begin(), times.end());
  l.perSecond = static_cast<double>(times.size()) / wall;
  l.median = times[times.size() / 2];
  l.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  l.worst = times.back();
  return l;
}

// Calls append n times, one every `interval` (0: back to back); returns the latencies.
Latencies drive(int n, std::chrono::milliseconds interval,
                const std::function<void(std::int64_t)>& append) {
  std::vector<double> times;
  auto start = Clock::now();
  auto next = start;
  for (int i = 0; i < n; ++i) {
    if (interval.count() > 0) {
      std::this_thread::sleep_until(next);
      next += interval;
    }
    auto t0 = Clock::now();
    append(i);
    times.push_back(seconds(Clock::now() - t0));
  }
  return summarize(times, seconds(Clock::now() - start));
}

void benchAppend(const fs::path& data, double paceSeconds) {
  const fs::path folder = data / "append";
  fs::remove_all(folder);
  fs::create_directories(folder);

  records::RecordSettings settings;
  settings.saveEnabled = true;
  settings.slotNumber = 1;
  SilentPrompter prompter;
  NoSettingMode settingMode;
  records::SystemLocalClock clock;
  records::RecordStore store(settings, records::fixedFolder(folder), prompter, settingMode, clock);
  store.prepareRecording();
  if (!store.recording()) die("no session");

  const fs::path plain = folder / "plain.csv";
  int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot create " + plain.string());
  auto plainAppend = [&](std::int64_t i) {
    std::string line = "\"14 : 03 : 27\"," + replyText(i) + "\r\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) die("write");
    if (::fdatasync(fd) != 0) die("fdatasync");
  };
  auto storeAppend = [&](std::int64_t i) { store.appendReading(replyText(i)); };

  const int paced = std::max(5, static_cast<int>(paceSeconds * 10));
  const auto tick = std::chrono::milliseconds(100);
  Latencies paceBase = drive(paced, tick, plainAppend);
  Latencies paceOurs = drive(paced, tick, storeAppend);
  const int bulk = 3000;
  Latencies bulkBase = drive(bulk, std::chrono::milliseconds(0), plainAppend);
  Latencies bulkOurs = drive(bulk, std::chrono::milliseconds(0), storeAppend);
  ::close(fd);
  store.endRecording();

  std::printf("append, at the run's pace (one reading per 100 ms, %d readings):\n", paced);
  std::printf("  store        median %s  p99 %s  worst %s = %.2f%% of the 100 ms tick\n",
              ms(paceOurs.median).c_str(), ms(paceOurs.p99).c_str(), ms(paceOurs.worst).c_str(),
              paceOurs.worst / 0.1 * 100);
  std::printf("  baseline     median %s  p99 %s  (write + fdatasync of the line)\n",
              ms(paceBase.median).c_str(), ms(paceBase.p99).c_str());
  std::printf("  ratio        %.2f x the baseline's median time\n",
              paceOurs.median / paceBase.median);
  std::printf("append, back to back (%d readings):\n", bulk);
  std::printf("  store        %.0f durable appends/s\n", bulkOurs.perSecond);
  std::printf("  baseline     %.0f lines/s (write + fdatasync)\n", bulkBase.perSecond);
  std::printf("  ratio        %.2f of the baseline's rate\n",
              bulkOurs.perSecond / bulkBase.perSecond);
  fs::remove_all(folder);
}

// ---- the 10-million-reading slot --------------------------------------------------------------

// A counter reading around 10 MHz with noise and slow drift, one per second of the day.
fs::path ensureSlot(const fs::path& data, std::int64_t readings) {
  const fs::path folder = data / "slot";
  const fs::path file = folder / "DBfile_DB1.mdb";
  {
    records::SlotReader reader;
    std::int64_t rows = -1;
    if (reader.open(file).ok() && reader.rowCount(rows).ok() && rows == readings) return file;
  }
  std::printf("making %lld readings in %s ...\n", static_cast<long long>(readings), file.c_str());
  std::fflush(stdout);
  fs::remove_all(folder);
  fs::create_directories(folder);
  records::SlotFolder slots(folder);
  check(slots.createSlot(1));
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("open");
  sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN; INSERT INTO read_date VALUES (40490.5857291667)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO read VALUES (?1, ?2)", -1, &insert, nullptr);
  std::mt19937_64 random(6284);
  std::normal_distribution<double> noise(0, 0.002);
  double drift = 0;
  for (std::int64_t i = 0; i < readings; ++i) {
    drift += noise(random) * 0.01;
    sqlite3_bind_double(insert, 1, records::roundedReading(1.0e7 + drift + noise(random)));
    sqlite3_bind_double(insert, 2, static_cast<double>(i % 86400) / 86400.0);
    if (sqlite3_step(insert) != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  sqlite3_close(db);
  return file;
}

void benchPage(const fs::path& file, std::int64_t readings) {
  const int last = static_cast<int>((readings - 1) / records::kPageRows);
  const int near[] = {1, last};
  double ours[2], walked[2];
  for (int j = 0; j < 2; ++j) {
    const int k = near[j];
    ours[j] = medianOf(9, [&] {
      records::SlotReader reader;
      check(reader.open(file));
      std::vector<records::GridRow> rows;
      check(records::pageRows(reader, k, rows));
      if (rows.empty()) die("empty page");
    });
    walked[j] = medianOf(3, [&] {
      sqlite3* db = nullptr;
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
      sqlite3_stmt* all = nullptr;
      sqlite3_prepare_v2(db, "select * from read", -1, &all, nullptr);
      std::int64_t skip = std::int64_t{k} * records::kPageRows;
      std::vector<records::GridRow> rows;
      while (sqlite3_step(all) == SQLITE_ROW) {
        if (skip > 0) {
          --skip;
          continue;
        }
        rows.push_back(records::browseRow(
            static_cast<int>(rows.size()) + 1,
            records::Reading{sqlite3_column_double(all, 0), sqlite3_column_double(all, 1)}));
        if (rows.size() == static_cast<std::size_t>(records::kPageRows)) break;
      }
      sqlite3_finalize(all);
      sqlite3_close(db);
    });
  }
  std::printf("page of 10,000 rows in %lld readings:\n", static_cast<long long>(readings));
  std::printf("  store        k=%d %s, k=%d %s: near the end / near the start = %.2f\n", near[0],
              ms(ours[0]).c_str(), near[1], ms(ours[1]).c_str(), ours[1] / ours[0]);
  std::printf("  baseline     k=%d %s, k=%d %s (cursor stepped forward k x 10,000 rows)\n", near[0],
              ms(walked[0]).c_str(), near[1], ms(walked[1]).c_str());
  std::printf("  ratio        k=%d: %.1f x faster than the baseline\n", near[1],
              walked[1] / ours[1]);
}

void benchStats(const fs::path& file) {
  records::Statistics statistics;
  double ours = medianOf(3, [&] {
    records::SlotReader reader;
    check(reader.open(file));
    check(reader.statistics(statistics));
  });
  double sqlAverage = 0;
  double sql = medianOf(3, [&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "select avg(read_value) as avg_num ,count(read_value) as sum_num "
                       ",max(read_value) as max_num ,min(read_value) as min_num from read",
                       -1, &query, nullptr);
    if (sqlite3_step(query) != SQLITE_ROW) die(sqlite3_errmsg(db));
    sqlAverage = sqlite3_column_double(query, 0);
    sqlite3_finalize(query);
    sqlite3_close(db);
  });
  std::printf("statistics of %lld readings:\n", static_cast<long long>(statistics.count));
  std::printf("  store        %s (average %s)\n", ms(ours).c_str(),
              records::statisticText(*statistics.average).c_str());
  std::printf("  baseline     %s (the statistics query in SQLite; average %s)\n", ms(sql).c_str(),
              records::statisticText(sqlAverage).c_str());
  std::printf("  ratio        %.2f x faster than the baseline\n", sql / ours);
}

void benchCsv(const fs::path& file, const fs::path& data, const std::string& sqlite3Program) {
  const fs::path ours = data / "export.csv", theirs = data / "sqlite3.csv";
  records::Status error;
  const std::string entry = records::viewRecordEntry(1, 40490.5857291667);
  double t = medianOf(3, [&] {
    if (records::exportCsv(file, entry, ours, error) != records::CsvOutcome::Completed) {
      die("export failed: " + error.message());
    }
  });
  const std::string command = sqlite3Program + " -csv '" + file.string() +
                              "' 'select * from read' > '" + theirs.string() + "'";
  double base = medianOf(3, [&] {
    if (std::system(command.c_str()) != 0) die("failed: " + command);
  });
  const double ourSize = static_cast<double>(fs::file_size(ours)) / 1e6;
  const double theirSize = static_cast<double>(fs::file_size(theirs)) / 1e6;
  std::printf("CSV export:\n");
  std::printf("  store        %.2f s, %.0f MB (%.0f MB/s)\n", t, ourSize, ourSize / t);
  std::printf("  baseline     %.2f s, %.0f MB (%.0f MB/s; %s -csv of the same table)\n", base,
              theirSize, theirSize / base, sqlite3Program.c_str());
  std::printf("  ratio        %.2f x faster than the baseline\n", base / t);
  fs::remove(ours);
  fs::remove(theirs);
}

void benchChart(const fs::path& file, std::int64_t readings) {
  const records::PlotSize plot;
  records::ChartDrawing drawing;
  double ours = medianOf(3, [&] {
    records::SlotReader reader;
    check(reader.open(file));
    records::RowCursor cursor;
    check(reader.openRows(0, readings, cursor, true));
    records::ChartBuilder builder(readings - 1, plot);
    while (cursor.next()) builder.add(cursor.row().value);
    check(cursor.status());
    drawing = builder.finish();
  });
  std::size_t segments = 0;
  double plain = medianOf(3, [&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* values = nullptr;
    sqlite3_prepare_v2(db, "select read_value from read", -1, &values, nullptr);
    records::ChartScale scale;
    bool first = true;
    while (sqlite3_step(values) == SQLITE_ROW) {
      double v = sqlite3_column_double(values, 0);
      if (first) scale.first = v;
      first = false;
      scale.maximum = std::max(scale.maximum, v);
      scale.minimum = std::min(scale.minimum, v);
    }
    scale.scale = records::scaleForSpread(scale.spread());
    scale.segments = readings - 1;
    sqlite3_reset(values);
    std::vector<records::PixelSegment> out;
    out.reserve(static_cast<std::size_t>(readings));
    records::PixelPoint previous{};
    for (std::int64_t i = 0; sqlite3_step(values) == SQLITE_ROW; ++i) {
      records::PixelPoint p{records::chartColumn(i, scale.segments, plot),
                            scale.row(sqlite3_column_double(values, 0), plot)};
      if (i > 0) out.push_back(records::PixelSegment{previous, p});
      previous = p;
    }
    segments = out.size();
    sqlite3_finalize(values);
    sqlite3_close(db);
  });
  std::printf("chart of %lld readings:\n", static_cast<long long>(readings));
  std::printf("  store        %s, %zu points\n", ms(ours).c_str(), drawing.points.size());
  std::printf("  baseline     %s, %zu segments (two passes, a segment per reading)\n",
              ms(plain).c_str(), segments);
  std::printf("  ratio        %.2f x faster than the baseline; %.0f x fewer segments to draw\n",
              plain / ours,
              static_cast<double>(segments) / static_cast<double>(drawing.points.size() - 1));
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data = "records-bench-data";
  std::int64_t readings = 10000000;
  double paceSeconds = 5;
  std::string sqlite3Program = "sqlite3";
  std::vector<std::string> sections;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--data") {
      data = value();
    } else if (a == "--readings") {
      readings = std::atoll(value().c_str());
    } else if (a == "--pace-seconds") {
      paceSeconds = std::atof(value().c_str());
    } else if (a == "--sqlite3") {
      sqlite3Program = value();
    } else if (a == "append" || a == "page" || a == "stats" || a == "csv" || a == "chart") {
      sections.push_back(a);
    } else {
      die("usage: records_bench [--data DIR] [--readings N] [--pace-seconds S] [--sqlite3 PATH] "
          "[append|page|stats|csv|chart]...");
    }
  }
  if (readings < 2 * records::kPageRows) die("--readings must be at least 20000");
  if (sections.empty()) sections = {"append", "page", "stats", "csv", "chart"};
  fs::create_directories(data);
  auto wanted = [&](const char* s) {
    return std::find(sections.begin(), sections.end(), s) != sections.end();
  };
  if (wanted("append")) benchAppend(data, paceSeconds);
  if (!wanted("page") && !wanted("stats") && !wanted("csv") && !wanted("chart")) return 0;
  const fs::path file = ensureSlot(data, readings);
  if (wanted("page")) benchPage(file, readings);
  if (wanted("stats")) benchStats(file);
  if (wanted("csv")) benchCsv(file, data, sqlite3Program);
  if (wanted("chart")) benchChart(file, readings);
  return 0;
}
