// The cost per reading of meterlog-cli's journal: formatting a line and appending it with
// write(2), with fdatasync at most once a second, against formatting the line alone. The
// readings are taken as fast as possible, so the once-a-second sync is spread over many.
//
//   journal_bench [READINGS] [FOLDER]     (defaults: 200000, the temporary folder)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "meterlog/cli/journal.h"

namespace {

double nsPer(std::chrono::steady_clock::duration d, long n) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()) /
         static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 200000;
  std::filesystem::path folder =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
  if (n <= 0) {
    std::fprintf(stderr, "journal_bench: READINGS must be positive\n");
    return 2;
  }
  const double start = 46370.0;  // a spreadsheet date
  volatile std::size_t sink = 0;

  auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) {
    std::string line = meterlog::cli::journalLine(start + static_cast<double>(i) * 1e-5,
                                                  1.0e7 + static_cast<double>(i) * 1e-3);
    sink = sink + line.size();
  }
  auto formatting = std::chrono::steady_clock::now() - t0;

  const std::string path =
      (folder / ("journal-bench-" + std::to_string(getpid()) + ".journal")).string();
  meterlog::cli::Journal journal;
  std::string error;
  if (!journal.create(path, "# meterlog-cli journal 1\n", error)) {
    std::fprintf(stderr, "journal_bench: %s\n", error.c_str());
    return 1;
  }
  t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) {
    if (!journal.append(meterlog::cli::journalLine(start + static_cast<double>(i) * 1e-5,
                                                   1.0e7 + static_cast<double>(i) * 1e-3))) {
      std::fprintf(stderr, "journal_bench: append failed\n");
      journal.remove();
      return 1;
    }
  }
  auto journaled = std::chrono::steady_clock::now() - t0;
  journal.remove();

  double without = nsPer(formatting, n), with = nsPer(journaled, n);
  std::printf("readings            %ld (folder %s)\n", n, folder.c_str());
  std::printf("line only           %8.0f ns per reading\n", without);
  std::printf("line + journal      %8.0f ns per reading\n", with);
  std::printf("journal overhead    %8.0f ns per reading (%.1fx)\n", with - without,
              without > 0 ? with / without : 0.0);
  return static_cast<int>(sink == 0);
}
