// visa-query: list VISA resources, or talk to one instrument from the command line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "visa.h"

namespace {

const char* kUsage =
    "usage: visa-query --list [PATTERN]\n"
    "       visa-query [--timeout MS] [--no-newline] RESOURCE [COMMAND...]\n"
    "\n"
    "--list prints the resources matching the VISA search expression PATTERN (default \"?*\").\n"
    "With a RESOURCE, each COMMAND is sent in turn: one ending in '?' is a query whose reply is\n"
    "printed; the word --read reads and prints one reply; anything else is written. A line feed\n"
    "is appended to what is written unless --no-newline is given. Without a COMMAND, *IDN? is\n"
    "queried. Exit status: 0 success, 1 a VISA error (described on standard error), 2 bad usage.\n";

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

// Reads one whole reply (several reads when it is longer than the buffer).
ViStatus readReply(ViSession vi, std::string& reply) {
  reply.clear();
  for (;;) {
    ViByte buffer[4096];
    ViUInt32 got = 0;
    ViStatus s = viRead(vi, buffer, sizeof buffer, &got);
    reply.append(reinterpret_cast<char*>(buffer), got);
    if (s != VI_SUCCESS_MAX_CNT) return s;
  }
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
  int rc = 0;
  for (const std::string& command : commands) {
    std::string reply;
    if (command != "--read") {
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
    s = readReply(vi, reply);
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
