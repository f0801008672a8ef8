// Live statistics of a run and the trend graph of its most recent readings.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace acquire {

// Sample standard deviation of the valid readings, accumulated around a shift K (the mean of the
// first two readings) so large, close readings keep their precision.
class RunningStdev {
 public:
  // Takes one valid value; returns the standard deviation so far (0 for the first).
  double AddValid(double x);
  int count() const { return n_; }
  double sigma() const { return sigma_; }
  void reset() { *this = RunningStdev(); }

 private:
  int n_ = 0;
  double first_ = 0;
  double shift_ = 0;
  double sum_ = 0;
  double sumSquares_ = 0;
  double sigma_ = 0;
};

// The newest readings of a run, oldest first, relative to a reference point at index 0.
class TrendBuffer {
 public:
  static constexpr int kStorage = 1022;

  // Dots text "50" ... "1000": the capacity becomes the number + 1 from the next Advance.
  void SetDots(const std::string& dotsText);
  // Makes room for the newest point (dropping the oldest after the reference when full).
  void Advance();
  void StoreNewest(double value);
  void reset() { fill_ = 0; }

  int capacity() const { return capacity_; }
  int fill() const { return fill_; }
  double point(int i) const { return points_[static_cast<std::size_t>(i)]; }

 private:
  std::array<double, kStorage> points_{};
  int capacity_ = 101;
  int fill_ = 0;
};

struct PixelPoint {
  int x;
  int y;
  bool operator==(const PixelPoint&) const = default;
};

// The trace in graph pixels (0,0 top left; width x height), newest reading at the left:
// relative to the reference point at the vertical centre, scaled so a deviation of the whole
// range reaches a quarter of the height. Empty when there is nothing to draw (one point or none).
std::vector<PixelPoint> TrendPolyline(const TrendBuffer& buffer, int width, int height);

}  // namespace acquire
