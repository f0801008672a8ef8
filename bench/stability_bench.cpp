// Frequency-stability analysis against a vectorised NumPy implementation run in the same
// benchmark: the overlapping Allan deviation at every octave tau of N synthetic frequency
// readings (default 10,000,000: 10 MHz with white and random-walk frequency noise).
//
//   ours      readings -> gap check -> fractional frequency -> phase -> OADEV at m = 1, 2, 4, ...
//             with the chi-squared error bars (edf and two quantiles per tau)
//   baseline  bench/stability_numpy.py: y = (f - mean) / mean, x = cumsum(y), and per tau the
//             second difference of x as array arithmetic and a dot product (no error bars)
// Both start from the readings in memory (the baseline's loading is not timed); each is the best
// of a few runs. The two results are compared, so both compute the same thing.
//
// usage: stability_bench [--readings N] [--runs R] [--python PATH] [--script PATH]
// Without NumPy the baseline is skipped with a message.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "records/stability.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace records::stability;

std::vector<double> syntheticReadings(std::size_t n) {
  std::mt19937_64 engine(6284);
  std::normal_distribution<double> normal;
  std::vector<double> f(n);
  double walk = 0;
  for (double& v : f) {
    walk += 1e-13 * normal(engine);
    v = 10e6 * (1 + 1e-11 * normal(engine) + walk);
  }
  return f;
}

// Takes over the buffer of readings, as the analysis of a slot takes over the buffer it read
// them into.
std::vector<Point> ours(std::vector<double> f) {
  std::optional<Phase> phase =
      Phase::fromReadings(FrequencyReadings::adopt(std::move(f)), std::nullopt, nullptr);
  if (!phase) return {};
  return analyse(*phase, Kind::Oadev, Taus::Octave, 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t n = 10'000'000;
  int runs = 3;
  std::string python = MODEL6284_BENCH_PYTHON;
  std::string script = MODEL6284_BENCH_NUMPY_SCRIPT;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--readings")
      n = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else if (option == "--python")
      python = argv[i + 1];
    else if (option == "--script")
      script = argv[i + 1];
    else {
      std::fprintf(stderr, "stability_bench: unknown option %s\n", option.c_str());
      return 2;
    }
  }
  const std::vector<double> f = syntheticReadings(n);

  double best = 1e300;
  std::vector<Point> points;
  for (int r = 0; r < runs; ++r) {
    // Made before the clock starts, like the baseline's loading, with the one spare place that
    // a slot's reading buffer has.
    std::vector<double> copy;
    copy.reserve(f.size() + 1);
    copy = f;
    const auto start = Clock::now();
    points = ours(std::move(copy));
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("OADEV, %zu octave taus of %zu readings\n", points.size(), n);
  std::printf("  ours (with error bars)  %8.3f s\n", best);

  // The baseline reads the readings from a scratch file.
  const fs::path file =
      fs::temp_directory_path() / ("stability_bench_" + std::to_string(::getpid()) + ".f64");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()),
              static_cast<std::streamsize>(f.size() * sizeof(double)));
  }
  const fs::path output = file.string() + ".out";
  const std::string command = "'" + python + "' '" + script + "' '" + file.string() + "' " +
                              std::to_string(runs) + " > '" + output.string() + "'";
  const int status = std::system(command.c_str());
  fs::remove(file);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fs::remove(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
      std::printf("  NumPy baseline          skipped: NumPy is not installed for %s\n",
                  python.c_str());
      return 0;
    }
    std::fprintf(stderr, "stability_bench: the NumPy baseline failed (%s)\n", command.c_str());
    return 1;
  }
  std::ifstream in(output);
  std::string word;
  double numpySeconds = 0;
  in >> word >> numpySeconds;
  std::map<std::int64_t, double> numpy;
  std::int64_t m = 0;
  double deviation = 0;
  while (in >> m >> deviation) numpy[m] = deviation;
  fs::remove(output);

  double worst = 0;
  for (const Point& p : points) {
    if (!numpy.count(p.m)) {
      std::fprintf(stderr, "stability_bench: NumPy has no tau for m = %lld\n",
                   static_cast<long long>(p.m));
      return 1;
    }
    worst = std::max(worst, std::fabs(p.deviation - numpy[p.m]) / numpy[p.m]);
  }
  std::printf("  NumPy (no error bars)   %8.3f s\n", numpySeconds);
  std::printf("  ratio                   %8.2f x faster\n", numpySeconds / best);
  std::printf("  largest relative difference of the deviations: %.2g\n", worst);
  return worst < 1e-6 ? 0 : 1;
}
