// Queries per second of *IDN? and FETCH? through our VISA library over VXI-11, HiSLIP and SOCKET,
// against one simulator, next to the floor measured in the same run: a plain TCP request/reply
// over loopback (TCP_NODELAY, blocking sockets) against an echo server on a thread of this
// process. A VXI-11 query costs two round trips (device_write, device_read), HiSLIP and SOCKET
// one; the ratio compares the time per query with that many floor round trips.
//
// One more row, a plain blocking TCP client sending the same queries to the simulator's SOCKET
// port, shows what the simulator itself adds to a round trip, with no VISA layer at all.
//
// usage: visa_query_bench ADDRESS SECONDS [--echo-cpu N] [--rows] [--slices N] [--floor-only]
//   --echo-cpu N: pins the echo server to CPU N. Run the simulator there too and this process
//   elsewhere (taskset), and the floor and the queries cross the same pair of CPUs; unpinned,
//   the scheduler may keep the echo thread next to its client, a shorter path than the
//   simulator's, or not, from one run to the next.
//   --rows: one tab-separated line per figure (label, *IDN? q/s, FETCH? q/s, round trips per
//   query, then the floor round trips per second measured beside each of the two), the whole
//   run's floor first; for bench/run-sim-clients.
//   --slices N: how many interleaved slices SECONDS is cut into (default 15).
//   --floor-only: measures the floor alone, for SECONDS.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "visa.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "visa_query_bench: %s\n", what.c_str());
  std::exit(1);
}

int tcpSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) die("socket failed");
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

sockaddr_in addressOf(const char* host, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, host, &a.sin_addr) != 1) die(std::string("bad address ") + host);
  return a;
}

int connectTo(sockaddr_in a) {
  int fd = tcpSocket();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("cannot connect");
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    die("send failed");
  }
}

// The floor: an echo server on a thread of this process.
class EchoServer {
 public:
  EchoServer(const char* host, int cpu) {
    listener_ = tcpSocket();
    sockaddr_in a = addressOf(host, 0);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listener_, 1) != 0) {
      die("cannot listen for the echo server");
    }
    socklen_t length = sizeof a;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    address_ = a;
    thread_ = std::thread([this, cpu] {
      if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (::pthread_setaffinity_np(::pthread_self(), sizeof set, &set) != 0) die("bad CPU");
      }
      int fd = ::accept(listener_, nullptr, nullptr);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char buffer[512];
      for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0 || ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      ::close(fd);
    });
  }
  ~EchoServer() {
    thread_.join();  // ends when its client hangs up
    ::close(listener_);
  }

  sockaddr_in address() const { return address_; }

 private:
  int listener_ = -1;
  sockaddr_in address_{};
  std::thread thread_;
};

// Blocking request/reply on one connection: the reply is complete once `complete` says so.
class PlainClient {
 public:
  explicit PlainClient(sockaddr_in address) : fd_(connectTo(address)) {}
  ~PlainClient() { ::close(fd_); }

  void echo(const std::string& request) {
    sendAll(fd_, request);
    receiveUntil([&](std::size_t got) { return got == request.size(); });
  }

  void query(const std::string& text) {
    sendAll(fd_, text);
    receiveUntil([&](std::size_t got) { return reply_[got - 1] == '\n'; });
  }

 private:
  template <class Complete>
  void receiveUntil(Complete&& complete) {
    std::size_t got = 0;
    do {
      ssize_t n = ::recv(fd_, reply_ + got, sizeof reply_ - got, 0);
      if (n <= 0) die("recv failed");
      got += static_cast<std::size_t>(n);
    } while (!complete(got));
  }

  int fd_;
  char reply_[512];
};

// One query through our library; its reply must be a whole message.
void visaQuery(ViSession vi, const std::string& text) {
  ViByte reply[512];
  ViUInt32 n = 0;
  ViStatus s = viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()),
                       static_cast<ViUInt32>(text.size()), &n);
  if (s == VI_SUCCESS) s = viRead(vi, reply, sizeof reply, &n);
  if (s < VI_SUCCESS || s == VI_SUCCESS_MAX_CNT || n == 0 || reply[n - 1] != '\n') {
    die(text + " failed, status " + std::to_string(s));
  }
}

struct Tally {
  long count = 0;
  double seconds = 0;
  double perSecond() const { return static_cast<double>(count) / seconds; }
};

// Calls `once` repeatedly for `seconds`, adding to the tally.
void run(const std::function<void()>& once, double seconds, Tally& tally) {
  auto start = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    once();
    ++tally.count;
    elapsed = Clock::now() - start;
  } while (elapsed.count() < seconds);
  tally.seconds += elapsed.count();
}

struct Row {
  std::string label;
  int roundTrips;
  bool newline;  // SOCKET messages end with a line feed; the others with END
  std::function<void(const std::string&)> query;
  Tally idn{};
  Tally fetch{};
  Tally idnFloor{};  // the floor slices paired with this row's slices
  Tally fetchFloor{};
};

}  // namespace

int main(int argc, char** argv) {
  bool rowsOnly = false;
  bool floorOnly = false;
  int echoCpu = -1;
  int slices = 15;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0) {
      rowsOnly = true;
    } else if (std::strcmp(argv[i], "--floor-only") == 0) {
      floorOnly = true;
    } else if (std::strcmp(argv[i], "--slices") == 0 && i + 1 < argc) {
      slices = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--echo-cpu") == 0 && i + 1 < argc) {
      echoCpu = std::atoi(argv[++i]);
    } else {
      argc = 0;
    }
  }
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: visa_query_bench ADDRESS SECONDS [--echo-cpu N] [--rows] [--slices N] "
                 "[--floor-only]\n");
    return 2;
  }
  // Our own backends, not a vendor library the environment may name for forwarding.
  ::unsetenv("MODEL6284_VISA_LIBRARY");
  const char* host = argv[1];
  double seconds = std::atof(argv[2]);

  if (floorOnly) {
    EchoServer echoServer(host, echoCpu);
    Tally floorTally;
    {
      PlainClient echo(echoServer.address());
      for (int i = 0; i < 20; ++i) echo.echo("*IDN?\n");  // warm up
      run([&] { echo.echo("*IDN?\n"); }, seconds, floorTally);
    }
    std::printf("floor\t%.0f\t%.0f\t0\n", floorTally.perSecond(), floorTally.perSecond());
    return 0;
  }

  ViSession rm = 0;
  if (viOpenDefaultRM(&rm) != VI_SUCCESS) die("viOpenDefaultRM failed");
  auto open = [&](const std::string& resource) {
    ViSession vi = VI_NULL;
    if (viOpen(rm, resource.c_str(), VI_NULL, 0, &vi) != VI_SUCCESS) die("cannot open " + resource);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 3000);
    return vi;
  };
  std::string h(host);
  ViSession vxi11 = open("TCPIP::" + h + "::inst0::INSTR");
  ViSession hislip = open("TCPIP::" + h + "::hislip0::INSTR");
  ViSession socket = open("TCPIP::" + h + "::5025::SOCKET");
  // A raw socket's reads end at the line feed only when asked (off by default, as in VISA).
  viSetAttribute(socket, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  PlainClient plain(addressOf(host, 5025));
  // Continuous free-running frequency readings, so FETCH? answers at once.
  plain.query("FUNC 'FREQ 1';:FREQ:ARM:STOP:SOUR IMM;:INIT:CONT ON;*OPC?\n");

  std::vector<Row> rows;
  rows.push_back({"our VISA VXI-11", 2, false, [&](const std::string& q) { visaQuery(vxi11, q); }});
  rows.push_back(
      {"our VISA HiSLIP", 1, false, [&](const std::string& q) { visaQuery(hislip, q); }});
  rows.push_back({"our VISA SOCKET", 1, true, [&](const std::string& q) { visaQuery(socket, q); }});
  rows.push_back(
      {"plain TCP to sim SOCKET", 1, true, [&](const std::string& q) { plain.query(q); }});

  // The figures are taken in short slices, each right after a floor slice of its own, so that a
  // figure and the floor it is compared with see the same conditions on the machine: on a loaded
  // machine a round trip's time drifts by half within seconds.
  double slice = seconds / slices;
  EchoServer echoServer(host, echoCpu);
  Tally floorTally;
  {
    PlainClient echo(echoServer.address());
    const std::string request = "*IDN?\n";
    for (int i = 0; i < 20; ++i) echo.echo(request);  // warm up
    for (int round = 0; round < slices; ++round) {
      for (Row& r : rows) {
        std::string end = r.newline ? "\n" : "";
        for (auto [text, tally, floor] : {std::tuple{"*IDN?" + end, &r.idn, &r.idnFloor},
                                          {"FETCH?" + end, &r.fetch, &r.fetchFloor}}) {
          if (round == 0) {
            for (int i = 0; i < 20; ++i) r.query(text);  // warm up
          }
          Tally before = *floor;
          run([&] { echo.echo(request); }, slice, *floor);
          floorTally.count += floor->count - before.count;
          floorTally.seconds += floor->seconds - before.seconds;
          run([&] { r.query(text); }, slice, *tally);
        }
      }
    }
  }
  viClose(rm);
  double floor = floorTally.perSecond();

  if (rowsOnly) {
    std::printf("floor\t%.0f\t%.0f\t0\t%.0f\t%.0f\n", floor, floor, floor, floor);
    for (const Row& r : rows) {
      std::printf("%s\t%.0f\t%.0f\t%d\t%.0f\t%.0f\n", r.label.c_str(), r.idn.perSecond(),
                  r.fetch.perSecond(), r.roundTrips, r.idnFloor.perSecond(),
                  r.fetchFloor.perSecond());
    }
    return 0;
  }
  std::printf("floor: plain TCP round trip over loopback, %.0f/s (%.1f us)\n\n", floor,
              1e6 / floor);
  std::printf("%-24s %11s %11s %6s %10s %10s\n", "client", "*IDN? q/s", "FETCH? q/s", "trips",
              "*IDN? x", "FETCH? x");
  auto ratio = [](double qps, int trips, const Tally& paired) {
    return paired.perSecond() / (qps * trips);
  };
  for (const Row& r : rows) {
    double idn = r.idn.perSecond();
    double fetch = r.fetch.perSecond();
    std::printf("%-24s %11.0f %11.0f %6d %10.2f %10.2f\n", r.label.c_str(), idn, fetch,
                r.roundTrips, ratio(idn, r.roundTrips, r.idnFloor),
                ratio(fetch, r.roundTrips, r.fetchFloor));
  }
  std::printf(
      "\nx: time per query over `trips` floor round trips, from the floor slices paired with its "
      "own\n");
  return 0;
}
