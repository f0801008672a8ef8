// Chart Record: scale and pixel geometry, the reduced polyline against drawing every segment,
// and the dialog logic on real slot files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "common/testing/recording_prompter.h"
#include "record_test_support.h"
#include "records/chart.h"
#include "records/chart_record.h"

namespace records {

void PrintTo(const PixelPoint& p, std::ostream* out) {
  *out << "(" << p.x << "," << p.y << ")";
}

namespace {

namespace fs = std::filesystem;
using common::Prompter;
using common::testing::RecordingPrompter;
using testing::TempFolder;

constexpr double kStamp = 40490 + (14 * 3600 + 3 * 60 + 27) / 86400.0;

TEST(ChartGeometry, FiveSevenSix) {
  ChartDrawing d = buildChart(std::vector<double>{5, 7, 6});
  EXPECT_EQ(d.scale.spread(), 2);
  EXPECT_EQ(d.scale.scale, 1e8);  // 2e7 < 99,999,999 <= 2e8
  // Start on the centre row 168, up a quarter of the height (84 rows), back to an eighth.
  EXPECT_EQ(d.points, (std::vector<PixelPoint>{{0, 168}, {292, 84}, {584, 126}}));
}

TEST(ChartGeometry, Scales) {
  EXPECT_EQ(scaleForSpread(0), 1);
  EXPECT_EQ(scaleForSpread(99999999), 1);
  EXPECT_EQ(scaleForSpread(1e12), 1);
  EXPECT_EQ(scaleForSpread(99999998), 10);
  EXPECT_EQ(scaleForSpread(0.5), 1e9);
  EXPECT_TRUE(std::isfinite(scaleForSpread(1e-320)));
  EXPECT_EQ(chartColumn(0, 0, PlotSize()), 0);
  EXPECT_EQ(chartColumn(1, 3, PlotSize()), 195);  // 194.67
  EXPECT_EQ(chartColumn(3, 3, PlotSize()), 584);
}

TEST(ChartGeometry, FlatSingleAndExtremeReadings) {
  ChartDrawing flat = buildChart(std::vector<double>{3.25, 3.25, 3.25, 3.25});
  for (const PixelPoint& p : flat.points) EXPECT_EQ(p.y, 168);
  EXPECT_EQ(flat.points.front().x, 0);
  EXPECT_EQ(flat.points.back().x, 584);

  ChartDrawing single = buildChart(std::vector<double>{42});
  EXPECT_TRUE(single.points.empty());
  EXPECT_EQ(single.scale.segments, 0);

  // Spans far beyond 32-bit logical units stay inside the middle half; infinities and a
  // missing value (NaN) draw somewhere without undefined behaviour.
  const double inf = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& readings :
       {std::vector<double>{-1e300, 1e300, 0}, std::vector<double>{1, 5e9, -3e9, 2},
        std::vector<double>{0, inf, -inf, std::nan("")}, std::vector<double>{4e-320, 0, 4e-320}}) {
    ChartDrawing d = buildChart(readings);
    for (const PixelPoint& p : d.points) {
      EXPECT_GE(p.y, 84 - 1);
      EXPECT_LE(p.y, 252 + 1);
    }
  }
}

// ---- the reduced polyline sets the same pixels as every segment -----------------------------

// The pixels Bresenham's algorithm sets for a list of segments; withLast false leaves out each
// segment's last pixel (a zero-length segment then sets none).
std::vector<bool> rasterize(const std::vector<PixelSegment>& segments, bool withLast, int width,
                            int height) {
  std::vector<bool> pixels(static_cast<std::size_t>(width * height), false);
  for (const PixelSegment& s : segments) {
    int x = s.from.x, y = s.from.y;
    const int dx = std::abs(s.to.x - x), dy = -std::abs(s.to.y - y);
    const int sx = x < s.to.x ? 1 : -1, sy = y < s.to.y ? 1 : -1;
    int error = dx + dy;
    for (;;) {
      const bool last = x == s.to.x && y == s.to.y;
      if (!last || withLast) {
        if (x >= 0 && x < width && y >= 0 && y < height) {
          pixels[static_cast<std::size_t>(y * width + x)] = true;
        }
      }
      if (last) break;
      const int e2 = 2 * error;
      if (e2 >= dy) {
        error += dy;
        x += sx;
      }
      if (e2 <= dx) {
        error += dx;
        y += sy;
      }
    }
  }
  return pixels;
}

std::vector<double> testReadings(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0, 1);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<double> readings;
  double level = 1e6;
  for (std::size_t i = 0; i < n; ++i) {
    int p = pick(random);
    if (p < 3) {
      readings.push_back(level + 400 * noise(random));  // spike
    } else if (p < 20 && !readings.empty()) {
      readings.push_back(readings.back());  // plateau
    } else {
      level += noise(random);
      readings.push_back(std::round(level * 8) / 8);  // coarse steps: ties between readings
    }
  }
  return readings;
}

TEST(ChartReduction, SamePixelsAsEverySegment) {
  const PlotSize plot;
  const std::size_t counts[] = {2, 3, 10, 584, 585, 586, 1169, 5000, 100001, 300000};
  unsigned seed = 1;
  std::vector<std::vector<double>> cases;
  for (std::size_t n : counts) cases.push_back(testReadings(n, seed++));
  // The last column ends on its top row, which it reached once before: drawing every segment
  // leaves that row again, so even without last pixels it is set.
  std::vector<double> revisit = testReadings(5000, 99);
  revisit.resize(revisit.size() - 4);
  for (double r : {1e6 - 2000, 1e6 + 2000, 1e6, 1e6 + 2000}) revisit.push_back(r);
  cases.push_back(revisit);
  for (const std::vector<double>& readings : cases) {
    const std::size_t n = readings.size();
    ChartDrawing reduced = buildChart(readings, plot);
    std::vector<PixelSegment> every = everySegment(readings, plot);
    ASSERT_EQ(every.size(), n - 1);
    EXPECT_LE(reduced.points.size(), 4u * (plot.width + 1)) << n;
    for (bool withLast : {true, false}) {
      EXPECT_EQ(rasterize(reduced.segments(), withLast, plot.width + 1, plot.height),
                rasterize(every, withLast, plot.width + 1, plot.height))
          << n << " readings, last pixel " << (withLast ? "drawn" : "left out");
    }
  }
}

TEST(ChartReduction, ReadingsCutShortStillEndTheLine) {
  // The record count said more readings than the file gave: the line ends at the last one read.
  ChartBuilder builder(9999);
  std::vector<double> readings = testReadings(6000, 77);
  for (double r : readings) builder.add(r);
  ChartDrawing d = builder.finish();
  EXPECT_EQ(d.readings, 6000);
  EXPECT_EQ(d.points.back().x, chartColumn(5999, 9999, PlotSize()));
}

// ---- the dialog logic ---------------------------------------------------------------------------

class ChartRecord : public ::testing::Test {
 protected:
  ChartRecord() : model(fixedFolder(temp.path()), prompter) {}
  fs::path slot(int n) const { return testing::slotFile(temp.path(), n); }
  void write(int n, const std::vector<double>& values) {
    std::vector<Reading> readings;
    for (double v : values) readings.push_back(Reading{v, 0.25});
    testing::writeSlot(slot(n), {kStamp}, readings);
  }
  TempFolder temp;
  RecordingPrompter prompter;
  ChartRecordModel model;
};

TEST_F(ChartRecord, OpensWithTheUsedSlotsAndCyan) {
  model.open();
  EXPECT_EQ(model.listPlaceholder(), "Database does not found.");
  write(10, {1, 2});
  testing::writeSlot(slot(2), {}, {});
  model.open();
  ASSERT_EQ(model.entries().size(), 1u);
  EXPECT_EQ(model.entries()[0].text, "Database 10    ( 10 / 11 / 08 -- 14 : 03 : 27 )");
  EXPECT_EQ(model.listPlaceholder(), "Please select a Database.");
  EXPECT_FALSE(model.drawEnabled());
  EXPECT_TRUE(model.drawAll());
  EXPECT_EQ(model.penColor(), (Rgb{0, 255, 255}));
  model.chooseEntry(0);
  EXPECT_TRUE(model.drawEnabled());
  EXPECT_EQ(model.countText(), "2");
}

TEST_F(ChartRecord, DrawingAFileGivesTheGeometryOfItsReadings) {
  std::vector<double> readings = testReadings(30000, 5);
  write(3, readings);
  model.open();
  model.chooseEntry(0);
  ASSERT_TRUE(model.draw());
  EXPECT_TRUE(model.chartDrawn());
  EXPECT_EQ(model.sliderMaximum(), 29999);
  EXPECT_EQ(model.drawing().points, buildChart(readings).points);

  model.setDrawAll(false);
  model.setFromText("10");
  model.setToText("3");
  ASSERT_TRUE(model.draw());
  EXPECT_EQ(model.sliderMaximum(), 7);
  std::vector<double> part(readings.begin() + 2, readings.begin() + 10);
  EXPECT_EQ(model.drawing().points, buildChart(part).points);
  ASSERT_EQ(model.curves().size(), 2u);  // drawings pile up until Clear
  model.clear();
  EXPECT_TRUE(model.curves().empty());
  EXPECT_FALSE(model.chartDrawn());
  EXPECT_FALSE(model.readOut(0));
}

TEST_F(ChartRecord, RangeErrors) {
  write(1, {1, 2, 3, 4, 5, 6});
  model.open();
  model.chooseEntry(0);
  model.setDrawAll(false);
  const struct {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {{"0", "5", "Input Data Error! Please re-enter."},
               {"3", "3", "Input Data Error! Please re-enter."},
               {"x", "2", "Input Data Error! Please re-enter."},
               {"2", "7", "Out of range! Please re-enter."},
               {"9", "1", "Out of range! Please re-enter."}};
  ASSERT_TRUE([&] {
    model.setFromText("1");
    model.setToText("6");
    return model.draw();
  }());
  for (const auto& c : cases) {
    prompter.clear();
    model.setFromText(c.from);
    model.setToText(c.to);
    EXPECT_FALSE(model.draw()) << c.from << " " << c.to;
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].text, c.message);
    EXPECT_EQ(prompter.calls()[0].caption, "ERROR");
    EXPECT_EQ(prompter.calls()[0].icon, Prompter::Icon::Error);
    EXPECT_FALSE(model.chartDrawn());
    EXPECT_EQ(model.curves().size(), 1u);  // the last picture stays
  }
}

TEST_F(ChartRecord, SingleReadingDrawsNothingAndAnEmptySlotIsNotDrawn) {
  write(1, {7});
  write(2, {});
  model.open();
  model.chooseEntry(0);
  EXPECT_TRUE(model.draw());
  EXPECT_TRUE(model.drawing().points.empty());
  model.chooseEntry(1);
  EXPECT_EQ(model.countText(), "0");
  EXPECT_FALSE(model.draw());
  EXPECT_TRUE(prompter.calls().empty());
}

TEST_F(ChartRecord, SliderReadOut) {
  write(1, {5, 7.125});
  model.open();
  model.chooseEntry(0);
  ASSERT_TRUE(model.draw());
  std::optional<ChartReadOut> out = model.readOut(1);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->recordNumber, "2");
  EXPECT_EQ(out->value, "7.125000000000000");
  EXPECT_EQ(out->stamp, "10 / 11 / 08 -- 14 : 03 : 27");
  EXPECT_EQ(out->marker.left + out->marker.width / 2, 584);  // right edge
  EXPECT_EQ(out->marker.width, 6);
  EXPECT_EQ(out->marker.top + out->marker.height / 2, model.drawing().points.back().y);

  // The range in effect now counts, not that of the drawing; past the last reading the last one
  // is shown under the number the position gives.
  model.setDrawAll(false);
  model.setFromText("2");
  model.setToText("1");
  out = model.readOut(1);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->recordNumber, "2");
  EXPECT_EQ(out->value, "7.125000000000000");
  model.setFromText("2");
  model.setToText("9");
  out = model.readOut(1);
  EXPECT_EQ(out->recordNumber, "3");
  EXPECT_EQ(out->value, "7.125000000000000");
}

TEST_F(ChartRecord, ColourChangeKeepsTheDrawnCurve) {
  write(1, {1, 2, 3});
  model.open();
  model.chooseEntry(0);
  model.draw();
  model.setPenColor(Rgb{255, 0, 0});
  EXPECT_EQ(model.curves()[0].color, (Rgb{0, 255, 255}));
  model.draw();
  EXPECT_EQ(model.curves()[1].color, (Rgb{255, 0, 0}));
}

TEST_F(ChartRecord, MissingFolder) {
  ChartRecordModel missing(fixedFolder(temp.path() / "DB"), prompter);
  missing.open();
  EXPECT_EQ(prompter.calls().back().caption, "Database check");
  EXPECT_FALSE(missing.draw());
  EXPECT_EQ(prompter.calls().back().caption, "DrawRecord Database folder check");
}

}  // namespace
}  // namespace records
