#pragma once
// Frequency-stability analysis of frequency readings: the Allan deviation (ADEV), overlapping
// Allan deviation (OADEV), modified Allan deviation (MDEV), time deviation (TDEV) and overlapping
// Hadamard deviation (HDEV) at octave or all averaging times, with chi-squared error bars.
//
// The readings become fractional frequency y = (f - f0) / f0 (f0 the mean of the readings or a
// given nominal frequency) and that is integrated to phase in units of tau0, so every deviation
// is a sum over phase differences: O(N) per averaging time, whatever the averaging factor m.
//
// Gaps: a reading that is not a frequency (no signal, 9.91E+37 and anything of 9.9E+37 or more
// in magnitude; 0; NaN for a row without a value; infinities) is never used. The readings
// between gaps form segments; each sum takes only terms that lie wholly inside one segment and
// the sums and term counts of all segments are added up, so a gap costs the terms that would
// have spanned it and nothing else. Neighbours across a gap are never differenced.
//
// Error bars: a 68.27 % (one sigma) chi-squared interval on the variance,
//   low = s * sqrt(edf / chi2(0.8413, edf)),  high = s * sqrt(edf / chi2(0.1587, edf)),
// with the equivalent degrees of freedom edf = 2 E[s^2]^2 / Var[s^2] computed exactly for white
// frequency noise from the estimator's own weights (the covariance of its terms), segments
// included. For other noise types the interval is an approximation. Above m = 4096 the edf of
// m = 4096 with the record length scaled alike is used; it converges as m grows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace records::stability {

enum class Kind { Adev, Oadev, Mdev, Tdev, Hdev };
enum class Taus { Octave, All };

// "adev", "oadev", "mdev", "tdev", "hdev"; nullopt for any other text.
std::optional<Kind> kindFromName(const std::string& name);
const char* kindName(Kind kind);
// The label of a kind for a display: "ADEV", ... and the quantity, "sigma_y(tau)" or "x(tau)".
const char* kindLabel(Kind kind);

// Not a frequency: no signal (9.91E+37 or anything >= 9.9E+37 in magnitude), zero, NaN, infinity.
bool isGapReading(double reading);

// Frequency readings gathered in order, gaps included; keeps only the usable readings and where
// the gaps fell.
class FrequencyReadings {
 public:
  void add(double reading);
  // Takes over a buffer of readings (gaps included) and keeps the usable ones in it. With one
  // place of spare capacity the phase fits into the same buffer.
  static FrequencyReadings adopt(std::vector<double> readings);
  void reserve(std::size_t n) { values_.reserve(n); }

  // Usable readings, gaps (rows that were skipped) and gap-free segments.
  std::size_t usable() const { return values_.size(); }
  std::size_t gaps() const { return gaps_; }
  std::size_t segments() const { return segmentEnds_.size(); }
  const std::vector<double>& values() const { return values_; }
  // One past the last usable reading of each segment, in values().
  const std::vector<std::size_t>& segmentEnds() const { return segmentEnds_; }
  // Mean of the usable readings (compensated sum); 0 when there are none.
  double mean() const;

 private:
  friend class Phase;
  std::vector<double> values_;
  std::vector<std::size_t> segmentEnds_;
  std::size_t gaps_ = 0;
  bool inGap_ = true;
};

// Phase of each gap-free segment in units of tau0: segment s of M readings becomes M + 1 phase
// points X_0 = 0, X_{k+1} = X_k + y_k, stored one segment after another.
class Phase {
 public:
  // y_k = (f_k - f0) / f0 with f0 = nominal when given, else the mean. The mean frequency offset
  // is taken out before integrating; no deviation here depends on it (all are second or third
  // differences of phase) and the phase stays small, so no digits are lost.
  // Fails (empty optional, reason in `error`) when there is no usable reading or f0 is 0.
  // The phase is made in the readings' own buffer (pass them with std::move to spare a copy of
  // a long record); it needs one place more than the readings when they have no gap. Fresh
  // memory is slow to come by (the first touch of each page), so that is worth sparing.
  static std::optional<Phase> fromReadings(FrequencyReadings readings,
                                           std::optional<double> nominal, std::string* error);
  // Straight from fractional frequencies, one segment per vector (tests, benchmarks).
  static Phase fromFractional(const std::vector<std::vector<double>>& segments);

  const std::vector<double>& points() const { return points_; }
  // Phase points of each segment: [begin, end) into points().
  struct Span {
    std::size_t begin = 0, end = 0;
  };
  const std::vector<Span>& segments() const { return segments_; }
  double nominal() const { return f0_; }

 private:
  std::vector<double> points_;
  std::vector<Span> segments_;
  double f0_ = 0;
};

struct Point {
  std::int64_t m = 0;      // averaging factor
  double tau = 0;          // m * tau0, seconds
  double deviation = 0;    // sigma(tau) (TDEV: x(tau) in seconds)
  std::int64_t terms = 0;  // terms in the sum
  double edf = 0;          // equivalent degrees of freedom of the error bars
  double low = 0, high = 0;
};

// The largest m for which the kind has at least one term in a segment of `phasePoints` points.
std::int64_t maxFactor(Kind kind, std::int64_t phasePoints);
// The averaging factors that have at least one term somewhere: 1, 2, 4, ... or 1, 2, 3, ...
std::vector<std::int64_t> factors(const Phase& phase, Kind kind, Taus taus);

// Raw sum of squared terms and their number at one averaging factor (tau0 = 1, not normalised).
struct Sum {
  double squares = 0;
  std::int64_t terms = 0;
};
Sum sumOfSquares(const Phase& phase, Kind kind, std::int64_t m);

// The deviation at one averaging factor, with its error bars; nullopt when it has no term.
std::optional<Point> deviation(const Phase& phase, Kind kind, std::int64_t m, double tau0);

// Every factor of the set, smallest first. `progress(done, total)` is called after each tau
// (from the calling thread) and may return false to stop early (the result then ends there).
using Progress = bool (*)(void* context, std::size_t done, std::size_t total);
std::vector<Point> analyse(const Phase& phase, Kind kind, Taus taus, double tau0,
                           Progress progress = nullptr, void* context = nullptr);

// Equivalent degrees of freedom for white frequency noise of an estimate made of segments with
// the given term counts at averaging factor m.
double whiteFmEdf(Kind kind, std::int64_t m, const std::vector<std::int64_t>& segmentTerms);

// Quantile of the chi-squared distribution with `dof` (> 0, not necessarily whole) degrees of
// freedom at probability p (0 < p < 1).
double chiSquaredQuantile(double p, double dof);
// Its distribution function, the regularised lower incomplete gamma P(dof/2, x/2).
double chiSquaredCdf(double x, double dof);

// tau0 from the readings' time stamps: local time of day in whole seconds (day fractions),
// handed over in the order the readings were taken, gaps included (they took their time too).
// tau0 is the span from the first stamp to the last over the number of intervals; a step back of
// more than twelve hours passes midnight, a smaller one (the clock set back) counts as no time.
class StampSpan {
 public:
  void add(double dayFraction);
  // nullopt with fewer than two stamps or a span of 0 (all in one second: give tau0 instead).
  std::optional<double> tau0() const;
  std::int64_t stamps() const { return count_; }
  std::int64_t seconds() const { return span_; }

 private:
  std::int64_t count_ = 0;
  std::int64_t span_ = 0;
  int last_ = 0;
};

// CSV lines "tau,deviation,n,low,high", numbers in the shortest form that reads back exactly.
std::string csvHeader();
std::string csvLine(const Point& point);

}  // namespace records::stability
