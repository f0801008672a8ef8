/*
 * Turns frequency readings into phase and computes Allan-family deviations (ADEV, OADEV, MDEV,
 * TDEV, HDEV), each with an error bar. FrequencyReadings collects readings, drops gap readings and
 * records where each unbroken run ends. Phase::fromReadings (or fromFractional) turns each run
 * into its own segment of summed fractional frequency. analyse picks the averaging factors with
 * factors(), and deviation() sums squared differences over every segment for each factor.
 * whiteFmEdf gives the equivalent degrees of freedom for white frequency noise, and
 * chiSquaredQuantile turns them into a one-sigma interval. StampSpan estimates the sample interval
 * tau0 from time stamps, and csvHeader/csvLine write the results.
 */
#include "records/stability.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "records/day_number.h"

namespace records::stability {

namespace {

// Neumaier's compensated sum: the mean of millions of close readings, the phase of millions of
// fractional frequencies.
struct CompensatedSum {
  // compensation collects the low-order bits that rounding drops from sum; value() adds them back
  // once, at the end.
  double sum = 0, compensation = 0;
  void add(double x) {
    const double t = sum + x;
    // The lost part is taken from the operand of smaller magnitude. For example, with sum = 1e16
    // and x = 1, t rounds to 1e16, so (sum - t) + x = 1 goes into compensation instead of
    // vanishing.
    compensation += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }
  double value() const { return sum + compensation; }
};

// Largest averaging factor above which the edf is taken from this one (see the header).
constexpr std::int64_t kEdfFactorCap = 4096;
// One-sigma two-sided interval: Phi(-1) and Phi(1).
constexpr double kLowProbability = 0.15865525393145707;
constexpr double kHighProbability = 0.8413447460685429;

// Number of squared terms one segment of `points` phase points yields at factor m, clamped to 0.
// For points = 10 and m = 2 this gives ADEV 9/2 - 1 = 3 (non-overlapping, m apart), OADEV 6,
// MDEV/TDEV 5 and HDEV 4. Each count is the largest one whose last term still indexes point points
// - 1.
std::int64_t termsIn(Kind kind, std::int64_t points, std::int64_t m) {
  std::int64_t n = 0;
  switch (kind) {
    case Kind::Adev:
      n = (points - 1) / m - 1;
      break;
    case Kind::Oadev:
      n = points - 2 * m;
      break;
    case Kind::Mdev:
    case Kind::Tdev:
      n = points - 3 * m + 1;
      break;
    case Kind::Hdev:
      n = points - 3 * m;
      break;
  }
  return std::max<std::int64_t>(n, 0);
}

// Four partial sums keep the additions from waiting on each other.
template <typename Term>
double sumSquares(std::int64_t n, Term term) {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const double d0 = term(i), d1 = term(i + 1), d2 = term(i + 2), d3 = term(i + 3);
    a0 += d0 * d0;
    a1 += d1 * d1;
    a2 += d2 * d2;
    a3 += d3 * d3;
  }
  for (; i < n; ++i) {
    const double d = term(i);
    a0 += d * d;
  }
  // The four partial sums are paired before they are added, so the result does not depend on which
  // lane the leftover terms went to.
  return (a0 + a1) + (a2 + a3);
}

// x points at the first phase point of one segment. The result is the raw sum of squared terms;
// deviation() applies the normalisation for the kind.
double segmentSquares(const double* x, std::int64_t points, Kind kind, std::int64_t m) {
  const std::int64_t n = termsIn(kind, points, m);
  if (n == 0) return 0;
  switch (kind) {
    case Kind::Adev:
      return sumSquares(n, [x, m](std::int64_t k) {
        const double* p = x + k * m;
        // Term k is the second difference at stride m, starting at point k * m, so the ADEV terms
        // do not overlap.
        return p[2 * m] - 2 * p[m] + p[0];
      });
    case Kind::Oadev:
      return sumSquares(n, [x, m](std::int64_t i) { return x[i + 2 * m] - 2 * x[i + m] + x[i]; });
    case Kind::Hdev:
      return sumSquares(n, [x, m](std::int64_t i) {
        // The third difference x[i+3m] - 3x[i+2m] + 3x[i+m] - x[i], grouped as two first
        // differences.
        return (x[i + 3 * m] - x[i]) - 3 * (x[i + 2 * m] - x[i + m]);
      });
    case Kind::Mdev:
    case Kind::Tdev: {
      // Term j is the sum of m second differences from j on; it slides along one difference at
      // a time.
      auto d = [x, m](std::int64_t i) { return x[i + 2 * m] - 2 * x[i + m] + x[i]; };
      double w = 0;
      for (std::int64_t i = 0; i < m; ++i) w += d(i);
      double total = w * w;
      for (std::int64_t j = 1; j < n; ++j) {
        // Moving from j - 1 to j adds difference j + m - 1 and drops difference j - 1. With m = 3,
        // w goes from d0+d1+d2 to d1+d2+d3 without summing m values again.
        w += d(j + m - 1) - d(j - 1);
        total += w * w;
      }
      return total;
    }
  }
  return 0;
}

// Standard normal quantile by bisection on Phi over [-40, 40], stopping after 200 halvings or at a
// width of 1e-15.
double normalQuantile(double p) {
  double lo = -40, hi = 40;
  for (int i = 0; i < 200 && hi - lo > 1e-15; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

// Wilson and Hilferty's approximation: the chi-squared quantile is about dof * (1 - v + z
// sqrt(v))^3 with v = 2 / (9 dof), where z is the normal quantile of p.
double wilsonHilferty(double p, double dof) {
  const double z = normalQuantile(p);
  const double v = 2.0 / (9.0 * dof);
  const double c = 1 - v + z * std::sqrt(v);
  return dof * c * c * c;
}

// Degrees of freedom beyond which Wilson and Hilferty's cube-root approximation is used as it
// stands (its relative error there is far below anything an error bar shows).
constexpr double kLargeDof = 2e5;

}  // namespace

// The inverse of kindName; any other name gives nullopt.
std::optional<Kind> kindFromName(const std::string& name) {
  for (Kind k : {Kind::Adev, Kind::Oadev, Kind::Mdev, Kind::Tdev, Kind::Hdev})
    if (name == kindName(k)) return k;
  return std::nullopt;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Adev:
      return "adev";
    case Kind::Oadev:
      return "oadev";
    case Kind::Mdev:
      return "mdev";
    case Kind::Tdev:
      return "tdev";
    case Kind::Hdev:
      return "hdev";
  }
  return "";
}

const char* kindLabel(Kind kind) {
  switch (kind) {
    case Kind::Adev:
      return "ADEV sigma_y(tau)";
    case Kind::Oadev:
      return "OADEV sigma_y(tau)";
    case Kind::Mdev:
      return "MDEV mod sigma_y(tau)";
    case Kind::Tdev:
      return "TDEV sigma_x(tau) / s";
    case Kind::Hdev:
      return "HDEV H sigma_y(tau)";
  }
  return "";
}

// Non-finite, zero, or magnitude at least 9.9e37 count as gaps; no such reading enters a segment.
bool isGapReading(double reading) {
  return !std::isfinite(reading) || reading == 0 || std::fabs(reading) >= 9.9e37;
}

// A run of gap readings, however long, opens only one new segment: the first usable reading after
// it pushes a new end entry. Every usable reading then moves the last segment's end to the current
// value count.
void FrequencyReadings::add(double reading) {
  if (isGapReading(reading)) {
    ++gaps_;
    inGap_ = true;
    return;
  }
  if (inGap_) segmentEnds_.push_back(values_.size());
  inGap_ = false;
  values_.push_back(reading);
  segmentEnds_.back() = values_.size();
}

double FrequencyReadings::mean() const {
  if (values_.empty()) return 0;
  CompensatedSum sum;
  for (double v : values_) sum.add(v);
  return sum.value() / static_cast<double>(values_.size());
}

// Compacts the vector in place, using the same gap and segment rules as add(). kept never passes
// i, so a write never overwrites a reading that has not been read yet.
FrequencyReadings FrequencyReadings::adopt(std::vector<double> readings) {
  FrequencyReadings out;
  out.values_ = std::move(readings);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.values_.size(); ++i) {
    const double v = out.values_[i];
    if (isGapReading(v)) {
      ++out.gaps_;
      out.inGap_ = true;
      continue;
    }
    if (out.inGap_) out.segmentEnds_.push_back(kept);
    out.inGap_ = false;
    out.values_[kept++] = v;
    out.segmentEnds_.back() = kept;
  }
  out.values_.resize(kept);
  return out;
}

// Fails when no reading is usable, or when the nominal (the mean if none is given) is zero or not
// finite. The mean is always subtracted, so the phase holds no constant frequency offset. Each
// segment of n readings becomes n + 1 phase points, starting from 0.
std::optional<Phase> Phase::fromReadings(FrequencyReadings readings, std::optional<double> nominal,
                                         std::string* error) {
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return std::optional<Phase>();
  };
  if (readings.usable() == 0) return fail("no frequency readings (every reading is a gap)");
  const double mean = readings.mean();
  const double f0 = nominal.value_or(mean);
  if (!std::isfinite(f0) || f0 == 0) return fail("the nominal frequency must not be 0");
  Phase phase;
  phase.f0_ = f0;
  const std::vector<std::size_t> ends = readings.segmentEnds();
  // Segment s moves s + 1 places up to make room for the X_0 of each segment up to it; the last
  // segment moves first, so nothing is overwritten before it has moved.
  std::vector<double>& p = phase.points_;
  p = std::move(readings.values_);
  p.resize(p.size() + ends.size());
  // For example, with ends {2, 5}, segment 1 moves from [2,5) to [4,7) and segment 0 from [0,2) to
  // [1,3). This leaves slots 0 and 3 free for the starting zeros.
  for (std::size_t s = ends.size(); s-- > 0;) {
    const std::size_t begin = s == 0 ? 0 : ends[s - 1];
    std::copy_backward(p.begin() + static_cast<std::ptrdiff_t>(begin),
                       p.begin() + static_cast<std::ptrdiff_t>(ends[s]),
                       p.begin() + static_cast<std::ptrdiff_t>(ends[s] + s + 1));
  }
  std::size_t begin = 0;
  for (std::size_t s = 0; s < ends.size(); ++s) {
    Span span;
    // begin holds the previous segment's end in value indices; adding s (the zeros already
    // inserted) converts it to a point index, 3 for the second segment above.
    span.begin = begin + s;
    span.end = ends[s] + s + 1;
    CompensatedSum x;
    p[span.begin] = 0;
    for (std::size_t k = span.begin + 1; k < span.end; ++k) {
      x.add((p[k] - mean) / f0);
      // Each point is read from the running compensated sum after every addition, so each point
      // carries its own correction.
      p[k] = x.value();
    }
    phase.segments_.push_back(span);
    begin = ends[s];
  }
  return phase;
}

// The input is already fractional frequency, so f0 is 1 and no mean is removed. Empty segments are
// skipped rather than left as a lone zero point.
Phase Phase::fromFractional(const std::vector<std::vector<double>>& segments) {
  Phase phase;
  phase.f0_ = 1;
  for (const std::vector<double>& y : segments) {
    if (y.empty()) continue;
    Span span;
    span.begin = phase.points_.size();
    CompensatedSum x;
    phase.points_.push_back(0);
    for (double v : y) {
      x.add(v);
      phase.points_.push_back(x.value());
    }
    span.end = phase.points_.size();
    phase.segments_.push_back(span);
  }
  return phase;
}

// Largest factor that still leaves at least one term in a segment of `points` points. For example,
// HDEV with 10 points gives 3, and termsIn then gives 10 - 9 = 1.
std::int64_t maxFactor(Kind kind, std::int64_t points) {
  switch (kind) {
    case Kind::Adev:
    case Kind::Oadev:
      return (points - 1) / 2;
    case Kind::Mdev:
    case Kind::Tdev:
      return points / 3;
    case Kind::Hdev:
      return (points - 1) / 3;
  }
  return 0;
}

// Factors go up to the longest segment's limit, so shorter segments simply contribute no terms at
// large m. Octave gives 1, 2, 4, ...; otherwise every integer is listed. A phase without segments
// gives an empty list.
std::vector<std::int64_t> factors(const Phase& phase, Kind kind, Taus taus) {
  std::int64_t largest = 0;
  for (const Phase::Span& s : phase.segments())
    largest = std::max(largest, maxFactor(kind, static_cast<std::int64_t>(s.end - s.begin)));
  std::vector<std::int64_t> out;
  if (taus == Taus::Octave) {
    for (std::int64_t m = 1; m <= largest; m *= 2) out.push_back(m);
  } else {
    for (std::int64_t m = 1; m <= largest; ++m) out.push_back(m);
  }
  return out;
}

Sum sumOfSquares(const Phase& phase, Kind kind, std::int64_t m) {
  Sum sum;
  for (const Phase::Span& s : phase.segments()) {
    const auto points = static_cast<std::int64_t>(s.end - s.begin);
    const std::int64_t n = termsIn(kind, points, m);
    if (n == 0) continue;
    sum.squares += segmentSquares(phase.points().data() + s.begin, points, kind, m);
    sum.terms += n;
  }
  return sum;
}

double whiteFmEdf(Kind kind, std::int64_t m, const std::vector<std::int64_t>& segmentTerms) {
  // A term is a weighted sum of the fractional frequencies y: the weights are blocks of m equal
  // values, c_0, c_1, ... (with MDEV the blocks once more averaged over m). For white y of
  // variance 1 the covariance of two terms l apart is the autocorrelation R(l) of the weights,
  // and a sum of n squared terms has mean n R(0) and variance 2 sum_{j,k} R(j - k)^2.
  std::vector<int> c;
  int boxes = 1;
  switch (kind) {
    case Kind::Adev:
    case Kind::Oadev:
      c = {-1, 1};
      break;
    case Kind::Mdev:
    case Kind::Tdev:
      c = {-1, 1};
      boxes = 2;
      break;
    case Kind::Hdev:
      c = {1, -2, 1};
      break;
  }
  // Beyond kEdfFactorCap the weights are built at mm, and for the non-strided kinds the term
  // counts are scaled down by m / mm instead.
  const std::int64_t mm = std::min(m, kEdfFactorCap);
  const bool strided = kind == Kind::Adev;  // ADEV's terms are m apart, the others 1
  const double shrink = static_cast<double>(m) / static_cast<double>(mm);
  // The sums of R^2 depend only on the weights' shape and mm: kept for the next call (every m
  // beyond the cap, and the taus of one analysis reuse the buffers).
  struct Cache {
    int shape = -1;
    std::int64_t mm = 0;
    double r0 = 0;
    std::int64_t lags = 0;
    std::vector<double> a, prefix, sumR2, sumLR2;
  };
  thread_local Cache cache;
  // Key for the cached sums, built from the weights' shape: ADEV 112, OADEV 12, MDEV/TDEV 22, HDEV
  // 13.
  const int shape = static_cast<int>(boxes) * 10 + static_cast<int>(c.size()) + (strided ? 100 : 0);
  if (cache.shape != shape || cache.mm != mm) {
    const auto blocks = static_cast<std::int64_t>(c.size());
    const std::int64_t length = blocks * mm + (boxes - 1) * (mm - 1);  // of the weights
    // R over lags -U..U: the autocorrelation of c at multiples of mm, convolved with the box's
    // autocorrelation (a triangle, a box forwards then backwards) once per box.
    const std::int64_t U = length + 2 * mm;
    std::vector<double>& a = cache.a;
    std::vector<double>& prefix = cache.prefix;
    a.assign(static_cast<std::size_t>(2 * U + 1), 0.0);
    // Autocorrelation of c at lags k * mm; for c = {-1, 1} this gives 2 at lag 0 and -1 at lags
    // plus and minus mm.
    for (std::int64_t k = -(blocks - 1); k <= blocks - 1; ++k) {
      double r = 0;
      for (std::int64_t i = 0; i < blocks; ++i)
        if (i + k >= 0 && i + k < blocks)
          r += c[static_cast<std::size_t>(i)] * c[static_cast<std::size_t>(i + k)];
      a[static_cast<std::size_t>(U + k * mm)] = r;
    }
    prefix.assign(a.size() + 1, 0.0);
    // Each pass replaces a by its moving sum over mm samples, using prefix sums. A forward pass
    // followed by a backward pass convolves with a triangle of base 2mm - 1.
    auto boxPass = [&](bool forwards) {
      prefix[0] = 0;
      for (std::size_t i = 0; i < a.size(); ++i) prefix[i + 1] = prefix[i] + a[i];
      const auto size = static_cast<std::int64_t>(a.size());
      for (std::int64_t i = 0; i < size; ++i) {
        // forwards: a[i - mm + 1 .. i]; backwards: a[i .. i + mm - 1]
        const std::int64_t lo = std::max<std::int64_t>(forwards ? i - mm + 1 : i, 0);
        const std::int64_t hi = std::min<std::int64_t>(forwards ? i : i + mm - 1, size - 1);
        a[static_cast<std::size_t>(i)] =
            prefix[static_cast<std::size_t>(hi + 1)] - prefix[static_cast<std::size_t>(lo)];
      }
    };
    for (int b = 0; b < boxes; ++b) {
      boxPass(true);
      boxPass(false);
    }
    cache.r0 = a[static_cast<std::size_t>(U)];
    const std::int64_t stride = strided ? mm : 1;
    cache.lags = (length - 1) / stride;  // R(l * stride) = 0 beyond
    cache.sumR2.assign(static_cast<std::size_t>(cache.lags + 1), 0.0);
    cache.sumLR2.assign(static_cast<std::size_t>(cache.lags + 1), 0.0);
    for (std::int64_t l = 1; l <= cache.lags; ++l) {
      const double r = a[static_cast<std::size_t>(U + l * stride)];
      const auto i = static_cast<std::size_t>(l);
      // The prefix sums make each segment's cost O(1): sum over j,k of R(j-k)^2 equals n R0^2 + 2
      // (n sumR2[n-1] - sumLR2[n-1]), with the lags cut at the last nonzero R.
      cache.sumR2[i] = cache.sumR2[i - 1] + r * r;
      cache.sumLR2[i] = cache.sumLR2[i - 1] + static_cast<double>(l) * r * r;
    }
    cache.shape = shape;
    cache.mm = mm;
  }
  const double r0 = cache.r0;
  const std::int64_t lags = cache.lags;
  const std::vector<double>& sumR2 = cache.sumR2;
  const std::vector<double>& sumLR2 = cache.sumLR2;
  double total = 0, variance = 0;
  for (std::int64_t terms : segmentTerms) {
    if (terms <= 0) continue;
    double n = static_cast<double>(terms);
    // A scaled-down count is rounded and kept at least 1, so a segment with terms never drops out.
    if (!strided && mm < m) n = std::max(1.0, std::round(n / shrink));
    const auto k =
        static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n) - 1, lags));
    total += n;
    variance += n * r0 * r0 + 2 * (n * sumR2[k] - sumLR2[k]);
  }
  if (total == 0 || variance <= 0) return 0;
  // The mean of the sum of squares is total * r0, and its true variance is twice `variance`, so
  // edf = 2 mean^2 / var reduces to this. Without variance the function returns 0, and deviation()
  // then leaves the interval unset.
  return total * total * r0 * r0 / variance;
}

// Returns nullopt for m below 1 or when no segment has a term. Terms from all segments are pooled
// before the variance is normalised.
std::optional<Point> deviation(const Phase& phase, Kind kind, std::int64_t m, double tau0) {
  if (m < 1) return std::nullopt;
  Sum sum;
  std::vector<std::int64_t> segmentTerms;
  for (const Phase::Span& s : phase.segments()) {
    const auto points = static_cast<std::int64_t>(s.end - s.begin);
    const std::int64_t n = termsIn(kind, points, m);
    if (n == 0) continue;
    sum.squares += segmentSquares(phase.points().data() + s.begin, points, kind, m);
    sum.terms += n;
    segmentTerms.push_back(n);
  }
  if (sum.terms == 0) return std::nullopt;
  const double md = static_cast<double>(m), n = static_cast<double>(sum.terms);
  double variance = 0;
  switch (kind) {
    case Kind::Adev:
    case Kind::Oadev:
      variance = sum.squares / (2 * md * md * n);
      break;
    case Kind::Mdev:
    case Kind::Tdev:
      variance = sum.squares / (2 * md * md * md * md * n);
      break;
    case Kind::Hdev:
      variance = sum.squares / (6 * md * md * n);
      break;
  }
  Point point;
  point.m = m;
  point.tau = md * tau0;
  point.terms = sum.terms;
  point.deviation = std::sqrt(variance);
  // TDEV is tau / sqrt(3) times MDEV.
  if (kind == Kind::Tdev) point.deviation *= point.tau / std::sqrt(3.0);
  point.edf = whiteFmEdf(kind, m, segmentTerms);
  // The lower bound uses the upper quantile and the upper bound the lower one, because the
  // deviation scales with the inverse square root of the quantile.
  if (point.edf > 0) {
    point.low =
        point.deviation * std::sqrt(point.edf / chiSquaredQuantile(kHighProbability, point.edf));
    point.high =
        point.deviation * std::sqrt(point.edf / chiSquaredQuantile(kLowProbability, point.edf));
  }
  return point;
}

// Factors that yield no point are skipped, so out can be shorter than the factor list. A progress
// callback that returns false stops the loop after the current factor.
std::vector<Point> analyse(const Phase& phase, Kind kind, Taus taus, double tau0, Progress progress,
                           void* context) {
  const std::vector<std::int64_t> ms = factors(phase, kind, taus);
  std::vector<Point> out;
  out.reserve(ms.size());
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (std::optional<Point> p = deviation(phase, kind, ms[i], tau0)) out.push_back(*p);
    if (progress && !progress(context, i + 1, ms.size())) break;
  }
  return out;
}

// Regularised lower incomplete gamma P(dof/2, x/2). The series is used below z = a + 1, where it
// converges fast; above it, 1 - Q comes from the continued fraction.
double chiSquaredCdf(double x, double dof) {
  if (x <= 0) return 0;
  if (!std::isfinite(x)) return 1;
  const double a = dof / 2, z = x / 2;
  const double logFront = -z + a * std::log(z) - std::lgamma(a);
  if (z < a + 1) {
    // P(a, z) = e^-z z^a / Gamma(a) * sum z^k / (a (a+1) ... (a+k))
    double term = 1 / a, sum = term;
    for (int k = 1; k < 1000000; ++k) {
      term *= z / (a + k);
      sum += term;
      if (term < sum * 1e-17) break;
    }
    return std::min(1.0, sum * std::exp(logFront));
  }
  // Q(a, z) as a continued fraction (modified Lentz).
  constexpr double tiny = 1e-300;
  double b = z + 1 - a, c = 1 / tiny, d = 1 / b, h = d;
  for (int i = 1; i < 1000000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-16) break;
  }
  return std::max(0.0, 1 - std::exp(logFront) * h);
}

// Returns NaN for p outside (0, 1) or for dof that is not positive. Above kLargeDof the cube-root
// estimate is returned without refining it.
double chiSquaredQuantile(double p, double dof) {
  if (!(p > 0 && p < 1) || !(dof > 0)) return std::numeric_limits<double>::quiet_NaN();
  if (dof > kLargeDof) return wilsonHilferty(p, dof);
  // Newton's method on the distribution function from the cube-root estimate; bisection when
  // it does not settle (very few degrees of freedom, far tails).
  const double a = dof / 2, logNorm = a * std::log(2.0) + std::lgamma(a);
  double x = std::max(wilsonHilferty(p, dof), 1e-3 * dof);
  for (int i = 0; i < 30; ++i) {
    const double density = std::exp((a - 1) * std::log(x) - x / 2 - logNorm);
    if (!(density > 0) || !std::isfinite(density)) break;
    const double step = (chiSquaredCdf(x, dof) - p) / density;
    const double next = x - step;
    if (!(next > 0) || !std::isfinite(next)) break;
    if (std::fabs(step) <= 1e-13 * next) return next;
    x = next;
  }
  // hi doubles until it brackets p, then bisection narrows the bracket to a relative width of
  // 1e-14.
  double lo = 0, hi = std::max(1.0, 2 * dof);
  while (chiSquaredCdf(hi, dof) < p) {
    lo = hi;
    hi *= 2;
  }
  for (int i = 0; i < 200 && hi - lo > 1e-14 * hi; ++i) {
    const double mid = 0.5 * (lo + hi);
    if (chiSquaredCdf(mid, dof) < p)
      lo = mid;
    else
      hi = mid;
  }
  return 0.5 * (lo + hi);
}

void StampSpan::add(double dayFraction) {
  const int seconds = secondsOfDay(dayFraction);
  if (count_ > 0) {
    // A step of more than half a day backwards is taken as crossing midnight: 86390 followed by 5
    // gives -86385 + 86400 = 15. Smaller backward steps add nothing.
    int step = seconds - last_;
    if (step < -43200)
      step += 86400;
    else if (step < 0)
      step = 0;
    span_ += step;
  }
  last_ = seconds;
  ++count_;
}

// Mean step between stamps: three stamps 10 s apart give a span of 20 over 2 steps, so tau0 is 10.
// Fewer than two stamps, or no forward movement, give nullopt.
std::optional<double> StampSpan::tau0() const {
  if (count_ < 2 || span_ <= 0) return std::nullopt;
  return static_cast<double>(span_) / static_cast<double>(count_ - 1);
}

std::string csvHeader() {
  return "tau,deviation,n,low,high";
}

std::string csvLine(const Point& point) {
  std::string line;
  char buffer[64];
  // to_chars without a format writes the shortest text that reads back as the same double; 64
  // bytes hold any double.
  auto number = [&](double v) {
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    line.append(buffer, result.ptr);
  };
  number(point.tau);
  line += ',';
  number(point.deviation);
  line += ',';
  line += std::to_string(point.terms);
  line += ',';
  number(point.low);
  line += ',';
  number(point.high);
  return line;
}

}  // namespace records::stability
