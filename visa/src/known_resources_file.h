// Reading the known-resources file: one TCP/IP resource name a line, '#' starts a comment line.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace visa {

struct KnownResourcesContent {
  // As written in the file (programs keep names found earlier and compare them), in file order,
  // each instrument once: a line naming one already listed, in any spelling, is dropped.
  std::vector<std::string> resources;
  std::vector<std::string> rejected;  // "line N: TEXT: reason", for the lines left out
};

// Names that do not parse, or are not TCP/IP names, are left out; a name that repeats an earlier
// one (same canonical form, compared case-insensitively as VISA compares names) is dropped
// silently.
KnownResourcesContent readKnownResources(std::istream& in);

// The key two names of one resource share: "TCPIP::h::INSTR" and "tcpip0::H::inst0::INSTR" meet.
std::string sameResourceKey(const std::string& name);

// Appends the discovered names that are not in `known` already (the file's spelling wins), each
// once.
void mergeDiscovered(std::vector<std::string>& known, const std::vector<std::string>& discovered);

// Writes each rejected line of `path` to standard error once per process, however often the
// file is read (a program searching on a timer must not repeat it every time).
void reportRejectedOnce(const std::string& path, const std::vector<std::string>& rejected);

}  // namespace visa
