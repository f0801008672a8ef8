// Workbooks of meterlog-cli as a user of LibreOffice sees them. Each chart kind, begin mode
// (now, at a time, on the trigger) and stop mode (count, duration, Ctrl-C) logs from a simulated
// counter over VXI-11 on loopback; LibreOffice, with a profile of its own and its default
// settings (no recalculation of .xlsx files on load), converts every workbook to .ods in one
// headless run. The test then reads what it shows: the readings, counts, extremes, bin size,
// bin edges and counts and the cumulative shares, and the charts' series ranges and axes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#include "sim/server/control_server.h"
#include "sim_support.h"
#include "test_support.h"

namespace meterlog {
namespace {

using testing::shell;

namespace fs = std::filesystem;

// ---- Just enough of an XML reader for LibreOffice's content.xml ----

struct Tag {
  // Keeps the name exactly as written, so callers test end tags against the slash form, e.g.
  // "/table:table".
  std::string name;  // "table:table-cell", or "/table:table-cell" for an end tag
  std::map<std::string, std::string> attributes;
  // Set when the tag ends in '/'. The slash is dropped before the name and attributes are read.
  bool empty = false;  // <x/>
  // Unescaped character data between this tag's '>' and the next '<'. For an end tag it is the
  // text that follows it. It is empty when no further '<' exists.
  std::string text;    // character data up to the next tag
};

// Replaces the five predefined entities in turn. "&amp;" comes last, so "&amp;lt;" becomes the
// literal "&lt;" and not "<". After each replacement the search resumes one character on, past the
// single character just inserted, so that character is never rescanned.
std::string unescape(std::string s) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : kEntities)
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += 1)
      s.replace(at, std::strlen(from), to);
  return s;
}

// Splits the document into a flat list of tags in document order with no nesting; callers follow
// structure from start and end tags themselves. Scanning stops at a '<' that has no closing '>'.
std::vector<Tag> tags(const std::string& xml) {
  std::vector<Tag> out;
  std::size_t p = 0;
  while ((p = xml.find('<', p)) != std::string::npos) {
    std::size_t end = xml.find('>', p);
    if (end == std::string::npos) break;
    std::string inner = xml.substr(p + 1, end - p - 1);
    p = end + 1;
    // Skips declarations, processing instructions and comments (anything starting with '?' or
    // '!'), and an empty "<>".
    if (inner.empty() || inner[0] == '?' || inner[0] == '!') continue;
    Tag t;
    t.empty = inner.back() == '/';
    if (t.empty) inner.pop_back();
    // The name runs to the first blank. With no blank, i is npos: the whole inner text is the name
    // and the attribute loop does not run.
    std::size_t i = inner.find_first_of(" \t\n");
    t.name = inner.substr(0, i);
    // Each pass reads one attribute. The key runs from the first non-blank after i up to '='. The
    // character right after '=' is taken as the quote, and the value runs to its next occurrence.
    // For example, table:name="Data" gives key "table:name" and value "Data".
    while (i != std::string::npos && i < inner.size()) {
      std::size_t eq = inner.find('=', i);
      if (eq == std::string::npos) break;
      std::size_t nameStart = inner.find_first_not_of(" \t\n", i);
      char quote = inner[eq + 1];
      std::size_t close = inner.find(quote, eq + 2);
      t.attributes[inner.substr(nameStart, eq - nameStart)] =
          unescape(inner.substr(eq + 2, close - eq - 2));
      // Continues scanning just past the closing quote.
      i = close + 1;
    }
    // The text ends at the next '<'. With none left, the length is 0, so the text is empty.
    std::size_t next = xml.find('<', p);
    t.text = unescape(xml.substr(p, next == std::string::npos ? 0 : next - p));
    out.push_back(std::move(t));
  }
  return out;
}

// Returns an empty string for a missing attribute, so callers treat missing and empty the same.
std::string attr(const Tag& t, const std::string& name) {
  auto it = t.attributes.find(name);
  return it == t.attributes.end() ? std::string() : it->second;
}

// The numbers of one sheet: (row, column) from 1 -> office:value (floats and percentages).
std::map<std::pair<int, int>, double> sheetNumbers(const std::string& contentXml,
                                                   const std::string& sheet) {
  // Only float and percentage cells are stored; text and empty cells are left out, so lookups of
  // those find nothing.
  std::map<std::pair<int, int>, double> cells;
  bool inside = false;
  // row and column are 1-based once incremented. rowRepeat holds the current row's repeat count
  // until its end tag applies it.
  int row = 0, column = 0, rowRepeat = 1;
  for (const Tag& t : tags(contentXml)) {
    // Cells count only inside the table with the requested name; the other sheets' rows are
    // skipped entirely.
    if (t.name == "table:table") inside = attr(t, "table:name") == sheet;
    if (t.name == "/table:table") inside = false;
    if (!inside) continue;
    // A row start moves down one row and back to column 0. Any extra repeated rows are added when
    // the row ends.
    if (t.name == "table:table-row") {
      column = 0;
      std::string repeat = attr(t, "table:number-rows-repeated");
      rowRepeat = repeat.empty() ? 1 : std::stoi(repeat);
      ++row;
    } else if (t.name == "/table:table-row" || (t.name == "table:table-row" && t.empty)) {
      // Skips the repeated copies. For example, a row at 5 with number-rows-repeated="3" covers
      // rows 5 to 7, so the next row gets number 8.
      row += rowRepeat - 1;
    } else if (t.name == "table:table-cell" || t.name == "table:covered-table-cell") {
      std::string repeat = attr(t, "table:number-columns-repeated");
      int n = repeat.empty() ? 1 : std::stoi(repeat);
      std::string type = attr(t, "office:value-type");
      if (type == "float" || type == "percentage")
        for (int i = 1; i <= n; ++i) cells[{row, column + i}] = std::stod(attr(t, "office:value"));
      column += n;
    }
  }
  return cells;
}

// One chart object as LibreOffice keeps it.
struct Chart {
  // chartClass is the series' chart:class, e.g. "chart:bar" or "chart:line". axis is the axis it
  // is attached to, and values is its cell range.
  struct Series {
    std::string chartClass, axis, values;
  };
  std::vector<Series> series;
  std::map<std::string, std::string> axisTitles;  // "primary-x" -> "Bin Range"
  // mutable so that operator[] can be used through a const Chart*, as the histogram check does.
  // Missing keys are inserted.
  mutable std::map<std::string, std::map<std::string, std::string>> axisStyle;
  // The range of the last chart:categories element seen.
  std::string categories;
};

// Reads one chart in a single pass. Properties of each style:style are merged under its name. An
// axis copies the properties of its style, so a style must come before the axis that names it;
// otherwise the axis gets an empty map.
Chart readChart(const std::string& xml) {
  Chart c;
  std::map<std::string, std::map<std::string, std::string>> styles;
  std::string style, axis, axisStyleName;
  bool inTitle = false;
  for (const Tag& t : tags(xml)) {
    if (t.name == "style:style") style = attr(t, "style:name");
    if (t.name == "style:chart-properties" || t.name == "style:text-properties")
      for (const auto& [k, v] : t.attributes) styles[style][k] = v;
    if (t.name == "chart:axis") {
      axis = attr(t, "chart:name");
      c.axisStyle[axis] = styles[attr(t, "chart:style-name")];
      // A self-closing axis has no title child, so it is closed at once and a later title is not
      // credited to it.
      if (t.empty) axis.clear();
    }
    if (t.name == "/chart:axis") axis.clear();
    // Titles count only inside an axis; the chart's own title is ignored.
    if (t.name == "chart:title" && !axis.empty()) inTitle = true;
    if (t.name == "/chart:title") inTitle = false;
    // If a title has several paragraphs, the last one wins.
    if (inTitle && t.name == "text:p") c.axisTitles[axis] = t.text;
    if (t.name == "chart:categories") c.categories = attr(t, "table:cell-range-address");
    // Series are kept in document order, which the histogram checks rely on: the bars first, then
    // the line.
    if (t.name == "chart:series")
      c.series.push_back({attr(t, "chart:class"), attr(t, "chart:attached-axis"),
                          attr(t, "chart:values-cell-range-address")});
  }
  return c;
}

// ---- The runs ----

enum class Begin { Now, AtTime, Trigger };
enum class Stop { Count, Duration, Interrupt };

struct Case {
  const char* name;
  const char* chart;
  Begin begin;
  Stop stop;
  int readings;  // Count and Duration: the number logged; Interrupt: at least this many
  // points and bins are 0 when the flag is left off the command line.
  int points;
  int bins;
};

// All eight cases run at the same time, each on its own simulated counter.
const Case kCases[] = {
    {"histogram-now-count", "histogram", Begin::Now, Stop::Count, 12, 0, 5},
    {"both-at-duration", "both", Begin::AtTime, Stop::Duration, 10, 4, 6},
    {"strip-trigger-count", "strip", Begin::Trigger, Stop::Count, 6, 4, 0},
    {"both-now-interrupt", "both", Begin::Now, Stop::Interrupt, 9, 5, 4},
    {"histogram-trigger-interrupt", "histogram", Begin::Trigger, Stop::Interrupt, 7, 0, 5},
    {"strip-at-interrupt", "strip", Begin::AtTime, Stop::Interrupt, 5, 20, 0},
    {"histogram-at-count", "histogram", Begin::AtTime, Stop::Count, 8, 0, 4},
    {"none-now-count", "none", Begin::Now, Stop::Count, 3, 0, 0},
};

// status stays -1 until the child is reaped. triggered and interrupted make sure each action is
// done at most once per run.
struct CliRun {
  const Case* c = nullptr;
  std::unique_ptr<testing::SimulatedCounter> counter;
  pid_t pid = -1;
  int status = -1;
  bool triggered = false, interrupted = false;
  std::string xlsx, log;
};

// Local time a given number of seconds from now, in the form "YYYY/MM/DD HH:MM:SS" that --begin
// takes.
std::string localTimeIn(int seconds) {
  std::time_t t = std::time(nullptr) + seconds;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

// In the child, stdin is /dev/null and stdout and stderr go to the truncated log file. execv uses
// args[0] as a path, with no PATH search. A failed exec exits with 127. The parent gets the pid,
// or -1 if fork failed.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  pid_t pid = fork();
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> argv;
    // A copy is taken because execv needs non-const char*, which data() gives only on a non-const
    // string.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Returns the whole file as bytes, or an empty string if it cannot be opened.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool near(double a, double b) {
  // The tolerance is relative to |b|, with an absolute floor for |b| < 1. For example, b = 1e7
  // allows a difference of 0.01.
  return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

class OfficeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test is skipped, not failed, when soffice or unzip is not on PATH.
    if (system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no LibreOffice";
    if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is missing";
    // The directory name includes the pid, so concurrent test processes do not share files. A
    // leftover directory with the same name is cleared first.
    base_ = fs::temp_directory_path() / ("meterlog-office-" + std::to_string(getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_);
    std::ofstream(base_ / "resources.conf") << "";
    // The VISA layer reads known resources from the file this variable names, as SocketSearchTest
    // writes it. This file lists none.
    setenv("MODEL6284_VISA_RESOURCES", (base_ / "resources.conf").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("MODEL6284_VISA_RESOURCES");
    if (!base_.empty()) fs::remove_all(base_);
  }
  testing::SharedDocuments docs_{"office"};
  fs::path base_;
};

// All runs are started first, then polled together until each exits. One LibreOffice conversion
// follows, and then each workbook is checked.
TEST_F(OfficeTest, EveryChartBeginAndStopModeShowsRightValuesAndBoundCharts) {
  std::vector<CliRun> runs(std::size(kCases));
  int host = 30;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    CliRun& r = runs[i];
    r.c = &kCases[i];
    r.counter = std::make_unique<testing::SimulatedCounter>("127.0.11." + std::to_string(host++));
    // Readings that differ enough to spread over the bins.
    sim::ControlClient(r.counter->controlPath).command("signal noise 1e-4");
    r.xlsx = (base_ / (std::string(r.c->name) + ".xlsx")).string();
    r.log = (base_ / (std::string(r.c->name) + ".log")).string();
    // METERLOG_CLI_PATH is also argv[0], which spawn passes to execv as the program path.
    std::vector<std::string> args = {
        METERLOG_CLI_PATH, "--resource", r.counter->resource(), "--chart", r.c->chart,
        "--output",        r.xlsx};
    auto add = [&](std::initializer_list<std::string> more) {
      args.insert(args.end(), more.begin(), more.end());
    };
    if (r.c->points) add({"--points", std::to_string(r.c->points)});
    if (r.c->bins) add({"--bins", std::to_string(r.c->bins)});
    if (r.c->begin == Begin::AtTime) add({"--begin", localTimeIn(2)});
    if (r.c->begin == Begin::Trigger) add({"--begin", "trigger"});
    if (r.c->stop == Stop::Count)
      add({"--interval", "40", "--count", std::to_string(r.c->readings)});
    // The Duration case expects 10 readings from one second at interval 100.
    if (r.c->stop == Stop::Duration) add({"--interval", "100", "--duration", "00:00:01"});
    // With no count or duration, the run goes on until it is sent SIGINT.
    if (r.c->stop == Stop::Interrupt) add({"--interval", "40"});
    r.pid = spawn(args, r.log);
    ASSERT_GT(r.pid, 0);
  }

  // Trigger the waiting counters, interrupt the open-ended runs, collect the exits.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Each pass handles every unreaped run: trigger, interrupt, then a non-blocking wait. Passes
  // repeat every 20 ms until all have exited or the minute is up.
  for (;;) {
    bool running = false;
    for (CliRun& r : runs) {
      if (r.status >= 0 || r.pid <= 0) continue;
      // The trigger is sent only after the counter has received "init:cont off" from the CLI, so
      // it arrives after that command.
      if (r.c->begin == Begin::Trigger && !r.triggered && r.counter->count("init:cont off") > 0) {
        sim::ControlClient(r.counter->controlPath).command("trigger");
        r.triggered = true;
      }
      // SIGINT is sent once at least the required number of "fetch?" queries has arrived, which
      // makes n at least readings.
      if (r.c->stop == Stop::Interrupt && !r.interrupted &&
          r.counter->count("fetch?") >= r.c->readings) {
        kill(r.pid, SIGINT);
        r.interrupted = true;
      }
      int st = 0;
      if (waitpid(r.pid, &st, WNOHANG) == r.pid)
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
      else
        running = true;
    }
    if (!running) break;
    if (std::chrono::steady_clock::now() > deadline) {
      // Kills and reaps every child still running, so none outlives the test, before failing.
      for (CliRun& r : runs)
        if (r.status < 0) {
          kill(r.pid, SIGKILL);
          waitpid(r.pid, nullptr, 0);
        }
      FAIL() << "meterlog-cli runs did not end within a minute";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A space-separated list of workbooks, each with a leading space, appended to the soffice
  // command.
  std::string files;
  for (const CliRun& r : runs) {
    ASSERT_EQ(r.status, 0) << r.c->name << "\n" << readFile(r.log);
    files += " " + r.xlsx;
  }

  // One office start for all of them, with a profile of its own (default settings).
  const fs::path ods = base_ / "ods";
  // The profile directory under base_ starts empty, so LibreOffice uses its default settings.
  // timeout bounds a hung conversion. Each output is ods/<name>.ods.
  shell("cd " + base_.string() + " && timeout 240 soffice -env:UserInstallation=file://" +
        (base_ / "profile").string() + " --headless --convert-to ods --outdir " + ods.string() +
        files + " >/dev/null 2>&1");

  for (const CliRun& r : runs) {
    SCOPED_TRACE(r.c->name);
    const std::string file = (ods / (std::string(r.c->name) + ".ods")).string();
    ASSERT_TRUE(fs::exists(file)) << "LibreOffice did not convert " << r.xlsx;
    // Only the numbers on the "Data" sheet are read.
    auto cells = sheetNumbers(shell("unzip -p " + file + " content.xml"), "Data");
    // Maps an A1 address to (row, column), with letters read in base 26 and A = 1; for example,
    // "AB3" gives column 28, row 3. A cell with no number gives NaN.
    auto at = [&](const std::string& address) {
      int row = 0, column = 0;
      std::size_t i = 0;
      while (std::isalpha(static_cast<unsigned char>(address[i])))
        column = column * 26 + (address[i++] - 'A' + 1);
      row = std::stoi(address.substr(i));
      auto it = cells.find({row, column});
      return it == cells.end() ? std::nan("") : it->second;
    };

    // The readings: one row each, as many as the counter was asked for.
    std::vector<double> readings;
    // Readings end at the first row whose B cell has no number.
    for (int row = 2; !std::isnan(at("B" + std::to_string(row))); ++row)
      readings.push_back(at("B" + std::to_string(row)));
    const int n = static_cast<int>(readings.size());
    // One row per "fetch?" query the counter answered.
    EXPECT_EQ(n, r.counter->count("fetch?"));
    if (r.c->stop == Stop::Interrupt)
      EXPECT_GE(n, r.c->readings);
    else
      EXPECT_EQ(n, r.c->readings);
    ASSERT_GE(n, 2);
    const std::string kind = r.c->chart;
    const bool both = kind == "both";
    // The reading count sits in F4 for none and strip, and in G4 for the others.
    EXPECT_EQ(at(kind == "none" || kind == "strip" ? "F4" : "G4"), n);

    std::vector<Chart> charts;
    // Embedded charts are stored as "Object N/content.xml". The loop stops at the first N that
    // unzip cannot extract.
    for (int object = 1;; ++object) {
      std::string xml = shell("unzip -p " + file + " 'Object " + std::to_string(object) +
                              "/content.xml' 2>/dev/null");
      if (xml.empty()) break;
      charts.push_back(readChart(xml));
    }
    // A chart is found by its first series: bars for the histogram, a line for the strip chart.
    // The histogram's line series is second, so it is not mistaken for the strip chart.
    auto chartWith = [&](const std::string& chartClass) -> const Chart* {
      for (const Chart& c : charts)
        if (!c.series.empty() && c.series[0].chartClass == chartClass) return &c;
      return nullptr;
    };
    EXPECT_EQ(charts.size(), both ? 2u : kind == "none" ? 0u : 1u);

    if (kind == "strip" || both) {
      EXPECT_EQ(at(both ? "G4" : "F6"), n);
      // The window: the last `points` readings, or all while there are fewer.
      const int first = 2 + std::max(0, n - r.c->points), last = n + 1;
      const Chart* strip = chartWith("chart:line");
      ASSERT_NE(strip, nullptr);
      ASSERT_EQ(strip->series.size(), 1u);
      EXPECT_EQ(strip->series[0].values,
                "Data.B" + std::to_string(first) + ":Data.B" + std::to_string(last));
      EXPECT_EQ(strip->categories,
                "Data.A" + std::to_string(first) + ":Data.A" + std::to_string(last));
    }

    if (kind == "histogram" || both) {
      const int bins = r.c->bins;
      const double lo = *std::min_element(readings.begin(), readings.end());
      const double hi = *std::max_element(readings.begin(), readings.end());
      ASSERT_LT(lo, hi);
      EXPECT_EQ(at(both ? "G6" : "G4"), n);  // histogram count
      EXPECT_EQ(at(both ? "G11" : "G7"), lo);
      EXPECT_EQ(at(both ? "G12" : "G8"), hi);
      const double size = at(both ? "G13" : "G9");
      EXPECT_TRUE(near(size, (hi - lo) / bins)) << size;
      // Edges from minimum + size up by one size each, the last repeated ("above").
      std::vector<double> edges;
      for (int row = 2; row <= bins + 1; ++row) edges.push_back(at("C" + std::to_string(row)));
      // Edge i lies at lo + (i + 1) × size for i up to bins − 2. For example, lo = 0, hi = 4 and
      // bins = 4 give edges 1, 2, 3, 3.
      for (int i = 0; i < bins - 1; ++i)
        EXPECT_TRUE(near(edges[i], lo + (i + 1) * size)) << "edge " << i << ": " << edges[i];
      EXPECT_EQ(edges[bins - 1], edges[bins - 2]);
      double total = 0;
      for (int i = 0; i < bins; ++i) {
        double expected = 0;
        for (double v : readings)
          expected += (i == 0 || v > edges[i - 1]) && (i == bins - 1 || v <= edges[i]) ? 1 : 0;
        double shown = at("D" + std::to_string(i + 2));
        EXPECT_EQ(shown, expected) << "bin " << i;
        // The total adds the shown counts, so each E cell is checked as the running share of all
        // readings.
        total += shown;
        EXPECT_TRUE(near(at("E" + std::to_string(i + 2)), total / n)) << "share " << i;
      }
      EXPECT_EQ(total, n);
      EXPECT_TRUE(near(at("E" + std::to_string(bins + 1)), 1.0));

      const Chart* histogram = chartWith("chart:bar");
      ASSERT_NE(histogram, nullptr);
      // Two series: the counts as bars on the primary y axis, and the cumulative share as a line
      // on the secondary y axis.
      ASSERT_EQ(histogram->series.size(), 2u);
      const std::string end = std::to_string(bins + 1);
      EXPECT_EQ(histogram->series[0].values, "Data.D2:Data.D" + end);
      EXPECT_EQ(histogram->series[0].axis, "primary-y");
      EXPECT_EQ(histogram->categories, "Data.C2:Data.C" + end);
      EXPECT_EQ(histogram->series[1].chartClass, "chart:line");
      EXPECT_EQ(histogram->series[1].values, "Data.E2:Data.E" + end);
      EXPECT_EQ(histogram->series[1].axis, "secondary-y");
      auto titles = histogram->axisTitles;  // a copy: [] adds what is missing
      EXPECT_EQ(titles["secondary-y"], "Cumulative%");
      EXPECT_EQ(titles["primary-y"], "Samples");
      EXPECT_EQ(titles["primary-x"], "Bin Range");
      // A copy of the map. operator[] on it adds an empty string for a missing property.
      auto x = histogram->axisStyle["primary-x"];
      EXPECT_EQ(x["style:rotation-angle"], "60");
      EXPECT_EQ(x["chart:axis-label-position"], "outside-start");
    }
  }
}

}  // namespace
}  // namespace meterlog
