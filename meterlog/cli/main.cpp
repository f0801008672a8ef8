// meterlog-cli: logs a counter into an .xlsx workbook from the command line. It drives the
// library exactly as the spreadsheet add-in does (device search, the run setters, AddChart,
// StartTimer ... StopTimer) on the in-memory spreadsheet host with the real-time ticker, then
// saves the workbook.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "common/command_line.h"
#include "meterlog/application.h"
#include "meterlog/memory_host.h"
#include "meterlog/xlsx_writer.h"

namespace {

using meterlog::host::CellValue;

constexpr int kRuntime = 1;

const char* const kHelp = R"(Usage: meterlog-cli [--resource R | --search] [--interval MS]
                    [--count N | --duration HH:MM:SS]
                    [--begin now | --begin "yyyy/mm/dd hh:nn:ss" | --begin trigger]
                    [--chart none|strip|histogram|both] [--points N] [--bins N]
                    --output FILE.xlsx

Logs readings of a model 6284 counter into the sheet "Data" of a new workbook.
  --resource R   open the VISA resource R (e.g. TCPIP::192.168.1.20::inst0::INSTR)
  --search       search as the add-in does (GPIB, the TCP/IP resources of the VISA
                 resource list, USB); print one line per counter found (its *IDN? reply,
                 a tab, its resource) and log from the first. This is the default.
  --interval MS  time between readings in milliseconds (default 1000)
  --count N      stop after N readings
  --duration T   stop after the readings of T (hours:minutes:seconds) at the interval
                 (hours up to 546); without --count or --duration logging runs until
                 interrupted
  --begin        now (default), at a local date and time, or on the counter's
                 external trigger
  --chart        none (default), strip, histogram or both, on chart sheets
  --points N     strip-chart window in readings (default 100)
  --bins N       histogram bins, 3 to 10000 (default 10)
  --output FILE  the workbook to write (required); checked before logging starts
  --help         this text
  --version      the program's name and version

An option's value may also be given as --option=VALUE; -- ends the options.

Progress goes to standard output: one line per reading (number, time, value) and the
waiting states. Ctrl-C (SIGINT) or SIGTERM stops logging as the STOP button does and the
workbook is still written. While waiting for the external trigger, the stop asks whether
the counter has been released on its front panel: on a terminal the question is asked
(answer y to stop; Enter keeps waiting); when standard input is not a terminal it is
answered Yes, and if the counter is still locked the repeated question is answered No, so
logging goes on waiting. A second interrupt while a stop is under way quits at once
without writing the workbook (exit status 130).

The run options are saved in the settings file Tevra/Counter/6284/Tevra6284.ini under
$MODEL6284_SHARED_DOCUMENTS, else $XDG_DATA_HOME, else ~/.local/share, as the add-in
does; a missing file is created with an empty [Information] section. The TCP/IP search
list is $MODEL6284_VISA_RESOURCES, else ~/.config/model6284/visa-resources.conf.

Exit status: 0 success; 1 runtime error (no counter, instrument error during the run,
cannot write the file; one line on standard error); 2 bad usage.
)";

struct UsageError {
  std::string text;
};

struct Options {
  std::string resource;
  bool search = false;
  int interval = 1000;
  int terminating = 0;  // 0: until stopped; 1: count; 2: duration
  int count = 0;
  std::string hh, nn, ss;
  int begin = 1;
  std::string at;
  std::int16_t chart = 0;
  int points = 100;
  int bins = 10;
  std::string output;
};

int parseNumber(const std::string& option, const std::string& text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high)
    throw UsageError{option + " needs a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ", not '" + text + "'"};
  return static_cast<int>(v);
}

common::CommandLine commandLine() {
  common::CommandLine cli("meterlog-cli", kHelp);
  cli.option("--search");
  for (const char* name : {"--resource", "--interval", "--count", "--duration", "--begin",
                           "--chart", "--points", "--bins", "--output"})
    cli.option(name, common::CommandLine::Value::Required);
  return cli;
}

Options parse(const common::CommandLine::Parsed& parsed) {
  Options o;
  bool counted = false, timed = false, haveResource = false;
  if (!parsed.operands.empty())
    throw UsageError{"unexpected argument '" + parsed.operands.front() + "'"};
  for (const auto& [a, given] : parsed.options) {
    auto value = [&given = given] { return given.value_or(""); };
    if (a == "--resource") {
      o.resource = value();
      haveResource = true;
      if (o.resource.empty()) throw UsageError{"--resource needs a resource name"};
    } else if (a == "--search") {
      o.search = true;
    } else if (a == "--interval") {
      o.interval = parseNumber(a, value(), 1, 86400000);
    } else if (a == "--count") {
      o.count = parseNumber(a, value(), 1, 1048576);
      counted = true;
    } else if (a == "--duration") {
      std::string t = value();
      unsigned h = 0, m = 0, s = 0;
      char extra = 0;
      if (std::sscanf(t.c_str(), "%u:%u:%u%c", &h, &m, &s, &extra) != 3 || m > 59 || s > 59 ||
          h > 546 || t.find_first_not_of("0123456789:") != std::string::npos)
        throw UsageError{"--duration needs HH:MM:SS (hours up to 546), not '" + t + "'"};
      o.hh = std::to_string(h);
      o.nn = std::to_string(m);
      o.ss = std::to_string(s);
      timed = true;
    } else if (a == "--begin") {
      std::string b = value();
      if (b == "now") {
        o.begin = 1;
      } else if (b == "trigger") {
        o.begin = 3;
      } else {
        double date = 0;
        if (!meterlog::parseDateTime(b, date))
          throw UsageError{"--begin needs now, trigger or \"yyyy/mm/dd hh:nn:ss\", not '" + b +
                           "'"};
        o.begin = 2;
        o.at = b;
      }
    } else if (a == "--chart") {
      std::string c = value();
      static const char* const kinds[] = {"none", "strip", "histogram", "both"};
      int k = -1;
      for (int j = 0; j < 4; ++j)
        if (c == kinds[j]) k = j;
      if (k < 0) throw UsageError{"--chart needs none, strip, histogram or both, not '" + c + "'"};
      o.chart = static_cast<std::int16_t>(k);
    } else if (a == "--points") {
      o.points = parseNumber(a, value(), 1, 1048576);
    } else if (a == "--bins") {
      o.bins = parseNumber(a, value(), 3, 10000);
    } else if (a == "--output") {
      o.output = value();
      if (o.output.empty()) throw UsageError{"--output needs a file name"};
    }
  }
  if (haveResource && o.search) throw UsageError{"give --resource or --search, not both"};
  if (!haveResource) o.search = true;
  if (counted && timed) throw UsageError{"give --count or --duration, not both"};
  o.terminating = counted ? 1 : timed ? 2 : 0;
  if (o.output.empty()) throw UsageError{"--output FILE.xlsx is required"};
  return o;
}

// One line of a message box's text: its lines joined, a heading ending in ':' by a blank.
std::string oneLine(const std::string& text) {
  std::string out, line;
  auto flush = [&] {
    if (line.empty()) return;
    if (!out.empty()) out += out.back() == ':' ? " " : "; ";
    out += line;
    line.clear();
  };
  for (char c : text) {
    if (c == '\r' || c == '\n')
      flush();
    else
      line += c;
  }
  flush();
  return out;
}

// Message boxes on the terminal. Reports (OK boxes) are errors of the run: one line each on
// standard error. The Yes/No question of a stop while waiting for the trigger is asked on the
// terminal, or answered as --help says when standard input is not one.
class TerminalPrompter : public common::Prompter {
 public:
  int message(const std::string& text, const std::string&, Icon, Buttons buttons) override {
    if (buttons == Buttons::Ok || buttons == Buttons::OkCancel) {
      ++errors;
      std::fprintf(stderr, "meterlog-cli: %s\n", oneLine(text).c_str());
      return kOk;
    }
    std::string shown;
    for (char c : text)
      if (c != '\r') shown += c;
    std::fprintf(stderr, "%s\n", shown.c_str());
    if (!isatty(STDIN_FILENO)) {
      int answer = asked == 0 ? kYes : kNo;
      ++asked;
      std::fprintf(stderr, "Stop now? [y/N] %s (standard input is not a terminal)\n",
                   answer == kYes ? "y" : "n");
      if (answer == kNo)
        std::fprintf(stderr, "meterlog-cli: the counter is still locked; waiting goes on\n");
      return answer;
    }
    std::fprintf(stderr, "Stop now? [y/N] ");
    std::fflush(stderr);
    std::string line;
    if (!std::getline(std::cin, line)) return kNo;
    return (line == "y" || line == "Y" || line == "yes" || line == "Yes") ? kYes : kNo;
  }
  void newStop() { asked = 0; }
  int errors = 0;

 private:
  int asked = 0;
};

// The in-memory host, printing the waiting states as they change.
class TerminalHost : public meterlog::memory::MemoryApplication {
 public:
  void setStatusBar(const std::string& text) override {
    MemoryApplication::setStatusBar(text);
    if (text != shown_ && text != "Reading..." && text != "Ready") {
      std::printf("%s\n", text.c_str());
      std::fflush(stdout);
    }
    shown_ = text;
  }

 private:
  std::string shown_;
};

// Interrupts are taken by a thread of their own (signals are blocked everywhere else), so a
// VISA read in progress is never cut short by one.
std::atomic<bool> g_stopPending{false};

void watchSignals(sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (g_stopPending.exchange(true)) {
      const char text[] =
          "meterlog-cli: interrupted again, quitting without writing the workbook\n";
      ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
      (void)n;
      _exit(130);
    }
  }
}

std::string trimmed(const std::string& s) {
  auto a = s.find_first_not_of(" \t\r\n");
  auto b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The output can be written: checked before hours of logging, not after.
bool writable(const std::string& path, std::string& why) {
  std::error_code ec;
  bool existed = std::filesystem::exists(path, ec);
  std::ofstream probe(path, std::ios::app | std::ios::binary);
  if (!probe) {
    why = std::strerror(errno);
    return false;
  }
  probe.close();
  if (!existed) std::filesystem::remove(path, ec);
  return true;
}

// The add-in is installed with its settings file; without it every member that saves or loads
// a setting would complain, so the command line creates an empty one.
void ensureSettingsFile() {
  std::string folder = meterlog::sharedDocumentsFolder();
  if (folder.empty()) return;
  std::filesystem::path ini = folder + meterlog::kIniRelPath;
  std::error_code ec;
  if (std::filesystem::exists(ini, ec)) return;
  std::filesystem::create_directories(ini.parent_path(), ec);
  std::ofstream(ini, std::ios::binary) << "[Information]\n";
}

int fail(const std::string& text) {
  std::fprintf(stderr, "meterlog-cli: %s\n", text.c_str());
  return kRuntime;
}

int run(const Options& o) {
  std::string why;
  if (!writable(o.output, why)) return fail("cannot write " + o.output + ": " + why);
  ensureSettingsFile();

  TerminalPrompter prompter;
  meterlog::LoopTicker ticker;
  meterlog::Application app(meterlog::Platform{&prompter, &ticker, nullptr, {}});

  // The counter.
  if (o.search) {
    app.FindDevice();
  } else {
    std::string failed = app.FindRsrc2(o.resource);
    if (!failed.empty()) return fail("cannot open " + o.resource);
  }
  int first = -1;
  for (int row = 0; row < 256; ++row) {
    const auto& info = app.devInfo(row);
    if (info[1].empty()) continue;
    if (o.search) std::printf("%s\t%s\n", trimmed(info[0]).c_str(), info[1].c_str());
    if (first < 0) first = row;
  }
  std::fflush(stdout);
  if (first < 0)
    return fail(o.search ? "no model 6284 counter found"
                         : "no model 6284 counter at " + o.resource);
  app.GetIDN(static_cast<std::int16_t>(first));
  app.put_m_wkSesn(app.get_m_IDNSesn());
  prompter.errors = 0;  // search reports (addresses that failed) are not errors of the run

  // The workbook and the run, in the add-in's order.
  TerminalHost excel;
  excel.addCommandBar(meterlog::kTitle);
  auto& sheet = excel.workbook.addSheet("Data");
  meterlog::host::Application* host = &excel;
  app.SetApp(host);
  meterlog::host::Worksheet* target = &sheet;
  app.SetSheet(target);
  app.SetWorkbooksName(o.output);
  sheet.range("A1").setValue(CellValue::of(std::string("Time")));
  sheet.range("B1").setValue(CellValue::of(std::string("Reading")));
  const bool histogram = o.chart == 2 || o.chart == 3;
  if (histogram) {
    sheet.range("C1").setValue(CellValue::of(std::string("Bin")));
    sheet.range("D1").setValue(CellValue::of(std::string("Samples")));
    sheet.range("E1").setValue(CellValue::of(std::string("Cumulative")));
  }
  sheet.range(o.chart == 3 || o.chart == 2 ? "G1" : "F1")
      .setValue(CellValue::of(trimmed(app.get_m_IDNbuff())));
  if (o.chart == 1 || o.chart == 3)
    sheet.range(o.chart == 1 ? "F8" : "G8").setValue(CellValue::of(double(o.points)));
  if (histogram) sheet.range(o.chart == 2 ? "G10" : "G14").setValue(CellValue::of(double(o.bins)));

  try {
    app.SetBegin(o.begin);
    if (o.begin == 2) app.SetAtTime(o.at);
    app.SetTerimnatingUpon(o.terminating);
    app.SetNumberOfReading(o.count);
    if (o.terminating == 2) app.SetStopTime(o.hh, o.nn, o.ss, o.interval);
    std::int16_t kind = o.chart;
    bool inSheet = false;
    app.AddChart(kind, inSheet);
  } catch (const std::exception& e) {
    return fail(std::string("cannot set up the run: ") + e.what());
  }

  std::printf("Logging %s every %d ms into %s\n", app.get_m_IDNAddr().c_str(), o.interval,
              o.output.c_str());
  std::fflush(stdout);
  int printed = 1;  // the last row printed
  auto progress = [&] {
    for (;;) {
      const meterlog::memory::Cell* b = sheet.cell("B" + std::to_string(printed + 1));
      if (!b || b->value.kind != CellValue::Kind::Number) break;
      ++printed;
      CellValue a = sheet.valueAt("A" + std::to_string(printed));
      std::printf("%6d  %s  %.12g\n", printed - 1, meterlog::formatDateTime(a.number).c_str(),
                  b->value.number);
      std::fflush(stdout);
    }
  };

  std::int32_t interval = o.interval;
  app.StartTimer(interval);
  while (!ticker.empty()) {
    ticker.runUntil([&] {
      progress();
      return g_stopPending.load();
    });
    if (g_stopPending) {
      prompter.newStop();
      app.StopTimer();
      g_stopPending = false;
    }
  }
  progress();

  std::string error;
  if (!meterlog::saveXlsx(excel.workbook, o.output, &error))
    return fail("cannot write " + o.output + ": " + error);
  std::printf("%d readings written to %s\n", printed - 1, o.output.c_str());
  // An instrument or spreadsheet error ended the run: reported above, readings kept.
  return prompter.errors > 0 ? kRuntime : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const common::CommandLine cli = commandLine();
  const common::CommandLine::Parsed parsed = cli.parse(argc, argv);
  if (std::optional<int> status = cli.answer(parsed)) return *status;
  Options options;
  try {
    options = parse(parsed);
  } catch (const UsageError& e) {
    return cli.usageError(e.text);
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(watchSignals, set).detach();
  try {
    return run(options);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}
