// Engineering-unit texts, statistics and the trend trace, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "acquire/reading_formatter.h"
#include "acquire/trend.h"

namespace acquire {
namespace {

using F = MeasurementFunction;

std::string printed30(double v) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.30f", v);
  return buffer;
}

TEST(ReadingFormatter, Current) {
  struct Case {
    MeasurementFunction function;
    const char* reply;
    const char* text;
  } cases[] = {
      {F::Freq, "+1.23456789012E+004", "12.3456789012 K Hz"},
      {F::Freq, "+1.23456789012E+004\n", "12.3456789012 K Hz"},
      {F::Period, "+2.50000000000E-007", "0.2500000000000 u Sec"},
      {F::Volt, "+1.23400000000E+000", "1.234 V"},
      {F::Phase, "+9.00000000000E+001", "90.0000 Deg"},
      {F::Ratio, "+3.00000000000E+000", "3.00000000000"},
      {F::Total, "+1.23450000000E+003", "1.234 K"},
      {F::Freq, "+9.91000000000E+037", "99.1000000000 P Hz"},
      {F::Freq, "+1.00000000000E+018", "1.0000000000 P Hz"},
      {F::Freq, "", "0.0000000000 Hz"},
      {F::Freq, "-5.00000000000E+006", "-5.0000000000 M Hz"},
      {F::Period, "+1.00000000000E-013", "0.1000000000000 p Sec"},
      {F::Edge, "+2.00000000000E-009", "2.0000 n Sec"},
      {F::Width, "+4.50000000000E-011", "0.0450 n Sec"},
      {F::Freq, "+1.50000000000E+009", "1.5000000000 G Hz"},
      {F::Freq, "+2.00000000000E+012", "2.0000000000 T Hz"},
      {F::DutyCycle, "+5.00000000000E-001", "0.5000"},
      {F::Intval, "+1.00000000000E-003", "1.0000 m Sec"},
      {F::None, "+1.00000000000E+000", "1.0000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadingFormatter(c.function, true).FormatCurrent(c.reply), c.text) << c.reply;
  }
  // Another model: the reply as it came, with the prefix only.
  EXPECT_EQ(ReadingFormatter(F::Freq, false).FormatCurrent("+1.23456789012E+004"),
            "+1.23456789012E+004 K");
}

TEST(ReadingFormatter, ExtremeAndStdev) {
  struct Case {
    MeasurementFunction function;
    double value;
    const char* extreme;
    const char* stdev;
  } cases[] = {
      {F::Freq, 10000000.5, "10.0000005000 M  Hz", "10.000001 MHz"},
      {F::Phase, -12.5, "-12.5000  Deg", "-12.500000  Deg"},
      {F::Freq, 0.0012345, "1.2345000000 m  Hz", "1.234500 mHz"},
      {F::Period, 3.7e-9, "3.7000000000000 n  Sec", "3.700000 nSec"},
      {F::Volt, 123.4, "123.400  V", "123.400000V"},
      {F::Freq, 0, "0  Hz", "0  Hz"},
      {F::Period, 0, "0  Sec", "0 Sec"},
      {F::Volt, 0, "0  V", "0 V"},
      {F::Phase, 0, "0  Deg", "0 Deg"},
      {F::Ratio, 0, "0", "0"},
      {F::Freq, 1.2e9, "1.2000000000 G  Hz", "1.200000 GHz"},
      {F::Freq, 5, "5.0000000000  Hz", "5.000000Hz"},
  };
  for (const Case& c : cases) {
    ReadingFormatter f(c.function, true);
    EXPECT_EQ(f.FormatExtreme(printed30(c.value)), c.extreme) << c.value;
    EXPECT_EQ(f.FormatStdev(printed30(c.value)), c.stdev) << c.value;
  }
  // Replies that are not finite numbers end in plain text, not in an endless scaling loop.
  ReadingFormatter freq(F::Freq, true);
  EXPECT_EQ(freq.FormatExtreme(printed30(HUGE_VAL)), "inf");
  EXPECT_EQ(freq.FormatStdev(printed30(-HUGE_VAL)), "-inf");
  EXPECT_EQ(freq.FormatExtreme("nan"), "nan");
  ReadingFormatter other(F::Freq, false);
  EXPECT_EQ(other.FormatExtreme(printed30(0)), "0");
  EXPECT_EQ(other.FormatExtreme(printed30(1234.5)), "1234.5");
}

TEST(ReadingFormatter, Elapsed) {
  struct Case {
    long long seconds;
    const char* text;
  } cases[] = {{0, "0s"},
               {59, "59s"},
               {60, "1m:0s"},
               {3605, "1h:0m:5s"},
               {86400, "1d:0h:0m:0s"},
               {90061, "1d:1h:1m:1s"},
               {3600, "1h:0m:0s"},
               {86460, "1d:0h:1m:0s"}};
  for (const Case& c : cases) EXPECT_EQ(ReadingFormatter::FormatElapsed(c.seconds), c.text);
}

TEST(RunningStdev, SampleDeviationOfValidReadings) {
  RunningStdev s;
  EXPECT_EQ(s.AddValid(10), 0);
  EXPECT_NEAR(s.AddValid(12), std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(s.AddValid(14), 2.0, 1e-12);
  RunningStdev constant;
  for (int i = 0; i < 5; ++i) constant.AddValid(7.5);
  EXPECT_EQ(constant.sigma(), 0);
  RunningStdev huge;
  huge.AddValid(1.7e308);
  EXPECT_EQ(huge.AddValid(1.7e308), 0);
  // Large, close readings keep their precision thanks to the shift.
  RunningStdev large;
  large.AddValid(1e9 + 1);
  large.AddValid(1e9 + 2);
  EXPECT_NEAR(large.AddValid(1e9 + 3), 1.0, 1e-6);
}

TEST(TrendBuffer, KeepsTheNewestAndMovesTheReferenceOnNewExtremes) {
  TrendBuffer b;
  b.SetDots("50");
  for (int i = 1; i <= 60; ++i) {
    b.Advance();
    b.StoreNewest(i);  // rising readings: the oldest kept is always the strict minimum
  }
  EXPECT_EQ(b.capacity(), 51);
  EXPECT_EQ(b.fill(), 51);
  EXPECT_EQ(b.point(50), 60);
  EXPECT_EQ(b.point(1), 11);
  EXPECT_EQ(b.point(0), 11);  // replaced by the oldest kept point, the strict minimum

  TrendBuffer zigzag;
  zigzag.SetDots("50");
  for (int i = 1; i <= 60; ++i) {
    zigzag.Advance();
    zigzag.StoreNewest(i == 1 ? 5.0 : (i % 2 == 0 ? 1.0 : 9.0));
  }
  EXPECT_EQ(zigzag.point(0), 5);  // never a strict extreme: the first reading stays
}

TEST(TrendPolyline, Geometry) {
  TrendBuffer b;  // capacity 101
  b.Advance();
  b.StoreNewest(100);
  EXPECT_TRUE(TrendPolyline(b, 1010, 400).empty());  // one reading draws nothing

  b.Advance();
  b.StoreNewest(101);
  b.Advance();
  b.StoreNewest(99);
  // Newest at the left; reference (100) at the centre; range 2 reaches a quarter of the height.
  EXPECT_EQ(TrendPolyline(b, 1010, 400), (std::vector<PixelPoint>{{0, 250}, {10, 150}, {20, 200}}));

  TrendBuffer flat;
  for (int i = 0; i < 4; ++i) {
    flat.Advance();
    flat.StoreNewest(42);
  }
  for (const PixelPoint& p : TrendPolyline(flat, 1010, 400)) EXPECT_EQ(p.y, 200);

  // Around 1.2e9 the points are divided by ten for drawing; the shape is unchanged.
  TrendBuffer big;
  for (double v : {1.2e9, 1.2e9 + 20, 1.2e9 - 20}) {
    big.Advance();
    big.StoreNewest(v);
  }
  EXPECT_EQ(TrendPolyline(big, 1010, 400),
            (std::vector<PixelPoint>{{0, 250}, {10, 150}, {20, 200}}));
}

TEST(TrendPolyline, FullBufferRunsFromTheRightEdgeToTheLeft) {
  TrendBuffer b;
  b.SetDots("50");  // capacity 51
  for (int i = 0; i < 51; ++i) {
    b.Advance();
    b.StoreNewest(i % 2);
  }
  auto line = TrendPolyline(b, 510, 400);
  ASSERT_EQ(line.size(), 52u);
  EXPECT_EQ(line.front().x, 510);
  EXPECT_EQ(line[1].x, 500);
  EXPECT_EQ(line[1].y, line.front().y);  // point[1] at both x = capacity and capacity - 1
  EXPECT_EQ(line[50].x, 10);
  EXPECT_EQ(line.back().x, 0);
  EXPECT_EQ(line.back().y, line[50].y);  // the newest value is carried to the left edge
}

}  // namespace
}  // namespace acquire
