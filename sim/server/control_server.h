// The simulator's control channel for tests and scripts: a Unix socket (never a SCPI port) that
// speaks one text command per line and answers "OK", "ERR <reason>" or, for "transcript", the
// entries followed by "END".
//
//   ping                          OK
//   transcript                    <unix time>\t<connection>\t<transport>\t<msg|event>\t<bytes>
//                                 ... one line per entry, bytes escaped C-style, then END
//   clear                         forget the transcript
//   trigger                       fire the external arming input
//   fault none                    switch faults off
//   fault delay MS [COUNT]        delay replies by MS milliseconds
//   fault silence [COUNT]         queries get no reply (the client times out)
//   fault drop [COUNT]            the next message closes its connection (COUNT default 1)
//   fault long BYTES [COUNT]      replies become BYTES long (line feed included)
//   fault garbage [COUNT]         replies become random bytes
//   fault empty [COUNT]           replies become empty messages
//   signal NAME VALUE             change the input signal (names as the --NAME options)
//
// COUNT is how many replies (messages, for drop) the fault affects; 0 or absent: until cleared.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/server/server.h"

namespace sim {

// Listens on the Unix socket PATH, made readable and writable by its owner only. A socket already
// at PATH is replaced only when no one answers on it; anything else there is refused
// (std::runtime_error). stop() removes the socket, unless PATH is no longer the one it made.
std::unique_ptr<Server> startControlServer(Simulator& sim, const std::string& path);

// Runs one control command and returns the reply lines (without line feeds).
std::vector<std::string> runControlCommand(Simulator& sim, const std::string& line);

// A blocking client of the control channel, for tests.
class ControlClient {
 public:
  explicit ControlClient(std::string path) : path_(std::move(path)) {}
  // Sends one command; returns the reply lines (for "transcript": the entries, without END).
  // Throws std::runtime_error when the channel cannot be reached or answers ERR.
  std::vector<std::string> command(const std::string& line) const;

  struct Entry {
    std::uint64_t connection = 0;
    std::string transport;
    bool event = false;
    std::string bytes;  // unescaped
  };
  std::vector<Entry> transcript() const;

 private:
  std::string path_;
};

}  // namespace sim
