#include "records/chart.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace records {
namespace {

constexpr double kTargetSpread = 99999999.0;
// Rows far outside the plot are clipped anyway; this keeps them in int range.
constexpr double kRowLimit = 1.0e6;

// NULL values read as 0, as SQLite's numeric conversion of NULL does.
double valueOf(double reading) {
  return std::isnan(reading) ? 0.0 : reading;
}

}  // namespace

double scaleForSpread(double spread) {
  double scale = 1;
  if (spread == 0 || std::isnan(spread)) return scale;
  // A spread below about 1e-300 would need a scale beyond the double range; stop at the largest
  // finite power of ten (the curve is then flat).
  while (spread * scale < kTargetSpread && scale * 10 <= std::numeric_limits<double>::max()) {
    scale *= 10;
  }
  return scale;
}

int chartColumn(std::int64_t i, std::int64_t segments, PlotSize plot) {
  if (segments <= 0) return 0;
  // round(i * W / S) with halves rounded up; i <= 1e8 and W < 1e5 keep this inside int64.
  std::int64_t twice = 2 * i * plot.width + segments;
  return static_cast<int>(twice / (2 * segments));
}

std::int64_t firstOfColumn(int column, std::int64_t segments, PlotSize plot) {
  if (column <= 0 || segments <= 0) return 0;
  // The least i with round(i * W / S) >= c: i >= (2c - 1) S / 2W.
  const std::int64_t twiceWidth = 2 * std::int64_t{plot.width};
  std::int64_t i = ((2 * std::int64_t{column} - 1) * segments + twiceWidth - 1) / twiceWidth;
  while (i > 0 && chartColumn(i - 1, segments, plot) >= column) --i;
  while (chartColumn(i, segments, plot) < column) ++i;
  return i;
}

int ChartScale::row(double reading, PlotSize plot) const {
  const double half = plot.height / 2;
  const double spread = maximum - minimum;
  const double units = spread == 0 ? 1.0 : 2 * spread * scale;
  const double offset = std::trunc((valueOf(reading) - first) * scale);
  double y = std::floor(half - offset * half / units + 0.5);
  if (std::isnan(y)) y = half;  // only infinite readings get here
  return static_cast<int>(std::clamp(y, -kRowLimit, kRowLimit));
}

std::vector<PixelSegment> ChartDrawing::segments() const {
  std::vector<PixelSegment> out;
  for (std::size_t i = 1; i < points.size(); ++i)
    out.push_back(PixelSegment{points[i - 1], points[i]});
  return out;
}

ChartBuilder::ChartBuilder(std::int64_t segments, PlotSize plot) : plot_(plot) {
  scale_.segments = segments < 0 ? 0 : segments;
}

void ChartBuilder::add(double reading) {
  const double value = valueOf(reading);
  if (next_ == 0) scale_.first = value;
  if (value > scale_.maximum) scale_.maximum = value;
  if (value < scale_.minimum) scale_.minimum = value;
  const int column = chartColumn(next_, scale_.segments, plot_);
  if (column != column_) {
    flushColumn();
    column_ = column;
  }
  column_samples_.push_back(Sample{next_, value});
  ++next_;
}

void ChartBuilder::addColumn(const ColumnExtremes& c) {
  flushColumn();
  const double low = valueOf(c.lowValue), high = valueOf(c.highValue);
  if (next_ == 0) scale_.first = valueOf(c.firstValue);
  if (high > scale_.maximum) scale_.maximum = high;
  if (low < scale_.minimum) scale_.minimum = low;
  const Sample keep[] = {{c.first, valueOf(c.firstValue)},
                         c.low < c.high ? Sample{c.low, low} : Sample{c.high, high},
                         c.low < c.high ? Sample{c.high, high} : Sample{c.low, low},
                         {c.last, valueOf(c.lastValue)}};
  std::int64_t lastIndex = -1;
  for (const Sample& s : keep) {
    if (s.index != lastIndex) kept_.push_back(s);
    lastIndex = s.index;
  }
  column_ = chartColumn(c.last, scale_.segments, plot_);
  next_ = c.last + 1;
}

ChartScale ChartBuilder::scaleWith(double low, double high) const {
  ChartScale scale = scale_;
  if (valueOf(high) > scale.maximum) scale.maximum = valueOf(high);
  if (valueOf(low) < scale.minimum) scale.minimum = valueOf(low);
  scale.scale = scaleForSpread(scale.spread());
  return scale;
}

void ChartBuilder::addLastColumn(const std::vector<std::pair<std::int64_t, double>>& readings,
                                 double low, double high) {
  if (readings.empty()) return;
  flushColumn();
  if (next_ == 0) scale_.first = valueOf(readings.front().second);
  if (valueOf(high) > scale_.maximum) scale_.maximum = valueOf(high);
  if (valueOf(low) < scale_.minimum) scale_.minimum = valueOf(low);
  for (const auto& [index, value] : readings) {
    column_samples_.push_back(Sample{index, valueOf(value)});
  }
  column_ = chartColumn(readings.back().first, scale_.segments, plot_);
  next_ = readings.back().first + 1;
}

// An earlier column: its first, lowest, highest and last reading. Lower values never sit on
// higher rows, so the value extremes are the row extremes.
void ChartBuilder::flushColumn() {
  if (column_samples_.empty()) return;
  const Sample* low = &column_samples_.front();
  const Sample* high = low;
  for (const Sample& s : column_samples_) {
    if (s.value < low->value) low = &s;
    if (s.value > high->value) high = &s;
  }
  const Sample* keep[] = {&column_samples_.front(), std::min(low, high), std::max(low, high),
                          &column_samples_.back()};
  std::int64_t lastIndex = -1;
  for (const Sample* s : keep) {
    if (s->index != lastIndex) kept_.push_back(*s);
    lastIndex = s->index;
  }
  column_samples_.clear();
}

ChartDrawing ChartBuilder::finish() {
  ChartDrawing drawing;
  drawing.readings = next_;
  scale_.scale = scaleForSpread(scale_.spread());
  drawing.scale = scale_;
  if (scale_.segments == 0 || next_ < 2) return drawing;

  auto append = [&](PixelPoint p) {
    if (drawing.points.empty() || !(drawing.points.back() == p)) drawing.points.push_back(p);
  };
  for (const Sample& s : kept_) {
    append(PixelPoint{chartColumn(s.index, scale_.segments, plot_), scale_.row(s.value, plot_)});
  }
  // The last column, reduced on rows once the scale is known. Its end is not left again, so
  // with last pixels left out its end row is only set when the line passed it before its final
  // approach: keep the first point, the top and bottom rows reached up to k, the last point off
  // the end row, k itself and the end.
  if (!column_samples_.empty()) {
    const int x = column_;
    std::vector<int> rows;
    rows.reserve(column_samples_.size());
    for (const Sample& s : column_samples_) rows.push_back(scale_.row(s.value, plot_));
    const std::size_t end = rows.size() - 1;
    std::size_t k = end;
    while (k > 0 && rows[k] == rows[end]) --k;
    std::size_t top = 0, bottom = 0;
    for (std::size_t i = 1; i <= k; ++i) {
      if (rows[i] < rows[top]) top = i;
      if (rows[i] > rows[bottom]) bottom = i;
    }
    const std::size_t keep[] = {0, std::min(top, bottom), std::max(top, bottom), k, end};
    for (std::size_t i : keep) append(PixelPoint{x, rows[i]});
    column_samples_.clear();
  }
  kept_.clear();
  return drawing;
}

ChartDrawing buildChart(std::span<const double> readings, PlotSize plot) {
  ChartBuilder builder(static_cast<std::int64_t>(readings.size()) - 1, plot);
  for (double r : readings) builder.add(r);
  return builder.finish();
}

std::vector<PixelSegment> everySegment(std::span<const double> readings, PlotSize plot) {
  std::vector<PixelSegment> out;
  if (readings.size() < 2) return out;
  ChartScale scale;
  scale.first = valueOf(readings[0]);
  for (double r : readings) {
    r = valueOf(r);
    if (r > scale.maximum) scale.maximum = r;
    if (r < scale.minimum) scale.minimum = r;
  }
  scale.scale = scaleForSpread(scale.spread());
  const auto segments = static_cast<std::int64_t>(readings.size()) - 1;
  auto point = [&](std::int64_t i) {
    return PixelPoint{chartColumn(i, segments, plot),
                      scale.row(readings[static_cast<std::size_t>(i)], plot)};
  };
  out.reserve(readings.size() - 1);
  for (std::int64_t i = 0; i < segments; ++i) out.push_back(PixelSegment{point(i), point(i + 1)});
  return out;
}

}  // namespace records
