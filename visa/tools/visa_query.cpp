// visa-query: list VISA resources, or talk to one instrument from the command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "visa.h"

namespace {

const char* kUsage =
    "usage: visa-query --list [PATTERN]\n"
    "       visa-query [--timeout MS] [--max-bytes N] [--no-newline] RESOURCE [COMMAND...]\n"
    "\n"
    "--list prints the resources matching the VISA search expression PATTERN (default \"?*\").\n"
    "With a RESOURCE, each COMMAND is sent in turn: one ending in '?' is a query whose reply is\n"
    "printed; the word --read reads and prints one reply; anything else is written. A line feed\n"
    "is appended to what is written unless --no-newline is given. Without a COMMAND, *IDN? is\n"
    "queried. On a SOCKET resource a reply ends at its line feed.\n"
    "\n"
    "--timeout MS    time allowed for each write and for each whole reply (default 2000;\n"
    "                4294967295 waits without limit)\n"
    "--max-bytes N   longest reply accepted (default 16777216); a longer one is an error\n"
    "\n"
    "Exit status: 0 success, 1 a VISA error, a time-out or a reply over --max-bytes (described\n"
    "on standard error), 2 bad usage.\n";

constexpr std::size_t kDefaultMaxBytes = 16u << 20;
constexpr std::size_t kReadChunk = 64u << 10;

int fail(ViSession vi, ViStatus status, const std::string& what) {
  ViChar text[256] = {0};
  viStatusDesc(vi, status, text);
  std::fprintf(stderr, "visa-query: %s: %s\n", what.c_str(), text);
  return 1;
}

int listResources(const char* pattern) {
  ViSession rm = 0;
  ViStatus s = viOpenDefaultRM(&rm);
  if (s < VI_SUCCESS) return fail(VI_NULL, s, "cannot open the resource manager");
  ViFindList list = 0;
  ViUInt32 count = 0;
  ViChar name[VI_FIND_BUFLEN];
  s = viFindRsrc(rm, pattern, &list, &count, name);
  if (s == VI_ERROR_RSRC_NFOUND) {
    viClose(rm);
    return 0;
  }
  if (s < VI_SUCCESS) {
    int rc = fail(rm, s, std::string("search ") + pattern);
    viClose(rm);
    return rc;
  }
  for (ViUInt32 i = 0; i < count; ++i) {
    if (i > 0 && viFindNext(list, name) < VI_SUCCESS) break;
    std::printf("%s\n", name);
  }
  viClose(rm);
  return 0;
}

// Reads one whole reply: several reads when it is longer than the buffer, all within one
// time-out, and no more than `maxBytes`. False with the reply cut when it is longer.
bool readReply(ViSession vi, ViUInt32 timeoutMs, std::size_t maxBytes, std::string& reply,
               ViStatus& status) {
  using Clock = std::chrono::steady_clock;
  const bool endless = timeoutMs == VI_TMO_INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<ViByte> buffer(kReadChunk);
  reply.clear();
  for (bool first = true;; first = false) {
    if (!endless) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (!first && left.count() <= 0) {
        status = VI_ERROR_TMO;
        return true;
      }
      viSetAttribute(vi, VI_ATTR_TMO_VALUE,
                     static_cast<ViUInt32>(std::max<long long>(left.count(), 0)));
    }
    // One byte more than the limit allows shows that the reply is longer.
    std::size_t room = std::min(buffer.size(), maxBytes - reply.size() + 1);
    ViUInt32 got = 0;
    status = viRead(vi, buffer.data(), static_cast<ViUInt32>(room), &got);
    reply.append(reinterpret_cast<char*>(buffer.data()), got);
    if (reply.size() > maxBytes) {
      reply.resize(maxBytes);
      return false;
    }
    if (status != VI_SUCCESS_MAX_CNT) return true;
  }
}

bool isSocket(ViSession vi) {
  ViChar resourceClass[VI_FIND_BUFLEN] = {0};
  return viGetAttribute(vi, VI_ATTR_RSRC_CLASS, resourceClass) >= VI_SUCCESS &&
         std::string(resourceClass) == "SOCKET";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--list") {
    if (args.size() > 2) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    return listResources(args.size() == 2 ? args[1].c_str() : "?*");
  }
  ViUInt32 timeout = 2000;
  std::size_t maxBytes = kDefaultMaxBytes;
  bool newline = true;
  std::size_t i = 0;
  for (; i < args.size() && args[i].rfind("--", 0) == 0 && args[i] != "--read"; ++i) {
    if (args[i] == "--timeout" && i + 1 < args.size()) {
      char* end = nullptr;
      unsigned long v = std::strtoul(args[++i].c_str(), &end, 10);
      if (*end != '\0' || v > 0xFFFFFFFFul) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      timeout = static_cast<ViUInt32>(v);
    } else if (args[i] == "--max-bytes" && i + 1 < args.size()) {
      char* end = nullptr;
      const std::string& text = args[++i];
      unsigned long long v = std::strtoull(text.c_str(), &end, 10);
      if (text.empty() || text[0] == '-' || *end != '\0' || v == 0 ||
          v > std::numeric_limits<std::size_t>::max() - 1) {
        std::fputs(kUsage, stderr);
        return 2;
      }
      maxBytes = static_cast<std::size_t>(v);
    } else if (args[i] == "--no-newline") {
      newline = false;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (i >= args.size()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string resource = args[i++];
  std::vector<std::string> commands(args.begin() + static_cast<long>(i), args.end());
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
  viSetAttribute(vi, VI_ATTR_TMO_VALUE, timeout);
  // A raw socket has no message end of its own; SCPI replies end with a line feed.
  if (isSocket(vi)) viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
  int rc = 0;
  for (const std::string& command : commands) {
    std::string reply;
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
      if (command.empty() || command.back() != '?') continue;
    }
    if (!readReply(vi, timeout, maxBytes, reply, s)) {
      std::fprintf(stderr,
                   "visa-query: read after %s: the reply is longer than %zu bytes (--max-bytes)\n",
                   command.c_str(), maxBytes);
      rc = 1;
      break;
    }
    if (s < VI_SUCCESS) {
      rc = fail(vi, s, "read after " + command);
      break;
    }
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.pop_back();
    std::printf("%s\n", reply.c_str());
  }
  viClose(rm);
  return rc;
}
