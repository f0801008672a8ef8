// What formatted I/O adds to a query: viQueryf("*IDN?\n", "%t") and viPrintf + viScanf against
// viWrite + viRead of the same query, through our VISA library to a simulator served by this
// process on loopback (SOCKET, HiSLIP and VXI-11). The three ways are timed in short interleaved
// slices, so they see the same conditions on the machine; the figure that matters is the
// difference in microseconds per query. Wall time on a machine others load swings by a factor of
// several from one slice to the next, so the client thread's CPU time (user and system, which
// the load of other processes does not add to) is reported too: what formatted I/O costs in the
// caller's thread, an extra system call included.
//
// usage: visa_formatted_bench [ADDRESS [SECONDS]]   (default 127.0.14.20, 3 s)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/engine/simulator.h"
#include "sim/server/server.h"
#include "sim/testing/vxi11_test_server.h"
#include "visa.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "visa_formatted_bench: %s\n", what.c_str());
  std::exit(1);
}

double threadCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Tally {
  long count = 0;
  double seconds = 0;
  double cpuSeconds = 0;  // this thread's
  double microsPerQuery() const { return 1e6 * seconds / static_cast<double>(count); }
  double cpuMicrosPerQuery() const { return 1e6 * cpuSeconds / static_cast<double>(count); }
};

void run(const std::function<void()>& once, double seconds, Tally& tally) {
  auto start = Clock::now();
  double cpuStart = threadCpuSeconds();
  std::chrono::duration<double> elapsed{};
  do {
    once();
    ++tally.count;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < seconds);
  tally.seconds += elapsed.count();
  tally.cpuSeconds += threadCpuSeconds() - cpuStart;
}

void expect(ViStatus s, const char* what) {
  if (s < VI_SUCCESS) die(std::string(what) + " failed, status " + std::to_string(s));
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = argc > 1 ? argv[1] : "127.0.14.20";
  double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: visa_formatted_bench [ADDRESS [SECONDS]]\n");
    return 2;
  }
  ::unsetenv("MODEL6284_VISA_LIBRARY");
  sim::Simulator simulator;
  auto socketServer = sim::startSocketServer(simulator, host, 0);
  auto hislipServer = sim::startHislipServer(simulator, host, 0);
  auto vxi11Server = sim::testing::startVxi11TestServer(simulator, host);

  ViSession rm = VI_NULL;
  expect(viOpenDefaultRM(&rm), "viOpenDefaultRM");
  struct Row {
    Row(std::string l, std::string r) : label(std::move(l)), resource(std::move(r)) {}
    std::string label;
    std::string resource;
    ViSession vi = VI_NULL;
    Tally raw, queryf, printfScanf;
    std::vector<double> queryfDiffs, printfScanfDiffs;  // per round, us per query
    std::vector<double> queryfCpuDiffs, printfScanfCpuDiffs;
  };
  std::vector<Row> rows = {
      {"SOCKET", "TCPIP::" + host + "::" + std::to_string(socketServer->port()) + "::SOCKET"},
      {"HiSLIP",
       "TCPIP::" + host + "::hislip0," + std::to_string(hislipServer->port()) + "::INSTR"},
      {"VXI-11", "TCPIP::" + host + "::inst0::INSTR"},
  };
  for (Row& r : rows) {
    expect(viOpen(rm, r.resource.c_str(), VI_NULL, 2000, &r.vi), "viOpen");
    viSetAttribute(r.vi, VI_ATTR_TMO_VALUE, 3000);
    if (r.label == "SOCKET") viSetAttribute(r.vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  }

  static const char kQuery[] = "*IDN?\n";
  auto rawQuery = [](ViSession vi) {
    ViByte reply[512];
    ViUInt32 n = 0;
    expect(viWrite(vi, reinterpret_cast<ViConstBuf>(kQuery), sizeof kQuery - 1, &n), "viWrite");
    expect(viRead(vi, reply, sizeof reply, &n), "viRead");
    if (n == 0 || reply[n - 1] != '\n') die("short reply");
  };
  auto formattedQuery = [](ViSession vi) {
    ViChar reply[512];
    ViUInt32 size = sizeof reply;
    expect(viQueryf(vi, kQuery, "%#t", &size, reply), "viQueryf");
    if (size == 0 || reply[size - 1] != '\n') die("short reply");
  };
  auto printfScanf = [](ViSession vi) {
    ViChar reply[512];
    ViUInt32 size = sizeof reply;
    expect(viPrintf(vi, kQuery), "viPrintf");
    expect(viScanf(vi, "%#t", &size, reply), "viScanf");
    if (size == 0 || reply[size - 1] != '\n') die("short reply");
  };

  // Many short rounds, each timing the three ways back to back; the median of the rounds'
  // differences is far steadier than the difference of the totals on a busy machine.
  constexpr int kRounds = 60;
  double slice = seconds / kRounds / 3 / static_cast<double>(rows.size());
  for (Row& r : rows) {
    for (int i = 0; i < 50; ++i) {
      rawQuery(r.vi);
      formattedQuery(r.vi);
      printfScanf(r.vi);
    }
  }
  for (int round = 0; round < kRounds; ++round) {
    for (Row& r : rows) {
      Tally raw, queryf, ps;
      // The order turns from round to round, so that no way always runs first or last.
      const std::function<void()> ways[] = {
          [&] { run([&] { rawQuery(r.vi); }, slice, raw); },
          [&] { run([&] { formattedQuery(r.vi); }, slice, queryf); },
          [&] { run([&] { printfScanf(r.vi); }, slice, ps); },
      };
      for (int w = 0; w < 3; ++w) ways[(round + w) % 3]();
      r.queryfDiffs.push_back(queryf.microsPerQuery() - raw.microsPerQuery());
      r.printfScanfDiffs.push_back(ps.microsPerQuery() - raw.microsPerQuery());
      r.queryfCpuDiffs.push_back(queryf.cpuMicrosPerQuery() - raw.cpuMicrosPerQuery());
      r.printfScanfCpuDiffs.push_back(ps.cpuMicrosPerQuery() - raw.cpuMicrosPerQuery());
      for (auto [from, to] :
           {std::pair{&raw, &r.raw}, {&queryf, &r.queryf}, {&ps, &r.printfScanf}}) {
        to->count += from->count;
        to->seconds += from->seconds;
        to->cpuSeconds += from->cpuSeconds;
      }
    }
  }
  // The formatter and scanner alone, without the transport's noise: the query formatted and a
  // reply of the same length scanned, per query.
  Tally alone;
  {
    ViSession vi = rows.front().vi;
    const std::string reply = "VELTRANO LABS,6284,SIM0001,1.00\n";
    run(
        [&] {
          ViByte out[64];
          ViChar in[512];
          ViUInt32 size = sizeof in;
          expect(viSPrintf(vi, out, kQuery), "viSPrintf");
          expect(viSScanf(vi, reinterpret_cast<ViConstBuf>(reply.c_str()), "%#t", &size, in),
                 "viSScanf");
        },
        seconds / 10, alone);
  }
  viClose(rm);

  std::printf("formatting the query and scanning its reply alone: %.3f us per query\n\n",
              alone.microsPerQuery());
  std::printf(
      "*IDN? against the simulator on %s, us per query (in brackets: the median over rounds of the "
      "difference to viWrite+viRead)\n\n",
      host.c_str());
  std::printf("%-8s %16s %22s %22s\n", "", "viWrite+viRead", "viQueryf %t", "viPrintf+viScanf");
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  for (const Row& r : rows) {
    double raw = r.raw.microsPerQuery();
    double q = r.queryf.microsPerQuery();
    double ps = r.printfScanf.microsPerQuery();
    std::printf("%-8s %16.1f %13.1f (%+6.2f) %13.1f (%+6.2f)\n", r.label.c_str(), raw, q,
                median(r.queryfDiffs), ps, median(r.printfScanfDiffs));
  }
  std::printf("\nthe same, CPU time of the calling thread, us per query\n\n");
  std::printf("%-8s %16s %22s %22s\n", "", "viWrite+viRead", "viQueryf %t", "viPrintf+viScanf");
  for (const Row& r : rows) {
    std::printf("%-8s %16.1f %13.1f (%+6.2f) %13.1f (%+6.2f)\n", r.label.c_str(),
                r.raw.cpuMicrosPerQuery(), r.queryf.cpuMicrosPerQuery(), median(r.queryfCpuDiffs),
                r.printfScanf.cpuMicrosPerQuery(), median(r.printfScanfCpuDiffs));
  }
  std::printf("\ntarget: formatted I/O adds at most 2 us per query\n");
  for (auto* s : {socketServer.get(), hislipServer.get(), vxi11Server.get()}) s->stop();
  return 0;
}
