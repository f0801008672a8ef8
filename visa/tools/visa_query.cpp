// visa-query: list VISA resources, or talk to one instrument from the command line.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/json_writer.h"
#include "visa.h"

namespace {

const char* kUsage =
    "Usage: visa-query --list [--json] [PATTERN]\n"
    "       visa-query --discover [--budget MS] [--json] [PATTERN]\n"
    "       visa-query [--timeout MS] [--max-bytes N] [--no-newline] RESOURCE [COMMAND...]\n"
    "\n"
    "--list prints the resources matching the VISA search expression PATTERN (default \"?*\"),\n"
    "one a line; with --json, a JSON array of objects with the members \"resource\" (its name),\n"
    "\"interface\" (GPIB, VXI, GPIB-VXI, ASRL, PXI, TCPIP, USB, or null when the name does not\n"
    "parse), \"board\" (the interface number, or null) and \"class\" (the name's last part,\n"
    "such as INSTR or SOCKET).\n"
    "--discover lists as --list does (PATTERN defaults to \"TCPIP?*\"), with LAN discovery on:\n"
    "the instruments that answer a VXI-11 portmapper broadcast or a multicast DNS query for\n"
    "_vxi-11._tcp, _hislip._tcp, _scpi-raw._tcp or _lxi._tcp within the budget are listed\n"
    "with those of the known-resources file (a search of the library otherwise does this only\n"
    "when MODEL6284_VISA_DISCOVERY=on).\n"
    "With a RESOURCE, each COMMAND is sent in turn: one ending in '?' is a query whose reply is\n"
    "printed; the word --read reads and prints one reply; anything else is written. A line feed\n"
    "is appended to what is written unless --no-newline is given. Without a COMMAND, *IDN? is\n"
    "queried. On a SOCKET resource a reply ends at its line feed.\n"
    "\n"
    "--timeout MS    time allowed for each write and for each whole reply (default 2000;\n"
    "                4294967295 waits without limit)\n"
    "--max-bytes N   longest reply accepted (default 16777216); a longer one is an error\n"
    "--budget MS     how long --discover waits for answers, 10 to 60000 (default 1000, or\n"
    "                MODEL6284_VISA_DISCOVERY_BUDGET_MS)\n"
    "--help          this text\n"
    "--version       the program's name and version\n"
    "\n"
    "An option's value may also be given as --option=VALUE. The options come before RESOURCE:\n"
    "every word after it is a COMMAND. -- ends the options, for a RESOURCE that starts with -.\n"
    "\n"
    "Exit status: 0 success, 1 a VISA error, a time-out or a reply over --max-bytes (described\n"
    "on standard error), 2 bad usage.\n";

// 16 MiB (16,777,216 bytes) is the default given in the usage text. Each viRead asks for at most
// 64 KiB.
constexpr std::size_t kDefaultMaxBytes = 16u << 20;
constexpr std::size_t kReadChunk = 64u << 10;

// Prints "visa-query: WHAT: description" and returns 1, the exit status for a VISA error. The text
// buffer starts zeroed, so the description is empty if viStatusDesc writes nothing.
int fail(ViSession vi, ViStatus status, const std::string& what) {
  ViChar text[256] = {0};
  viStatusDesc(vi, status, text);
  std::fprintf(stderr, "visa-query: %s: %s\n", what.c_str(), text);
  return 1;
}

// A type not listed here yields nullptr, which describe turns into JSON null.
const char* interfaceName(ViUInt16 type) {
  switch (type) {
    case VI_INTF_GPIB:
      return "GPIB";
    case VI_INTF_VXI:
      return "VXI";
    case VI_INTF_GPIB_VXI:
      return "GPIB-VXI";
    case VI_INTF_ASRL:
      return "ASRL";
    case VI_INTF_PXI:
      return "PXI";
    case VI_INTF_TCPIP:
      return "TCPIP";
    case VI_INTF_USB:
      return "USB";
    default:
      return nullptr;
  }
}

// One resource of --list --json: what its name says, without opening it.
void describe(common::JsonWriter& json, ViSession rm, const std::string& name) {
  json.beginObject().key("resource").value(name);
  ViUInt16 type = 0, board = 0;
  // A parse failure or an unknown type gives null for both interface and board. Positive (warning)
  // statuses count as a successful parse.
  const char* interface =
      viParseRsrc(rm, name.c_str(), &type, &board) >= VI_SUCCESS ? interfaceName(type) : nullptr;
  json.key("interface");
  if (interface) {
    json.value(interface).key("board").value(static_cast<int>(board));
  } else {
    json.null().key("board").null();
  }
  std::size_t last = name.rfind("::");
  std::string resourceClass = last == std::string::npos ? std::string() : name.substr(last + 2);
  for (char& c : resourceClass) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  json.key("class").value(resourceClass).endObject();
}

int listResources(const char* pattern, bool asJson) {
  ViSession rm = 0;
  ViStatus s = viOpenDefaultRM(&rm);
  if (s < VI_SUCCESS) return fail(VI_NULL, s, "cannot open the resource manager");
  ViFindList list = 0;
  ViUInt32 count = 0;
  ViChar name[VI_FIND_BUFLEN];
  s = viFindRsrc(rm, pattern, &list, &count, name);
  // No match is not an error. The exit status is 0; text mode prints nothing and JSON mode prints
  // "[]".
  if (s == VI_ERROR_RSRC_NFOUND) {
    viClose(rm);
    if (asJson) std::printf("[]\n");
    return 0;
  }
  if (s < VI_SUCCESS) {
    int rc = fail(rm, s, std::string("search ") + pattern);
    viClose(rm);
    return rc;
  }
  // The array is built in text mode too but printed only with --json.
  common::JsonWriter json;
  json.beginArray();
  for (ViUInt32 i = 0; i < count; ++i) {
    // The first name came from viFindRsrc and the rest come from viFindNext. A failing viFindNext
    // ends the listing early and still exits 0.
    if (i > 0 && viFindNext(list, name) < VI_SUCCESS) break;
    if (asJson)
      describe(json, rm, name);
    else
      std::printf("%s\n", name);
  }
  json.endArray();
  if (asJson) std::printf("%s\n", json.text().c_str());
  viClose(rm);
  return 0;
}

// Reads one whole reply: several reads when it is longer than the buffer, all within one
// time-out, and no more than `maxBytes`. False with the reply cut when it is longer.
bool readReply(ViSession vi, ViUInt32 timeoutMs, std::size_t maxBytes, std::string& reply,
               ViStatus& status) {
  using Clock = std::chrono::steady_clock;
  // With an infinite time-out no deadline applies, and the session keeps the time-out main set.
  const bool endless = timeoutMs == VI_TMO_INFINITE;
  // One deadline covers the whole reply, and each viRead gets only what is left of it. For
  // example, with 500 ms and a first read taking 300 ms, the next read gets 200 ms.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<ViByte> buffer(kReadChunk);
  reply.clear();
  for (bool first = true;; first = false) {
    if (!endless) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // The first read is always tried, even with --timeout 0. Running out later returns true with
      // VI_ERROR_TMO, so the caller reports a VISA time-out, not an over-long reply.
      if (!first && left.count() <= 0) {
        status = VI_ERROR_TMO;
        return true;
      }
      // Clamped to 0 for the first read when the deadline has already passed.
      viSetAttribute(vi, VI_ATTR_TMO_VALUE,
                     static_cast<ViUInt32>(std::max<long long>(left.count(), 0)));
    }
    // One byte more than the limit allows shows that the reply is longer.
    std::size_t room = std::min(buffer.size(), maxBytes - reply.size() + 1);
    // For example, with maxBytes 100 and an empty reply, room is min(65536, 101) = 101. If 101
    // bytes arrive, the reply is cut to 100 and the call returns false. main caps maxBytes at
    // SIZE_MAX-1 so the +1 cannot wrap.
    ViUInt32 got = 0;
    status = viRead(vi, buffer.data(), static_cast<ViUInt32>(room), &got);
    reply.append(reinterpret_cast<char*>(buffer.data()), got);
    if (reply.size() > maxBytes) {
      reply.resize(maxBytes);
      return false;
    }
    // VI_SUCCESS_MAX_CNT means the buffer filled before the reply ended, so another read follows.
    // Any other status, success or error, ends the reply.
    if (status != VI_SUCCESS_MAX_CNT) return true;
  }
}

// A failed attribute query counts as not a socket, so the termination character stays off.
bool isSocket(ViSession vi) {
  ViChar resourceClass[VI_FIND_BUFLEN] = {0};
  return viGetAttribute(vi, VI_ATTR_RSRC_CLASS, resourceClass) >= VI_SUCCESS &&
         std::string(resourceClass) == "SOCKET";
}

}  // namespace

int main(int argc, char** argv) {
  using common::CommandLine;
  CommandLine cli("visa-query", kUsage);
  cli.option("--list")
      .option("--discover")
      .option("--budget", CommandLine::Value::Required)
      .option("--json")
      .option("--timeout", CommandLine::Value::Required)
      .option("--max-bytes", CommandLine::Value::Required)
      .option("--no-newline");
  // Every word after RESOURCE is a command for the instrument, even one that starts with "--".
  CommandLine::Parsed parsed = cli.parse(argc, argv, CommandLine::Order::OptionsFirst);
  // A search has no commands: its options may follow PATTERN.
  if (parsed.action == CommandLine::Parsed::Action::Run &&
      (parsed.has("--list") || parsed.has("--discover")))
    parsed = cli.parse(argc, argv);
  // When answer yields a status, the program exits with it before any of the checks below.
  if (std::optional<int> status = cli.answer(parsed)) return *status;
  const std::vector<std::string>& operands = parsed.operands;

  // Usage errors are checked in this order before any resource manager is opened, so a bad search
  // option never starts a search.
  if (parsed.has("--budget") && !parsed.has("--discover"))
    return cli.usageError("--budget applies to --discover only");
  if (parsed.has("--discover")) {
    if (parsed.has("--list")) return cli.usageError("--list and --discover do not go together");
    // Each --budget given is checked. If several are valid, the last one sets the variable. The
    // end check rejects "1s", and the range rejects 5 and 60001.
    for (const auto& [option, given] : parsed.options) {
      if (option != "--budget") continue;
      const std::string text = given.value_or("");
      char* end = nullptr;
      long v = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || v < 10 || v > 60000)
        return cli.usageError("--budget needs milliseconds from 10 to 60000, not '" + text + "'");
      // The budget goes to the library only through the environment, overwriting any value already
      // set.
      setenv("MODEL6284_VISA_DISCOVERY_BUDGET_MS", text.c_str(), 1);
    }
    // The library reads its discovery setting at each search.
    setenv("MODEL6284_VISA_DISCOVERY", "on", 1);
  }
  // A search takes at most one PATTERN and none of the session options.
  if (parsed.has("--list") || parsed.has("--discover")) {
    const char* defaultPattern = parsed.has("--discover") ? "TCPIP?*" : "?*";
    for (const char* session : {"--timeout", "--max-bytes", "--no-newline"})
      if (parsed.has(session))
        return cli.usageError(std::string(session) + " does not apply to a search");
    if (operands.size() > 1) return cli.usageError("unexpected argument '" + operands[1] + "'");
    return listResources(operands.empty() ? defaultPattern : operands[0].c_str(),
                         parsed.has("--json"));
  }
  if (parsed.has("--json")) return cli.usageError("--json applies to --list only");
  ViUInt32 timeout = 2000;
  std::size_t maxBytes = kDefaultMaxBytes;
  bool newline = true;
  // Options are applied in the order given, so a repeated option keeps its last value.
  for (const auto& [option, given] : parsed.options) {
    const std::string text = given.value_or("");
    if (option == "--timeout") {
      char* end = nullptr;
      unsigned long v = std::strtoul(text.c_str(), &end, 10);
      // strtoul accepts a leading '-' by negating, hence the explicit check. The upper bound
      // matters where unsigned long is 64 bits. 4294967295 is the value the usage text calls
      // waiting without limit.
      if (text.empty() || text[0] == '-' || *end != '\0' || v > 0xFFFFFFFFul)
        return cli.usageError("--timeout needs milliseconds from 0 to 4294967295, not '" + text +
                              "'");
      timeout = static_cast<ViUInt32>(v);
    } else if (option == "--max-bytes") {
      char* end = nullptr;
      unsigned long long v = std::strtoull(text.c_str(), &end, 10);
      // 0 is refused. The SIZE_MAX-1 cap keeps readReply's maxBytes+1 from wrapping to 0.
      if (text.empty() || text[0] == '-' || *end != '\0' || v == 0 ||
          v > std::numeric_limits<std::size_t>::max() - 1)
        return cli.usageError("--max-bytes needs a positive number of bytes, not '" + text + "'");
      maxBytes = static_cast<std::size_t>(v);
    } else if (option == "--no-newline") {
      newline = false;
    }
  }
  if (operands.empty()) return cli.usageError("missing RESOURCE (or --list)");
  std::string resource = operands[0];
  std::vector<std::string> commands(operands.begin() + 1, operands.end());
  // A RESOURCE alone queries *IDN?.
  if (commands.empty()) commands.push_back("*IDN?");

  ViSession rm = 0;
  ViSession vi = 0;
  ViStatus s = viOpenDefaultRM(&rm);
  if (s < VI_SUCCESS) return fail(VI_NULL, s, "cannot open the resource manager");
  s = viOpen(rm, resource.c_str(), VI_NULL, VI_NULL, &vi);
  if (s < VI_SUCCESS) {
    int rc = fail(rm, s, "cannot open " + resource);
    viClose(rm);
    return rc;
  }
  // readReply leaves the session time-out at whatever was left of its deadline, which is why each
  // write below sets the full time-out again.
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeout);
  // A raw socket has no message end of its own; SCPI replies end with a line feed.
  if (isSocket(vi)) viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  int rc = 0;
  for (const std::string& command : commands) {
    std::string reply;
    // "--read" skips the write and goes straight to reading one reply.
    if (command != "--read") {
      viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeout);
      std::string text = command + (newline ? "\n" : "");
      ViUInt32 written = 0;
      s = viWrite(vi, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()),
                  &written);
      if (s < VI_SUCCESS) {
        rc = fail(vi, s, "write " + command);
        break;
      }
      // Only a command ending in '?' is followed by a read. An empty command writes just the line
      // feed, or nothing with --no-newline.
      if (command.empty() || command.back() != '?') continue;
    }
    // An over-long reply gets its own message and exit status 1, and the rest of the commands are
    // skipped.
    if (!readReply(vi, timeout, maxBytes, reply, s)) {
      std::fprintf(stderr,
                   "visa-query: read after %s: the reply is longer than %zu bytes (--max-bytes)\n",
                   command.c_str(), maxBytes);
      rc = 1;
      break;
    }
    // This also covers the VI_ERROR_TMO that readReply sets when the whole-reply deadline passes.
    if (s < VI_SUCCESS) {
      rc = fail(vi, s, "read after " + command);
      break;
    }
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    // Trailing CR and LF are removed and one LF is printed, so "reply to A?\n" prints unchanged
    // and "x\r\n" prints as "x\n".
    std::printf("%s\n", reply.c_str());
  }
  // Closing the resource manager also closes the sessions opened through it, vi included.
  viClose(rm);
  return rc;
}
