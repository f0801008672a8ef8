#include "records/stability_slot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "records/slot_reader.h"

namespace records::stability {

namespace {

// Reading the rows is most of the work for octave taus; the taus share the rest.
constexpr double kReadingShare = 0.6;
constexpr std::int64_t kRowsPerReport = 1 << 16;
constexpr const char* kCancelled = "cancelled";

}  // namespace

Status loadSlot(const std::filesystem::path& file, const Request& request, Loaded& out,
                const ProgressFunction& progress, double share) {
  out = Loaded();
  SlotReader reader;
  Status status = reader.open(file);
  if (!status) return status;
  std::int64_t rows = 0;
  status = reader.rowCount(rows);
  if (!status) return status;
  const std::int64_t first = std::max<std::int64_t>(request.first, 0);
  std::int64_t wanted = std::max<std::int64_t>(rows - first, 0);
  if (request.count >= 0) wanted = std::min(wanted, request.count);

  FrequencyReadings readings;
  // One spare place: the phase, made in this buffer, has one point more per segment than
  // readings, and there is a gap between any two segments.
  readings.reserve(static_cast<std::size_t>(wanted) + 1);
  StampSpan stamps;
  RowCursor cursor;
  status = reader.openRows(first, wanted, cursor, request.tau0.has_value());
  if (!status) return status;
  while (cursor.next()) {
    readings.add(cursor.row().value);
    if (!request.tau0) stamps.add(cursor.row().time);
    if (++out.rows % kRowsPerReport == 0 && progress &&
        !progress(share * static_cast<double>(out.rows) / static_cast<double>(wanted)))
      return Status::failure(kCancelled);
  }
  if (!cursor.status()) return cursor.status();
  reader.close();

  out.usable = readings.usable();
  out.gaps = readings.gaps();
  out.segments = readings.segments();
  if (request.tau0) {
    if (!(*request.tau0 > 0) || !std::isfinite(*request.tau0))
      return Status::failure("tau0 must be a positive number of seconds");
    out.tau0 = *request.tau0;
  } else {
    std::optional<double> tau0 = stamps.tau0();
    if (!tau0) {
      return Status::failure(
          "tau0 cannot be found from the time stamps (fewer than two readings, or all within "
          "one second); give it with --tau0");
    }
    out.tau0 = *tau0;
    out.tau0FromStamps = true;
  }
  std::string error;
  out.phase = Phase::fromReadings(std::move(readings), request.nominal, &error);
  if (!out.phase) return Status::failure(error);
  out.nominal = out.phase->nominal();
  return {};
}

Status analyseSlot(const std::filesystem::path& file, const Request& request, Result& out,
                   const ProgressFunction& progress) {
  out = Result();
  Loaded loaded;
  Status status = loadSlot(file, request, loaded, progress, kReadingShare);
  out.rows = loaded.rows;
  out.usable = loaded.usable;
  out.gaps = loaded.gaps;
  out.segments = loaded.segments;
  out.tau0 = loaded.tau0;
  out.tau0FromStamps = loaded.tau0FromStamps;
  out.nominal = loaded.nominal;
  if (!status) return status;

  struct Context {
    const ProgressFunction* progress;
  } context{&progress};
  auto report = [](void* c, std::size_t done, std::size_t total) {
    const ProgressFunction& p = *static_cast<Context*>(c)->progress;
    return !p || p(kReadingShare +
                   (1 - kReadingShare) * static_cast<double>(done) / static_cast<double>(total));
  };
  out.points = analyse(*loaded.phase, request.kind, request.taus, out.tau0, report, &context);
  if (progress && !progress(1.0)) return Status::failure(kCancelled);
  return {};
}

}  // namespace records::stability
