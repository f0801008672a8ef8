#pragma once
// Frequency-stability analysis of a record file: its readings (all, or a range of positions)
// read in one forward pass, tau0 from their time stamps unless given, then stability.h.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "records/stability.h"
#include "records/status.h"

namespace records::stability {

struct Request {
  Kind kind = Kind::Oadev;
  Taus taus = Taus::Octave;
  std::optional<double> tau0;     // seconds; from the time stamps when not given
  std::optional<double> nominal;  // Hz; the mean of the readings when not given
  std::int64_t first = 0;         // position of the first reading (0 is the first row)
  std::int64_t count = -1;        // rows from there; negative: to the end
};

struct Result {
  std::vector<Point> points;
  double tau0 = 0;
  bool tau0FromStamps = false;
  double nominal = 0;  // f0
  std::int64_t rows = 0;
  std::size_t usable = 0, gaps = 0, segments = 0;
};

// A record file's readings made ready for analysis (any kind, any taus).
struct Loaded {
  std::optional<Phase> phase;
  double tau0 = 0;
  bool tau0FromStamps = false;
  double nominal = 0;  // f0
  std::int64_t rows = 0;
  std::size_t usable = 0, gaps = 0, segments = 0;
};

// Called now and then with the share of the work done (0 to 1); returning false cancels.
using ProgressFunction = std::function<bool(double done)>;

// Reads the readings of the request (its kind and taus do not matter here). The progress runs
// from 0 to `share`.
Status loadSlot(const std::filesystem::path& file, const Request& request, Loaded& out,
                const ProgressFunction& progress = {}, double share = 1.0);

// Fails with a message for the user: unreadable file, no usable reading, no tau0 from the
// stamps, a zero nominal frequency, cancelled.
Status analyseSlot(const std::filesystem::path& file, const Request& request, Result& out,
                   const ProgressFunction& progress = {});

}  // namespace records::stability
