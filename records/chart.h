#pragma once
// The geometry of Chart Record: readings R(0) .. R(S) become a polyline over the plot area.
//
// Horizontally reading i sits at pixel column round(i * W / S). Vertically the first reading is
// on the centre row H/2; reading i is at y(i) = trunc((R(i) - R(0)) * scale) logical units above
// it, where scale is the power of ten that lifts the spread D = maximum - minimum to at least
// 99,999,999, and 2 * D * scale logical units span the half height (one unit when D = 0): pixel
// row = round(H/2 - y(i) * (H/2) / (2 * D * scale)). The curve so stays within the middle half.
//
// Drawing every segment of a large slot costs millions of lines on a plot some six hundred pixels
// wide. Readings that fall into one pixel column only draw a vertical run between the highest and
// the lowest of them, joined to the neighbouring columns by the segment entering the column's
// first and the one leaving its last reading. ChartBuilder therefore keeps per column only its
// first, lowest, highest and last reading, in reading order, so the polyline has O(W) points
// whatever the number of readings, and sets exactly the pixels that drawing every segment sets:
// with a rasteriser that covers both end points of each segment, and also with one that leaves
// out each segment's last pixel. For the latter the last column, whose end is never left again,
// is reduced on its pixel rows once the scale is known, keeping also the last point before the
// line settles on its end row. The readings are still read once each; the extremes need them.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace records {

struct PlotSize {
  int width = 584;
  int height = 337;
};

struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};

struct PixelSegment {
  PixelPoint from, to;
  bool operator==(const PixelSegment&) const = default;
};

// The vertical mapping of one drawing.
struct ChartScale {
  double first = 0;                  // R(0)
  double maximum = -999999999999.0;  // the extremes start here, as the dialog's members do
  double minimum = 999999999999.0;
  double scale = 1;
  std::int64_t segments = 0;  // S, the slider's maximum

  double spread() const { return maximum - minimum; }
  // Pixel row of a reading.
  int row(double reading, PlotSize plot) const;
};

// The power of ten for a spread D (1 when D is 0 or already at least 99,999,999).
double scaleForSpread(double spread);
// Pixel column of reading i of S segments (0 when S is 0).
int chartColumn(std::int64_t i, std::int64_t segments, PlotSize plot);

struct ChartDrawing {
  ChartScale scale;
  std::vector<PixelPoint> points;  // the polyline; empty when nothing is drawn
  std::int64_t readings = 0;       // readings taken

  std::vector<PixelSegment> segments() const;
};

// A whole pixel column of readings by its first, lowest, highest and last reading (indices
// within the drawing; the lowest and highest are the first readings of that value).
struct ColumnExtremes {
  std::int64_t first = 0, low = 0, high = 0, last = 0;
  double firstValue = 0, lowValue = 0, highValue = 0, lastValue = 0;
};

// The first reading of pixel column c (the readings of column c are those from
// firstOfColumn(c) to firstOfColumn(c + 1) - 1).
std::int64_t firstOfColumn(int column, std::int64_t segments, PlotSize plot);

// Takes the readings of one drawing in order (R(0) first, S + 1 of them).
class ChartBuilder {
 public:
  explicit ChartBuilder(std::int64_t segments, PlotSize plot = PlotSize());
  void add(double reading);
  // Instead of add() for each reading of a column other than the last one: the same points.
  void addColumn(const ColumnExtremes& column);
  // The scale finish() will use, once readings between low and high are added as well.
  ChartScale scaleWith(double low, double high) const;
  // Instead of add() for each reading of the last column: some of its readings (index, value)
  // in order, the first and the last among them, and the extremes of all of them. finish() gives
  // the same points when these include the readings its reduction keeps (chart_record.cpp).
  void addLastColumn(const std::vector<std::pair<std::int64_t, double>>& readings, double low,
                     double high);
  ChartDrawing finish();

 private:
  struct Sample {
    std::int64_t index;
    double value;
  };
  void flushColumn();

  PlotSize plot_;
  ChartScale scale_;
  std::int64_t next_ = 0;
  int column_ = -1;
  std::vector<Sample> column_samples_;  // the readings of the current column
  std::vector<Sample> kept_;            // the reduced earlier columns
};

ChartDrawing buildChart(std::span<const double> readings, PlotSize plot = PlotSize());

// The plain way, for comparison: one segment for every pair of neighbouring readings.
std::vector<PixelSegment> everySegment(std::span<const double> readings,
                                       PlotSize plot = PlotSize());

}  // namespace records
