// Frequency-stability analysis: the deviations against straightforward implementations written
// from the definitions on fractional frequency, their known slopes for power-law noises, the
// identities between them, gaps, tau0 from time stamps, the error bars' degrees of freedom
// against a brute-force covariance and a Monte Carlo run, and the chi-squared quantile.
#include "records/stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "record_test_support.h"
#include "records/stability_slot.h"

namespace records::stability {
namespace {

using Series = std::vector<double>;

// Gaussian numbers from our own Box-Muller, so the data do not depend on the library's
// distribution code.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : engine_(seed) {}
  double next() {
    const double u1 = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53;
    const double u2 = (static_cast<double>(engine_() >> 11) + 0.5) * 0x1p-53;
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
  }
  Series white(std::size_t n) {
    Series y(n);
    for (double& v : y) v = next();
    return y;
  }

 private:
  std::mt19937_64 engine_;
};

// --- The definitions, on fractional frequency y, O(N m) or worse ---------------------------

double mean(const Series& y, std::size_t from, std::size_t m) {
  double s = 0;
  for (std::size_t k = from; k < from + m; ++k) s += y[k];
  return s / static_cast<double>(m);
}

struct Naive {
  double squares = 0;
  std::int64_t terms = 0;
};

// ADEV: averages over consecutive, non-overlapping groups of m.
Naive naiveAdev(const Series& y, std::size_t m) {
  Naive r;
  const std::size_t groups = y.size() / m;
  for (std::size_t k = 0; k + 1 < groups; ++k) {
    const double d = mean(y, (k + 1) * m, m) - mean(y, k * m, m);
    r.squares += d * d;
    ++r.terms;
  }
  return r;
}

// OADEV: all groups of m, from every start.
Naive naiveOadev(const Series& y, std::size_t m) {
  Naive r;
  for (std::size_t i = 0; i + 2 * m <= y.size(); ++i) {
    const double d = mean(y, i + m, m) - mean(y, i, m);
    r.squares += d * d;
    ++r.terms;
  }
  return r;
}

// MDEV: sum over j of [ sum over i of ( sum over k of y[k+m] - y[k] ) ]^2 / (2 m^4 n).
Naive naiveMdev(const Series& y, std::size_t m) {
  Naive r;
  for (std::size_t j = 0; j + 3 * m <= y.size() + 1; ++j) {
    double outer = 0;
    for (std::size_t i = j; i < j + m; ++i)
      for (std::size_t k = i; k < i + m; ++k) outer += y[k + m] - y[k];
    r.squares += outer * outer;
    ++r.terms;
  }
  return r;
}

// HDEV: second differences of overlapping averages.
Naive naiveHdev(const Series& y, std::size_t m) {
  Naive r;
  for (std::size_t i = 0; i + 3 * m <= y.size(); ++i) {
    const double d = mean(y, i + 2 * m, m) - 2 * mean(y, i + m, m) + mean(y, i, m);
    r.squares += d * d;
    ++r.terms;
  }
  return r;
}

double naiveDeviation(Kind kind, const std::vector<Series>& segments, std::size_t m,
                      std::int64_t* terms) {
  Naive total;
  for (const Series& y : segments) {
    Naive part;
    switch (kind) {
      case Kind::Adev:
        part = naiveAdev(y, m);
        break;
      case Kind::Oadev:
        part = naiveOadev(y, m);
        break;
      case Kind::Mdev:
      case Kind::Tdev:
        part = naiveMdev(y, m);
        break;
      case Kind::Hdev:
        part = naiveHdev(y, m);
        break;
    }
    total.squares += part.squares;
    total.terms += part.terms;
  }
  *terms = total.terms;
  if (total.terms == 0) return 0;
  const double n = static_cast<double>(total.terms), md = static_cast<double>(m);
  switch (kind) {
    case Kind::Adev:
    case Kind::Oadev:
      return std::sqrt(total.squares / (2 * n));
    case Kind::Mdev:
    case Kind::Tdev:
      return std::sqrt(total.squares / (2 * n * md * md * md * md));
    case Kind::Hdev:
      return std::sqrt(total.squares / (6 * n));
  }
  return 0;
}

Point at(const Phase& phase, Kind kind, std::int64_t m, double tau0 = 1) {
  std::optional<Point> p = deviation(phase, kind, m, tau0);
  EXPECT_TRUE(p.has_value()) << kindName(kind) << " m=" << m;
  return p.value_or(Point());
}

// --- Against the definitions -----------------------------------------------------------------

TEST(Stability, EveryKindMatchesItsDefinitionAcrossGaps) {
  // Frequency readings near 10 MHz with gaps of every kind: no signal, zero, a row without a
  // value, an infinity, and a run of them.
  Noise noise(6284);
  std::vector<double> readings;
  const double f0 = 10e6;
  auto run = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) readings.push_back(f0 * (1 + 1e-9 * noise.next()));
  };
  run(157);
  readings.push_back(9.91e37);
  run(64);
  readings.push_back(0);
  readings.push_back(std::nan(""));
  run(5);  // too short for most m: contributes only to the small ones
  readings.push_back(-9.91e37);
  readings.push_back(INFINITY);
  run(211);
  FrequencyReadings collected;
  for (double r : readings) collected.add(r);
  ASSERT_EQ(collected.gaps(), 5u);
  ASSERT_EQ(collected.segments(), 4u);
  const FrequencyReadings adopted = FrequencyReadings::adopt(readings);
  EXPECT_EQ(adopted.values(), collected.values());
  EXPECT_EQ(adopted.segmentEnds(), collected.segmentEnds());
  EXPECT_EQ(adopted.gaps(), collected.gaps());

  std::string error;
  std::optional<Phase> phase = Phase::fromReadings(collected, std::nullopt, &error);
  ASSERT_TRUE(phase) << error;
  // The same segments as fractional frequency, straight from the readings.
  std::vector<Series> segments;
  const double average = collected.mean();
  std::size_t begin = 0;
  for (std::size_t end : collected.segmentEnds()) {
    Series y;
    for (std::size_t k = begin; k < end; ++k)
      y.push_back((collected.values()[k] - average) / average);
    segments.push_back(y);
    begin = end;
  }
  for (Kind kind : {Kind::Adev, Kind::Oadev, Kind::Mdev, Kind::Tdev, Kind::Hdev}) {
    for (std::int64_t m : {1, 2, 3, 5, 8, 16, 33, 70}) {
      std::int64_t terms = 0;
      double expected = naiveDeviation(kind, segments, static_cast<std::size_t>(m), &terms);
      std::optional<Point> p = deviation(*phase, kind, m, 0.25);
      ASSERT_EQ(p.has_value(), terms > 0) << kindName(kind) << " m=" << m;
      if (!p) continue;
      EXPECT_EQ(p->terms, terms) << kindName(kind) << " m=" << m;
      if (kind == Kind::Tdev) expected *= 0.25 * static_cast<double>(m) / std::sqrt(3.0);
      EXPECT_NEAR(p->deviation, expected, expected * 1e-9) << kindName(kind) << " m=" << m;
      EXPECT_DOUBLE_EQ(p->tau, 0.25 * static_cast<double>(m));
      EXPECT_LT(p->low, p->deviation);
      EXPECT_GT(p->high, p->deviation);
    }
  }
}

TEST(Stability, NominalFrequencyScalesTheDeviationsWithoutLosingDigits) {
  Noise noise(1);
  FrequencyReadings readings;
  for (int i = 0; i < 2000; ++i) readings.add(5e6 + 0.01 * noise.next());
  const double average = readings.mean();
  std::optional<Phase> byMean = Phase::fromReadings(readings, std::nullopt, nullptr);
  // A nominal 1 kHz off: y carries an offset of 2e-4 beside noise of 2e-9.
  std::optional<Phase> byNominal = Phase::fromReadings(readings, 5e6 - 1000, nullptr);
  ASSERT_TRUE(byMean && byNominal);
  EXPECT_DOUBLE_EQ(byMean->nominal(), average);
  for (Kind kind : {Kind::Adev, Kind::Oadev, Kind::Mdev, Kind::Hdev}) {
    for (std::int64_t m : {1, 4, 64}) {
      const double a = at(*byMean, kind, m).deviation;
      const double b = at(*byNominal, kind, m).deviation;
      EXPECT_NEAR(b, a * average / (5e6 - 1000), a * 1e-9) << kindName(kind) << " m=" << m;
    }
  }
  std::string error;
  EXPECT_FALSE(Phase::fromReadings(readings, 0.0, &error));
  EXPECT_NE(error.find("nominal"), std::string::npos);
  FrequencyReadings none;
  none.add(9.91e37);
  none.add(0);
  EXPECT_FALSE(Phase::fromReadings(none, std::nullopt, &error));
  EXPECT_NE(error.find("gap"), std::string::npos);
}

TEST(Stability, HandbookThousandPointDataSet) {
  // The handbook's test data: n_0 = 1234567890, n_{i+1} = 16807 n_i mod 2147483647, the 1000
  // values n_i / 2147483647 (n_0 included) taken as fractional frequency with tau0 = 1 s.
  Series y;
  std::int64_t n = 1234567890;
  y.push_back(static_cast<double>(n) / 2147483647.0);
  while (y.size() < 1000) {
    n = 16807 * n % 2147483647;
    y.push_back(static_cast<double>(n) / 2147483647.0);
  }
  EXPECT_NEAR(std::accumulate(y.begin(), y.end(), 0.0) / 1000, 0.4897745, 1e-7);
  Phase phase = Phase::fromFractional({y});
  // The handbook's values, to half a unit in the seventh digit it prints.
  EXPECT_NEAR(at(phase, Kind::Adev, 1).deviation, 2.922319e-01, 5e-8);
  EXPECT_NEAR(at(phase, Kind::Oadev, 1).deviation, 2.922319e-01, 5e-8);
  EXPECT_NEAR(at(phase, Kind::Adev, 10).deviation, 9.965736e-02, 5e-9);
  EXPECT_NEAR(at(phase, Kind::Oadev, 10).deviation, 9.159953e-02, 5e-9);
  EXPECT_NEAR(at(phase, Kind::Mdev, 10).deviation, 6.172376e-02, 5e-9);
  // Its simple white-FM approximation of the OADEV edf,
  // [3 (N - 1) / (2 m) - 2 (N - 2) / N] 4 m^2 / (4 m^2 + 5) with N phase points, agrees with
  // the exact white-FM value while the record is long against tau.
  for (std::int64_t m : {1, 4, 10, 50}) {
    const double N = 1001, md = static_cast<double>(m);
    const double approximation =
        (3 * (N - 1) / (2 * md) - 2 * (N - 2) / N) * 4 * md * md / (4 * md * md + 5);
    EXPECT_NEAR(at(phase, Kind::Oadev, m).edf, approximation, approximation * 0.02) << m;
  }
}

// --- Identities and power-law slopes ---------------------------------------------------------

TEST(Stability, AdevOadevMdevAgreeAtOneAndTdevFollowsMdev) {
  Noise noise(7);
  Phase phase = Phase::fromFractional({noise.white(500), noise.white(40)});
  const double adev = at(phase, Kind::Adev, 1).deviation;
  EXPECT_NEAR(at(phase, Kind::Oadev, 1).deviation, adev, adev * 1e-12);
  EXPECT_NEAR(at(phase, Kind::Mdev, 1).deviation, adev, adev * 1e-12);
  for (std::int64_t m : {1, 2, 7, 32}) {
    const Point mdev = at(phase, Kind::Mdev, m, 0.1);
    const Point tdev = at(phase, Kind::Tdev, m, 0.1);
    EXPECT_NEAR(tdev.deviation, mdev.tau * mdev.deviation / std::sqrt(3.0), tdev.deviation * 1e-12);
    EXPECT_EQ(tdev.terms, mdev.terms);
  }
}

TEST(Stability, HadamardIgnoresLinearDriftThatAllanSees) {
  // y = a + b k: the difference of neighbouring m-averages is b m, so ADEV = |b| m / sqrt(2).
  Series y(1000);
  for (std::size_t k = 0; k < y.size(); ++k) y[k] = 3e-9 + 2e-12 * static_cast<double>(k);
  Phase phase = Phase::fromFractional({y});
  for (std::int64_t m : {1, 8, 100}) {
    const double expected = 2e-12 * static_cast<double>(m) / std::sqrt(2.0);
    EXPECT_NEAR(at(phase, Kind::Adev, m).deviation, expected, expected * 1e-6);
    EXPECT_NEAR(at(phase, Kind::Oadev, m).deviation, expected, expected * 1e-6);
    EXPECT_LT(at(phase, Kind::Hdev, m).deviation, expected * 1e-6);
  }
}

// Least-squares slope of log sigma against log tau over octave taus from m = 1 to maxM.
double slope(const Phase& phase, Kind kind, std::int64_t maxM) {
  std::vector<double> lx, ly;
  for (std::int64_t m = 1; m <= maxM; m *= 2) {
    const Point p = at(phase, kind, m);
    lx.push_back(std::log(p.tau));
    ly.push_back(std::log(p.deviation));
  }
  const double n = static_cast<double>(lx.size());
  const double mx = std::accumulate(lx.begin(), lx.end(), 0.0) / n;
  const double my = std::accumulate(ly.begin(), ly.end(), 0.0) / n;
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < lx.size(); ++i) {
    sxy += (lx[i] - mx) * (ly[i] - my);
    sxx += (lx[i] - mx) * (lx[i] - mx);
  }
  return sxy / sxx;
}

TEST(Stability, PowerLawNoisesGiveTheirSlopes) {
  Noise noise(42);
  const std::size_t n = 1 << 16;
  // White frequency noise.
  Phase whiteFm = Phase::fromFractional({noise.white(n)});
  // Random-walk frequency noise: y is the running sum of white noise.
  Series rw = noise.white(n);
  std::partial_sum(rw.begin(), rw.end(), rw.begin());
  Phase randomWalk = Phase::fromFractional({rw});
  // White phase noise: y is the first difference of white phase.
  Series x = noise.white(n + 1), wpm(n);
  for (std::size_t k = 0; k < n; ++k) wpm[k] = x[k + 1] - x[k];
  Phase whitePm = Phase::fromFractional({wpm});

  struct Case {
    const Phase* phase;
    Kind kind;
    double expected;
    const char* what;
  } cases[] = {
      {&whiteFm, Kind::Adev, -0.5, "white FM ADEV"},
      {&whiteFm, Kind::Oadev, -0.5, "white FM OADEV"},
      {&whiteFm, Kind::Mdev, -0.5, "white FM MDEV"},
      {&whiteFm, Kind::Hdev, -0.5, "white FM HDEV"},
      {&whiteFm, Kind::Tdev, 0.5, "white FM TDEV"},
      {&randomWalk, Kind::Oadev, 0.5, "random walk FM OADEV"},
      {&randomWalk, Kind::Hdev, 0.5, "random walk FM HDEV"},
      {&whitePm, Kind::Oadev, -1.0, "white PM OADEV"},
      {&whitePm, Kind::Mdev, -1.5, "white PM MDEV"},
      {&whitePm, Kind::Tdev, -0.5, "white PM TDEV"},
  };
  for (const Case& c : cases) EXPECT_NEAR(slope(*c.phase, c.kind, 256), c.expected, 0.07) << c.what;
}

TEST(Stability, OctaveAndAllTausStopWhereTermsRunOut) {
  Noise noise(3);
  Phase phase = Phase::fromFractional({noise.white(100), noise.white(30)});  // 101 and 31 points
  EXPECT_EQ(factors(phase, Kind::Oadev, Taus::Octave),
            (std::vector<std::int64_t>{1, 2, 4, 8, 16, 32}));
  EXPECT_EQ(factors(phase, Kind::Mdev, Taus::All).back(), 33);  // 101 >= 3 m
  EXPECT_EQ(factors(phase, Kind::Hdev, Taus::All).back(), 33);  // 101 - 3 m >= 1
  EXPECT_EQ(at(phase, Kind::Oadev, 50).terms, 1);
  EXPECT_FALSE(deviation(phase, Kind::Oadev, 51, 1));
  EXPECT_EQ(at(phase, Kind::Adev, 50).terms, 1);
  std::vector<Point> all = analyse(phase, Kind::Hdev, Taus::All, 2.0);
  ASSERT_EQ(all.size(), 33u);
  EXPECT_DOUBLE_EQ(all.back().tau, 66.0);
  // Stopping early through the progress function.
  int calls = 0;
  auto stopAtThree = [](void* c, std::size_t done, std::size_t) {
    ++*static_cast<int*>(c);
    return done < 3;
  };
  EXPECT_EQ(analyse(phase, Kind::Hdev, Taus::All, 2.0, stopAtThree, &calls).size(), 3u);
  EXPECT_EQ(calls, 3);
}

// --- Error bars ------------------------------------------------------------------------------

// The weights of one term on y, from the definitions, for the brute-force covariance.
std::vector<double> termWeights(Kind kind, std::size_t m) {
  std::vector<double> w;
  auto block = [&](double v, std::size_t length) { w.insert(w.end(), length, v); };
  switch (kind) {
    case Kind::Adev:
    case Kind::Oadev:
      block(-1, m);
      block(1, m);
      break;
    case Kind::Hdev:
      block(1, m);
      block(-2, m);
      block(1, m);
      break;
    case Kind::Mdev:
    case Kind::Tdev: {
      w.assign(3 * m - 1, 0);
      for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = i; k < i + m; ++k) {
          w[k + m] += 1;
          w[k] -= 1;
        }
      break;
    }
  }
  return w;
}

// 2 E[Q]^2 / Var[Q] for Q the sum of squared terms over segments, white y of variance 1.
double bruteForceEdf(Kind kind, std::size_t m, const std::vector<std::size_t>& segmentTerms) {
  const std::vector<double> w = termWeights(kind, m);
  const std::size_t stride = kind == Kind::Adev ? m : 1;
  auto covariance = [&](std::size_t j, std::size_t k) {
    const std::size_t shift = (j > k ? j - k : k - j) * stride;
    double c = 0;
    for (std::size_t i = 0; i + shift < w.size(); ++i) c += w[i] * w[i + shift];
    return c;
  };
  double e = 0, var = 0;
  for (std::size_t n : segmentTerms) {
    for (std::size_t j = 0; j < n; ++j) {
      e += covariance(j, j);
      for (std::size_t k = 0; k < n; ++k) var += 2 * covariance(j, k) * covariance(j, k);
    }
  }
  return 2 * e * e / var;
}

TEST(Stability, EdfMatchesTheCovarianceOfTheTerms) {
  for (Kind kind : {Kind::Adev, Kind::Oadev, Kind::Mdev, Kind::Hdev}) {
    for (std::size_t m : {1u, 2u, 5u, 16u}) {
      for (const std::vector<std::size_t>& segments :
           {std::vector<std::size_t>{1}, {3}, {40}, {200}, {7, 90, 1}}) {
        std::vector<std::int64_t> terms(segments.begin(), segments.end());
        const double expected = bruteForceEdf(kind, m, segments);
        EXPECT_NEAR(whiteFmEdf(kind, static_cast<std::int64_t>(m), terms), expected,
                    expected * 1e-9)
            << kindName(kind) << " m=" << m << " first segment " << segments[0];
      }
    }
  }
  // One term is one degree of freedom; ADEV's neighbours correlate at -1/2: 2 n^2 / (3 n - 1).
  EXPECT_DOUBLE_EQ(whiteFmEdf(Kind::Oadev, 9, {1}), 1.0);
  EXPECT_NEAR(whiteFmEdf(Kind::Adev, 1000, {10}), 200.0 / 29, 1e-9);
  // Past the factor whose edf is reused, the value has settled: m = 512 and m = 100000 with the
  // same record length in units of tau agree closely.
  for (Kind kind : {Kind::Oadev, Kind::Mdev, Kind::Hdev}) {
    const double small = whiteFmEdf(kind, 512, {512 * 7});
    const double large = whiteFmEdf(kind, 100000, {100000 * 7});
    EXPECT_NEAR(large, small, small * 0.01) << kindName(kind);
  }
}

TEST(Stability, EdfPredictsTheScatterOfTheEstimate) {
  // Many records of white FM: 2 mean^2 / variance of the OADEV variance estimate at m = 4
  // from 64 readings is the edf, up to the scatter of 4000 samples (some 3 %).
  Noise noise(99);
  const std::int64_t m = 4;
  std::vector<double> estimates;
  for (int r = 0; r < 4000; ++r) {
    Phase phase = Phase::fromFractional({noise.white(64)});
    const double d = at(phase, Kind::Oadev, m).deviation;
    estimates.push_back(d * d);
  }
  double mean = 0, var = 0;
  for (double e : estimates) mean += e;
  mean /= static_cast<double>(estimates.size());
  for (double e : estimates) var += (e - mean) * (e - mean);
  var /= static_cast<double>(estimates.size() - 1);
  const double edf = whiteFmEdf(Kind::Oadev, m, {65 - 2 * m});
  EXPECT_NEAR(2 * mean * mean / var, edf, edf * 0.1);
  EXPECT_NEAR(mean, 1.0 / m, 0.02 / m);  // white FM of unit variance: sigma^2(m) = 1 / m
}

TEST(Stability, ChiSquaredQuantiles) {
  // Two degrees of freedom: an exponential distribution, x = -2 ln(1 - p).
  for (double p : {0.001, 0.15865525393145707, 0.5, 0.8413447460685429, 0.999})
    EXPECT_NEAR(chiSquaredQuantile(p, 2), -2 * std::log1p(-p), 1e-10) << p;
  // One degree of freedom: the square of a normal quantile (1.959963984540054 at 97.5 %).
  EXPECT_NEAR(chiSquaredQuantile(0.95, 1), 1.959963984540054 * 1.959963984540054, 1e-9);
  // The inverse of the distribution function, whole and fractional degrees of freedom.
  for (double dof : {0.7, 1.0, 3.3, 17.0, 250.5, 9999.0, 150000.0}) {
    for (double p : {0.01, 0.15865525393145707, 0.8413447460685429, 0.99}) {
      const double x = chiSquaredQuantile(p, dof);
      EXPECT_NEAR(chiSquaredCdf(x, dof), p, 1e-9) << "dof " << dof << " p " << p;
    }
  }
  // Where the cube-root approximation takes over, it meets the exact quantile.
  const double exact = chiSquaredQuantile(0.8413447460685429, 199999.0);
  const double approximate = chiSquaredQuantile(0.8413447460685429, 200001.0);
  EXPECT_NEAR(approximate, exact + 2, exact * 1e-7);
  EXPECT_TRUE(std::isnan(chiSquaredQuantile(0, 3)));
  EXPECT_TRUE(std::isnan(chiSquaredQuantile(0.5, 0)));
}

// --- tau0 from the stamps ----------------------------------------------------------------------

double stamp(int h, int m, int s) {
  return timeOfDayFraction(h, m, s);
}

TEST(Stability, Tau0FromStampsAcrossMidnightAndClockChanges) {
  StampSpan midnight;
  for (double t : {stamp(23, 59, 58), stamp(23, 59, 59), stamp(0, 0, 0), stamp(0, 0, 1)})
    midnight.add(t);
  EXPECT_EQ(midnight.seconds(), 3);
  EXPECT_DOUBLE_EQ(midnight.tau0().value_or(0), 1.0);

  // Readings every 0.25 s over 10 s: stamps of whole seconds, 41 of them.
  StampSpan fast;
  for (int i = 0; i <= 40; ++i) fast.add(stamp(12, 0, i / 4));
  EXPECT_DOUBLE_EQ(fast.tau0().value_or(0), 0.25);

  // The clock set back an hour counts as no time.
  StampSpan back;
  for (double t : {stamp(2, 59, 58), stamp(2, 59, 59), stamp(2, 0, 0), stamp(2, 0, 1)}) back.add(t);
  EXPECT_EQ(back.seconds(), 2);

  StampSpan one, sameSecond;
  one.add(stamp(1, 2, 3));
  sameSecond.add(stamp(1, 2, 3));
  sameSecond.add(stamp(1, 2, 3));
  EXPECT_FALSE(one.tau0());
  EXPECT_FALSE(sameSecond.tau0());
}

// --- A record file -----------------------------------------------------------------------------

TEST(Stability, SlotAnalysisReadsRangesStampsAndGaps) {
  testing::TempFolder temp("stability");
  const std::filesystem::path file = temp.path() / "DBfile_DB1.mdb";
  Noise noise(5);
  std::vector<Reading> rows;
  for (int i = 0; i < 300; ++i) {
    // Two readings a second from 23:59:00 on, across midnight; a no-signal reading at 100 and
    // a row without a value (NaN is stored as NULL) at 200.
    const int second = (86340 + i / 2) % 86400;
    const double value = i == 100 ? 9.91e37 : i == 200 ? std::nan("") : 1e6 + 1e-3 * noise.next();
    rows.push_back({value, second / 86400.0});
  }
  testing::writeSlot(file, {40000.5}, rows);

  Request request;
  request.kind = Kind::Adev;
  Result result;
  std::vector<double> progress;
  ASSERT_TRUE(analyseSlot(file, request, result, [&](double done) {
    progress.push_back(done);
    return true;
  }));
  EXPECT_EQ(result.rows, 300);
  EXPECT_EQ(result.gaps, 2u);
  EXPECT_EQ(result.segments, 3u);
  EXPECT_TRUE(result.tau0FromStamps);
  EXPECT_DOUBLE_EQ(result.tau0, 149.0 / 299);
  ASSERT_FALSE(result.points.empty());
  EXPECT_DOUBLE_EQ(result.points[0].tau, result.tau0);
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);

  // The same readings straight through the library give the same deviations.
  FrequencyReadings readings;
  for (const Reading& r : rows) readings.add(r.value);
  std::optional<Phase> phase = Phase::fromReadings(readings, std::nullopt, nullptr);
  ASSERT_TRUE(phase);
  std::vector<Point> direct = analyse(*phase, Kind::Adev, Taus::Octave, result.tau0);
  ASSERT_EQ(direct.size(), result.points.size());
  for (std::size_t i = 0; i < direct.size(); ++i)
    EXPECT_DOUBLE_EQ(direct[i].deviation, result.points[i].deviation);

  // A range (positions 10 to 59) with a given tau0 and nominal frequency.
  request.first = 10;
  request.count = 50;
  request.tau0 = 0.5;
  request.nominal = 1e6;
  request.taus = Taus::All;
  ASSERT_TRUE(analyseSlot(file, request, result));
  EXPECT_EQ(result.rows, 50);
  EXPECT_FALSE(result.tau0FromStamps);
  EXPECT_EQ(result.points.size(), 25u);  // 51 phase points: ADEV up to m = 25
  EXPECT_DOUBLE_EQ(result.nominal, 1e6);

  // Cancelled, unreadable, no tau0.
  EXPECT_EQ(analyseSlot(file, request, result, [](double) { return false; }).message(),
            "cancelled");
  EXPECT_FALSE(analyseSlot(temp.path() / "DBfile_DB2.mdb", request, result));
  request.tau0.reset();
  request.count = 1;
  Status status = analyseSlot(file, request, result);
  EXPECT_NE(status.message().find("--tau0"), std::string::npos);
}

TEST(Stability, CsvLinesReadBackExactly) {
  Point p;
  p.tau = 0.1;
  p.deviation = 1.2345678901234567e-11;
  p.terms = 42;
  p.low = 1e-11;
  p.high = 1.5e-11;
  EXPECT_EQ(csvHeader(), "tau,deviation,n,low,high");
  EXPECT_EQ(csvLine(p), "0.1,1.2345678901234567e-11,42,1e-11,1.5e-11");
}

}  // namespace
}  // namespace records::stability
