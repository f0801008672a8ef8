// counter-sim: a simulated model 6284 counter on a loopback address, speaking VXI-11, HiSLIP and
// raw SCPI sockets, with a control channel for tests. Runs until SIGTERM or SIGINT.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "sim/server/control_server.h"
#include "sim/server/mdns_responder.h"
#include "sim/server/portmap_broadcast.h"
#include "sim/server/server.h"

namespace {

const char* kUsage =
    "Usage: counter-sim [--address A] [--vxi11 | --no-vxi11] [--vxi11-core-port P]\n"
    "                   [--portmapper-port P] [--hislip-port P] [--socket-port P] [--control "
    "PATH]\n"
    "                   [--transcript FILE] [--idn \"MAKER,MODEL,SERIAL,FIRMWARE\"] [--mdns]\n"
    "                   [signal options]\n"
    "\n"
    "A simulated model 6284 universal counter on one loopback address.\n"
    "  --address A          IPv4 address to listen on (default 127.0.0.1); run several\n"
    "                       simulators on 127.0.0.2, 127.0.0.3, ... for several instruments\n"
    "  --vxi11, --no-vxi11  VXI-11 core channel with its own portmapper answer on TCP and UDP\n"
    "                       port 111 of the address. Port 111 needs root, so VXI-11 is on by\n"
    "                       default only when running as root or with --portmapper-port\n"
    "  --vxi11-core-port P  port of the VXI-11 core channel (default: any free port)\n"
    "  --portmapper-port P  answer the portmapper on port P instead of 111, so VXI-11 runs\n"
    "                       without root; our VISA library asks there when the environment\n"
    "                       sets MODEL6284_VXI11_PORTMAPPER_PORT=P\n"
    "  --mdns               announce the VXI-11, HiSLIP and socket services over multicast DNS\n"
    "                       (224.0.0.251:5353, on the interface holding the address) and answer\n"
    "                       DNS-SD queries for them; the address must be on an interface that\n"
    "                       can multicast, not the loopback\n"
    "  --hislip-port P      HiSLIP port (default 4880; 0 disables HiSLIP)\n"
    "  --socket-port P      raw SCPI socket port (default 5025; 0 disables it)\n"
    "  --control PATH       control channel on the Unix socket PATH (transcript, faults,\n"
    "                       external trigger; see the project documentation). The socket is\n"
    "                       made for the owner only; a socket left at PATH is replaced only\n"
    "                       when nobody answers on it, and anything else there is refused\n"
    "  --transcript FILE    append one line per message received: connection id, a tab, the\n"
    "                       bytes escaped C-style (\\n \\r \\0 \\\\ \\xHH)\n"
    "  --idn TEXT           the *IDN? reply (default \"VELTRANO LABS,6284,SIM0001,1.00\")\n"
    "signal options (numbers):\n"
    "  --ch1-freq HZ --ch2-freq HZ --ch3-freq HZ   input frequencies (0: no signal)\n"
    "  --amplitude VPP --dc-offset V --duty FRACTION --phase DEG\n"
    "  --rise-time S --fall-time S --noise RELATIVE --drift HZ_PER_S\n"
    "  --step HZ --step-period S   a square-wave frequency step every step-period seconds\n"
    "  --seed N\n"
    "\n"
    "An option's value may also be given as --option=VALUE; -- ends the options.\n"
    "  --help               this text\n"
    "  --version            the program's name and version\n"
    "\n"
    "Exit status: 0 stopped by SIGTERM or SIGINT, 1 a server could not start, 2 bad usage.\n";

// The numeric signal options, each setting the simulator's signal parameter of the same name.
const char* const kSignalOptions[] = {
    "ch1-freq",  "ch2-freq",  "ch3-freq", "amplitude", "dc-offset", "duty",        "phase",
    "rise-time", "fall-time", "noise",    "drift",     "step",      "step-period", "seed"};

std::optional<std::uint16_t> parsePort(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(v);
}

bool parseIdentity(const std::string& text, sim::Identity& id) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (fields.size() != 4) return false;
  id = {fields[0], fields[1], fields[2], fields[3]};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sim::SimulatorOptions options;
  std::string address = "127.0.0.1";
  std::optional<bool> vxi11;
  std::uint16_t vxi11CorePort = 0;
  std::optional<std::uint16_t> portmapperPort;
  std::uint16_t hislipPort = 4880;
  std::uint16_t socketPort = 5025;
  std::string controlPath;

  using Value = common::CommandLine::Value;
  common::CommandLine cli("counter-sim", kUsage);
  cli.option("--vxi11").option("--no-vxi11").option("--mdns");
  bool mdns = false;
  for (const char* name : {"--address", "--vxi11-core-port", "--portmapper-port", "--hislip-port",
                           "--socket-port", "--control", "--transcript", "--idn"})
    cli.option(name, Value::Required);
  for (const char* name : kSignalOptions) cli.option(std::string("--") + name, Value::Required);
  const common::CommandLine::Parsed parsed = cli.parse(argc, argv);
  if (std::optional<int> status = cli.answer(parsed)) return *status;
  if (!parsed.operands.empty())
    return cli.usageError("unexpected argument '" + parsed.operands.front() + "'");

  for (const auto& [a, given] : parsed.options) {
    const std::string value = given.value_or("");
    if (a == "--address") {
      address = value;
    } else if (a == "--vxi11") {
      vxi11 = true;
    } else if (a == "--no-vxi11") {
      vxi11 = false;
    } else if (a == "--mdns") {
      mdns = true;
    } else if (a == "--control") {
      controlPath = value;
    } else if (a == "--transcript") {
      options.transcriptFile = value;
    } else if (a == "--idn") {
      if (!parseIdentity(value, options.identity))
        return cli.usageError("--idn needs four comma-separated fields");
    } else if (a == "--portmapper-port" || a == "--vxi11-core-port" || a == "--hislip-port" ||
               a == "--socket-port") {
      std::optional<std::uint16_t> port = parsePort(value);
      if (!port) return cli.usageError("bad port for " + a + ": '" + value + "'");
      if (a == "--portmapper-port") {
        if (*port == 0)
          return cli.usageError("--portmapper-port needs a port number from 1 to 65535");
        portmapperPort = port;
      } else if (a == "--vxi11-core-port") {
        vxi11CorePort = *port;
      } else if (a == "--hislip-port") {
        hislipPort = *port;
      } else {
        socketPort = *port;
      }
    } else {  // a signal option
      char* end = nullptr;
      double v = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !sim::setSignalParameter(options.signal, a.substr(2), v))
        return cli.usageError("bad value for " + a + ": '" + value + "'");
    }
  }

  // Signals are taken by sigwait below; block them before any server thread starts.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  if (!options.transcriptFile.empty()) {
    // Created readable and writable by the owner only, as the transcript itself opens it.
    int fd =
        ::open(options.transcriptFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::fprintf(stderr, "counter-sim: cannot write %s: %s\n", options.transcriptFile.c_str(),
                   std::strerror(errno));
      return 1;
    }
    ::close(fd);
  }
  sim::Simulator simulator(options);

  std::vector<std::unique_ptr<sim::Server>> servers;
  try {
    const bool withVxi11 = vxi11.value_or(::geteuid() == 0 || portmapperPort.has_value());
    const std::uint16_t pmapPort = portmapperPort.value_or(sim::kStandardPortmapperPort);
    if (withVxi11) {
      servers.push_back(sim::startVxi11Server(simulator, address, vxi11CorePort, true, pmapPort));
      // On an address that can be broadcast to, the portmapper also answers discovery
      // broadcasts, as an instrument's does.
      if (!sim::broadcastAddressOf(address).empty()) {
        servers.push_back(
            sim::startPortmapBroadcastResponder(address, pmapPort, servers.back()->port()));
      }
    }
    if (mdns) {
      sim::MdnsIdentity identity{address, "counter-sim-" + address, {}};
      for (char& c : identity.instance) c = c == '.' ? '-' : c;
      if (withVxi11) identity.services.push_back({"_vxi-11._tcp", pmapPort});
      if (hislipPort != 0) identity.services.push_back({"_hislip._tcp", hislipPort});
      if (socketPort != 0) identity.services.push_back({"_scpi-raw._tcp", socketPort});
      servers.push_back(sim::startMdnsResponder(identity));
    }
    if (hislipPort != 0) servers.push_back(sim::startHislipServer(simulator, address, hislipPort));
    if (socketPort != 0) servers.push_back(sim::startSocketServer(simulator, address, socketPort));
    if (!controlPath.empty()) servers.push_back(sim::startControlServer(simulator, controlPath));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "counter-sim: %s\n", e.what());
    for (auto& s : servers) s->stop();
    return 1;
  }
  if (servers.empty()) {
    return cli.usageError("every server is disabled");
  }
  for (const auto& s : servers)
    std::printf("counter-sim: listening: %s\n", s->description().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&stopSignals, &received);
  for (auto& s : servers) s->stop();
  return 0;
}
