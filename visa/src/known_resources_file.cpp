/*
 * Turns the known-resources file into a list of TCP/IP names. readKnownResources trims each line,
 * skips blank and '#' lines, and parses the rest: it rejects a line with an escaped copy and a
 * reason, or keeps it when its sameResourceKey is new. mergeDiscovered uses the same key to add
 * discovered names after the file's, and reportRejectedOnce prints each rejection once per process
 * under a shared lock.
 */
#include "known_resources_file.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <set>

#include "resource_name.h"

namespace visa {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// A name that does not parse is keyed by its own lowercased text, so it only meets names that
// differ from it in case.
std::string sameResourceKey(const std::string& name) {
  auto parsed = parseResourceName(name);
  return lower(parsed ? parsed->canonical() : name);
}

KnownResourcesContent readKnownResources(std::istream& in) {
  KnownResourcesContent content;
  std::set<std::string> seen;
  // Counts every line, comments and blanks included, so reported numbers match the file's own
  // lines.
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Trimming '\r' as well lets files with CRLF line ends parse.
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    std::size_t last = line.find_last_not_of(" \t\r");
    std::string text = line.substr(first, last - first + 1);
    auto name = parseResourceName(text);
    const char* reason = nullptr;
    if (!name) {
      reason = "not a valid resource name";
    } else if (name->interface != Interface::Tcpip) {
      reason = "not a TCPIP resource";
    }
    if (reason) {
      // Shown on a terminal: control and non-ASCII bytes are written as \xHH.
      std::string shown;
      for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
          shown += c;
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          shown += hex;
        }
      }
      content.rejected.push_back("line " + std::to_string(number) + ": " + shown + ": " + reason);
      continue;
    }
    // The first spelling of a resource is kept; later lines with the same key are dropped without
    // a rejection.
    if (seen.insert(sameResourceKey(text)).second) content.resources.push_back(text);
  }
  return content;
}

void mergeDiscovered(std::vector<std::string>& known, const std::vector<std::string>& discovered) {
  std::set<std::string> seen;
  for (const std::string& k : known) seen.insert(sameResourceKey(k));
  for (const std::string& d : discovered) {
    if (seen.insert(sameResourceKey(d)).second) known.push_back(d);
  }
}

void reportRejectedOnce(const std::string& path, const std::vector<std::string>& rejected) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  std::lock_guard lock(mutex);
  for (const std::string& r : rejected) {
    // The key includes the path, so the same message from two files is printed once for each.
    if (!reported.insert(path + '\n' + r).second) continue;
    std::fprintf(stderr, "model6284-visa: %s: %s (ignored)\n", path.c_str(), r.c_str());
  }
}

}  // namespace visa
