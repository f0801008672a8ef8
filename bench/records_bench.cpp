// The record store and record browsing against baselines measured in the same process.
//
// Most sections compare the slot file's summary (records/summary.h) with the code that read every
// reading before it ("full scan": SlotReader opened without its summary), on the same file:
//
//   append  durable appends through RecordSession (one synced insert each, the summary kept by
//           the file's triggers), at the run's pace (one per 100 ms) and back to back; baselines:
//           the same appends into a file without summary tables and triggers (today's file), and
//           a line written to a plain file with write() + fdatasync().
//   stats   count, maximum, minimum and average (open the file, compute); baseline: full scan.
//   view    View Record opening a slot: statistics, range list and the first page; baseline:
//           the same through the full scan.
//   page    range entry k of the slot near its start and near its end; baseline: full scan.
//   search  HI/LO search for a band that about 0.1 % of the readings fall into (the top of the
//           data); baselines: the full scan, and the sqlite3 program running the search query.
//   chart   Chart Record drawing all readings (the points of every pixel column); baseline: the
//           full scan through the same ChartBuilder.
//   csv     the CSV export of the slot; baseline: sqlite3 -csv of the same table into a file.
//
// Each section also prints the peak resident memory it needed (VmHWM, reset before it).
//
// usage: records_bench [--data DIR] [--readings N[,N...]] [--pace-seconds S] [--sqlite3 PATH]
//                      [SECTION...]
// A slot of N readings is made once in DIR (default ./records-bench-data) with a bulk insert as
// a file without summary, and its summary is built as the first opening builds it (timed); it is
// reused while it holds N readings. Default N is 10,000,000; `--readings 10000000,100000000`
// also runs the 100-million slot (some 2.6 GB and several minutes to make). Timings are medians
// of a few runs with the file in the page cache.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/prompter.h"
#include "records/browse.h"
#include "records/chart.h"
#include "records/chart_record.h"
#include "records/number_text.h"
#include "records/record_store.h"
#include "records/slot_reader.h"
#include "records/summary.h"
#include "records/view_record.h"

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

// The processor time of the process, which other programs on a busy machine change less.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double lastCpuMedian = 0;  // of the last medianOf()

double medianOf(int runs, const std::function<void()>& work) {
  std::vector<double> times, cpu;
  for (int i = 0; i < runs; ++i) {
    const double c = cpuSeconds();
    times.push_back(timeOnce(work));
    cpu.push_back(cpuSeconds() - c);
  }
  lastCpuMedian = median(cpu);
  return median(times);
}

std::string ms(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f ms", s * 1e3);
  return text;
}

// Peak resident memory since the last reset, in MB (VmHWM; the reset needs Linux 4.0).
void resetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Runs work once with the peak memory reset before; returns that peak.
double peakOf(const std::function<void()>& work) {
  resetPeakMemory();
  work();
  return peakMegabytes();
}

// ---- append
// ---------------------------------------------------------------------------------------

class SilentPrompter : public common::Prompter {
 public:
  int message(const std::string& text, const std::string&, Icon, Buttons) override {
    die("unexpected message: " + text);
  }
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

// A slot file as the store makes it (with its summary), or as files were made before the summary
// existed (tables read and read_date only).
fs::path makeAppendSlot(const fs::path& folder, int slot, bool withSummary) {
  records::SlotFolder slots(folder);
  check(slots.createSlot(slot));
  const fs::path file = slots.slotPath(slot);
  if (!withSummary) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("open");
    // Every table and trigger of the summary, whatever its layout.
    std::string drop;
    sqlite3_stmt* names = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT type, name FROM sqlite_master WHERE name LIKE 'summary%' AND type "
                       "IN ('table', 'trigger') ORDER BY type DESC",
                       -1, &names, nullptr);
    while (sqlite3_step(names) == SQLITE_ROW) {
      drop += std::string("DROP ") + reinterpret_cast<const char*>(sqlite3_column_text(names, 0)) +
              " " + reinterpret_cast<const char*>(sqlite3_column_text(names, 1)) + ";";
    }
    sqlite3_finalize(names);
    if (sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      die(sqlite3_errmsg(db));
    }
    sqlite3_close(db);
  }
  return file;
}

void benchAppend(const fs::path& data, double paceSeconds) {
  const fs::path folder = data / "append";
  fs::remove_all(folder);
  fs::create_directories(folder);

  records::RecordSession withSummary, without;
  check(withSummary.open(makeAppendSlot(folder, 1, true), 40490.5));
  check(without.open(makeAppendSlot(folder, 2, false), 40490.5));

  const fs::path plain = folder / "plain.csv";
  int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) die("cannot create " + plain.string());
  auto plainAppend = [&](std::int64_t i) {
    std::string line = "\"14 : 03 : 27\"," + replyText(i) + "\r\n";
    if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) die("write");
    if (::fdatasync(fd) != 0) die("fdatasync");
  };
  auto value = [](std::int64_t i) {
    return records::roundedReading(std::atof(replyText(i).c_str()));
  };
  auto oursAppend = [&](std::int64_t i) { check(withSummary.append(value(i), 0.5)); };
  auto todayAppend = [&](std::int64_t i) { check(without.append(value(i), 0.5)); };

  // Interleaved, so that a disk busy with other work hurts all of them alike: at the pace, the
  // three appends of a tick in turn; back to back, rounds of each in turn.
  const int paced = std::max(5, static_cast<int>(paceSeconds * 10));
  std::vector<double> paceOursTimes, paceTodayTimes, pacePlainTimes;
  {
    auto next = Clock::now();
    for (int i = 0; i < paced; ++i) {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(100);
      for (int k = 0; k < 3; ++k) {
        const int which = (i + k) % 3;
        const double t = timeOnce([&] {
          if (which == 0) oursAppend(i);
          if (which == 1) todayAppend(i);
          if (which == 2) plainAppend(i);
        });
        (which == 0 ? paceOursTimes : which == 1 ? paceTodayTimes : pacePlainTimes).push_back(t);
      }
    }
  }
  const Latencies paceOurs = summarize(paceOursTimes, 1), paceToday = summarize(paceTodayTimes, 1),
                  pacePlain = summarize(pacePlainTimes, 1);
  const int bulk = 3000, rounds = 10;
  std::vector<double> oursRate, todayRate, plainRate;
  for (int round = 0; round < rounds; ++round) {
    plainRate.push_back(drive(bulk / rounds, std::chrono::milliseconds(0), plainAppend).perSecond);
    todayRate.push_back(drive(bulk / rounds, std::chrono::milliseconds(0), todayAppend).perSecond);
    oursRate.push_back(drive(bulk / rounds, std::chrono::milliseconds(0), oursAppend).perSecond);
  }
  ::close(fd);
  withSummary.close();
  without.close();

  std::printf("append, at the run's pace (one reading per 100 ms, %d readings):\n", paced);
  std::printf("  store        median %s  p99 %s  worst %s = %.2f%% of the 100 ms tick\n",
              ms(paceOurs.median).c_str(), ms(paceOurs.p99).c_str(), ms(paceOurs.worst).c_str(),
              paceOurs.worst / 0.1 * 100);
  std::printf("  baseline     median %s  p99 %s  (the same file without summary)\n",
              ms(paceToday.median).c_str(), ms(paceToday.p99).c_str());
  std::printf("  plain file   median %s  p99 %s  (write + fdatasync of the line)\n",
              ms(pacePlain.median).c_str(), ms(pacePlain.p99).c_str());
  std::printf("  ratio        %.2f x the baseline's median time per reading\n",
              paceOurs.median / paceToday.median);
  std::printf("append, back to back (%d readings each):\n", bulk);
  std::printf("  store        %.0f durable appends/s\n", median(oursRate));
  std::printf("  baseline     %.0f durable appends/s (the same file without summary)\n",
              median(todayRate));
  std::printf("  plain file   %.0f lines/s (write + fdatasync)\n", median(plainRate));
  std::printf("  ratio        %.2f x the baseline's time per reading\n",
              median(todayRate) / median(oursRate));
  fs::remove_all(folder);
}

// ---- the large slots ----------------------------------------------------------------------------

// A counter reading around 10 MHz with noise and slow drift, one per second of the day.
fs::path ensureSlot(const fs::path& data, std::int64_t readings) {
  const fs::path folder = data / ("slot-" + std::to_string(readings));
  const fs::path file = folder / "DBfile_DB1.mdb";
  {
    records::SlotReader reader;
    std::int64_t rows = -1;
    if (reader.open(file).ok() && reader.summary() && reader.rowCount(rows).ok() &&
        rows == readings) {
      return file;
    }
  }
  std::printf("making %lld readings in %s ...\n", static_cast<long long>(readings), file.c_str());
  std::fflush(stdout);
  fs::remove_all(folder);
  fs::create_directories(folder);
  // As files were written before the summary: the two tables only.
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) die("open");
  sqlite3_exec(db,
               "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-65536; BEGIN;"
               "CREATE TABLE read (read_value, read_time REAL); CREATE TABLE read_date (r_date "
               "REAL); INSERT INTO read_date VALUES (40490.5857291667)",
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

  // The first opening builds the summary.
  int shown = 0;
  double peak = 0;
  const double t = timeOnce([&] {
    peak = peakOf([&] {
      check(records::SlotSummary::ensure(file, [&](double p) {
        for (; shown < static_cast<int>(p * 20); ++shown) std::fputc('.', stdout);
        std::fflush(stdout);
      }));
    });
  });
  std::printf("\nsummary of %lld readings built in %.1f s (first opening), peak memory %.0f MB\n",
              static_cast<long long>(readings), t, peak);
  return file;
}

void printPeaks(double ours, double base) {
  std::printf("  peak memory  %.0f MB (baseline %.0f MB)\n", ours, base);
}

void benchStats(const fs::path& file) {
  records::Statistics ours, scanned;
  double tOurs = 0, tScan = 0;
  const double mOurs = peakOf([&] {
    tOurs = medianOf(5, [&] {
      records::SlotReader reader;
      check(reader.open(file));
      check(reader.statistics(ours));
    });
  });
  const double mScan = peakOf([&] {
    tScan = medianOf(3, [&] {
      records::SlotReader reader;
      check(reader.open(file, {}, false));
      check(reader.statistics(scanned));
    });
  });
  std::printf("statistics of %lld readings:\n", static_cast<long long>(ours.count));
  std::printf("  summary      %s (average %s)\n", ms(tOurs).c_str(),
              records::statisticText(*ours.average).c_str());
  std::printf("  baseline     %s (full scan; average %s)\n", ms(tScan).c_str(),
              records::statisticText(*scanned.average).c_str());
  std::printf("  ratio        %.1f x faster; target <= 20 ms: %s\n", tScan / tOurs,
              tOurs <= 0.020 ? "met" : "MISSED");
  printPeaks(mOurs, mScan);
}

void benchView(const fs::path& file) {
  SilentPrompter prompter;
  records::ViewRecordModel model(records::fixedFolder(file.parent_path()), prompter);
  model.open();
  double tOurs = 0, tScan = 0;
  const double mOurs = peakOf([&] { tOurs = medianOf(5, [&] { model.selectEntry(0); }); });
  const double mScan = peakOf([&] {
    tScan = medianOf(3, [&] {
      records::SlotReader reader;
      check(reader.open(file, {}, false));
      records::Statistics statistics;
      check(reader.statistics(statistics));
      records::statisticTexts(statistics);
      records::rangeEntries(statistics.count);
      reader.close();
      records::SlotReader pageReader;
      check(pageReader.open(file, {}, false));
      std::vector<records::GridRow> rows;
      check(records::pageRows(pageReader, 0, rows));
    });
  });
  std::printf("View Record opening a slot (statistics, %zu ranges, first page):\n",
              model.ranges().size());
  std::printf("  summary      %s\n", ms(tOurs).c_str());
  std::printf("  baseline     %s (full scan)\n", ms(tScan).c_str());
  std::printf("  ratio        %.1f x faster; target <= 150 ms: %s\n", tScan / tOurs,
              tOurs <= 0.150 ? "met" : "MISSED");
  printPeaks(mOurs, mScan);
}

void benchPage(const fs::path& file, std::int64_t readings) {
  const int last = static_cast<int>((readings - 1) / records::kPageRows);
  const int near[] = {1, last};
  double ours[2], scan[2];
  for (int j = 0; j < 2; ++j) {
    for (bool useSummary : {true, false}) {
      (useSummary ? ours : scan)[j] = medianOf(5, [&] {
        records::SlotReader reader;
        check(reader.open(file, {}, useSummary));
        std::vector<records::GridRow> rows;
        check(records::pageRows(reader, near[j], rows));
        if (rows.empty()) die("empty page");
      });
    }
  }
  std::printf("page of 10,000 rows in %lld readings:\n", static_cast<long long>(readings));
  std::printf("  summary      k=%d %s, k=%d %s\n", near[0], ms(ours[0]).c_str(), near[1],
              ms(ours[1]).c_str());
  std::printf("  baseline     k=%d %s, k=%d %s (full scan: rows counted at opening)\n", near[0],
              ms(scan[0]).c_str(), near[1], ms(scan[1]).c_str());
  std::printf("  ratio        k=%d: %.1f x faster\n", near[1], scan[1] / ours[1]);
}

void benchSearch(const fs::path& file, std::int64_t readings, const std::string& sqlite3Program) {
  // The band holding the top 0.1 % of a sample of the readings.
  double high = 0, low = 0;
  {
    records::SlotReader reader;
    check(reader.open(file));
    std::vector<double> sample;
    std::mt19937_64 random(1);
    std::uniform_int_distribution<std::int64_t> pick(0, readings - 1);
    for (int i = 0; i < 200000; ++i) {
      double v = 0;
      check(reader.valueAt(pick(random), v));
      sample.push_back(v);
    }
    std::sort(sample.begin(), sample.end());
    low = sample[sample.size() - sample.size() / 1000];
    high = sample.back() + 1;
  }
  std::vector<records::Reading> ours, scanned;
  double tOurs = 0, tScan = 0;
  const double mOurs = peakOf([&] {
    tOurs = medianOf(5, [&] {
      records::SlotReader reader;
      check(reader.open(file));
      check(reader.search(high, low, records::kPageRows, ours));
    });
  });
  const double mScan = peakOf([&] {
    tScan = medianOf(3, [&] {
      records::SlotReader reader;
      check(reader.open(file, {}, false));
      check(reader.search(high, low, records::kPageRows, scanned));
    });
  });
  if (ours.size() != scanned.size()) die("the searches disagree");
  char query[200];
  std::snprintf(query, sizeof query,
                "select * from read where read_value <= %.17g and read_value >= %.17g", high, low);
  const std::string command =
      sqlite3Program + " '" + file.string() + "' '" + query + "' > /dev/null";
  const double tShell = medianOf(3, [&] {
    if (std::system(command.c_str()) != 0) die("failed: " + command);
  });
  std::printf("search of %lld readings, %zu found (%.3f %%, the first 10,000 at most):\n",
              static_cast<long long>(readings), ours.size(),
              100.0 * static_cast<double>(ours.size()) / static_cast<double>(readings));
  std::printf("  summary      %s\n", ms(tOurs).c_str());
  std::printf("  baseline     %s (full scan)\n", ms(tScan).c_str());
  std::printf("  sqlite3      %s (%s running the search query)\n", ms(tShell).c_str(),
              sqlite3Program.c_str());
  std::printf(
      "  ratio        %.1f x faster than the full scan, %.1f x faster than sqlite3; "
      "target >= 5 x: %s\n",
      tScan / tOurs, tShell / tOurs, tShell / tOurs >= 5 ? "met" : "MISSED");
  printPeaks(mOurs, mScan);
}

void benchChart(const fs::path& file, std::int64_t readings) {
  const records::PlotSize plot;
  SilentPrompter prompter;
  records::ChartRecordModel model(records::fixedFolder(file.parent_path()), prompter);
  model.open();
  model.chooseEntry(0);
  double tOurs = 0, tScan = 0, cOurs = 0;
  const double mOurs = peakOf([&] {
    tOurs = medianOf(5, [&] {
      if (!model.draw()) die("not drawn");
      model.clear();
    });
    cOurs = lastCpuMedian;
  });
  records::ChartDrawing scanned;
  const double mScan = peakOf([&] {
    tScan = medianOf(3, [&] {
      records::SlotReader reader;
      check(reader.open(file, {}, false));
      records::RowCursor cursor;
      check(reader.openRows(0, readings, cursor, true));
      records::ChartBuilder builder(readings - 1, plot);
      while (cursor.next()) builder.add(cursor.row().value);
      check(cursor.status());
      scanned = builder.finish();
    });
  });
  if (!model.draw() || model.drawing().points != scanned.points) die("the charts disagree");
  std::printf("chart of all %lld readings:\n", static_cast<long long>(readings));
  std::printf("  summary      %s (processor time %s), %zu points\n", ms(tOurs).c_str(),
              ms(cOurs).c_str(), model.drawing().points.size());
  std::printf("  baseline     %s (full scan through the same column reduction)\n",
              ms(tScan).c_str());
  std::printf("  ratio        %.1f x faster; target <= 50 ms: %s\n", tScan / tOurs,
              tOurs <= 0.050 ? "met" : "MISSED");
  printPeaks(mOurs, mScan);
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

}  // namespace

int main(int argc, char** argv) {
  fs::path data = "records-bench-data";
  std::vector<std::int64_t> sizes{10000000};
  double paceSeconds = 5;
  std::string sqlite3Program = "sqlite3";
  std::vector<std::string> sections;
  const char* kSections[] = {"append", "stats", "view", "page", "search", "chart", "csv"};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--data") {
      data = value();
    } else if (a == "--readings") {
      sizes.clear();
      std::string list = value();
      for (std::size_t start = 0; start <= list.size();) {
        std::size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        sizes.push_back(std::atoll(list.substr(start, comma - start).c_str()));
        start = comma + 1;
      }
    } else if (a == "--pace-seconds") {
      paceSeconds = std::atof(value().c_str());
    } else if (a == "--sqlite3") {
      sqlite3Program = value();
    } else if (std::find(std::begin(kSections), std::end(kSections), a) != std::end(kSections)) {
      sections.push_back(a);
    } else {
      die("usage: records_bench [--data DIR] [--readings N[,N...]] [--pace-seconds S] "
          "[--sqlite3 PATH] [append|stats|view|page|search|chart|csv]...");
    }
  }
  for (std::int64_t n : sizes) {
    if (n < 2 * records::kPageRows) die("--readings must be at least 20000");
  }
  if (sections.empty()) sections.assign(std::begin(kSections), std::end(kSections));
  fs::create_directories(data);
  auto wanted = [&](const char* s) {
    return std::find(sections.begin(), sections.end(), s) != sections.end();
  };
  if (wanted("append")) benchAppend(data, paceSeconds);
  for (std::int64_t readings : sizes) {
    if (sections.size() == 1 && wanted("append")) break;
    const fs::path file = ensureSlot(data, readings);
    std::printf("---- %lld readings ----\n", static_cast<long long>(readings));
    if (wanted("stats")) benchStats(file);
    if (wanted("view")) benchView(file);
    if (wanted("page")) benchPage(file, readings);
    if (wanted("search")) benchSearch(file, readings, sqlite3Program);
    if (wanted("chart")) benchChart(file, readings);
    if (wanted("csv")) benchCsv(file, data, sqlite3Program);
  }
  return 0;
}
