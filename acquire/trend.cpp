#include "acquire/trend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace acquire {
namespace {
constexpr double kDrawLimit = 999999999.0;
constexpr double kScaleLimit = 99999999.0;
}  // namespace

double RunningStdev::AddValid(double x) {
  ++n_;
  if (n_ == 1) {
    first_ = x;
    sum_ = sumSquares_ = sigma_ = 0;
    return sigma_;
  }
  if (n_ == 2) {
    // Halved before adding: two readings near the largest double must not overflow the shift.
    shift_ = first_ * 0.5 + x * 0.5;
    double d1 = first_ - shift_;
    sumSquares_ += d1 * d1;
    sum_ += d1;
  }
  double d = x - shift_;
  sumSquares_ += d * d;
  sum_ += d;
  double mean = sum_ / n_;
  double variance = (sumSquares_ - mean * mean * n_) / (n_ - 1);
  sigma_ = std::sqrt(std::max(variance, 0.0));
  return sigma_;
}

void TrendBuffer::SetDots(const std::string& dotsText) {
  int dots = std::atoi(dotsText.c_str());
  capacity_ = std::clamp(dots + 1, 2, kStorage - 1);
}

void TrendBuffer::Advance() {
  if (fill_ < capacity_) {
    ++fill_;
    return;
  }
  fill_ = capacity_;
  for (int i = 1; i <= fill_ - 2; ++i) points_[i] = points_[i + 1];
  // The reference moves on when the oldest kept point is a new extreme of what is kept.
  if (fill_ - 1 > 1) {
    double candidate = points_[1];
    bool below = true;
    bool above = true;
    for (int i = 2; i <= fill_ - 2; ++i) {
      below = below && candidate < points_[i];
      above = above && candidate > points_[i];
    }
    if (below || above) points_[0] = candidate;
  }
}

void TrendBuffer::StoreNewest(double value) {
  if (fill_ > 0) points_[fill_ - 1] = value;
}

std::vector<PixelPoint> TrendPolyline(const TrendBuffer& buffer, int width, int height) {
  int fill = buffer.fill();
  int capacity = buffer.capacity();
  if (fill <= 1) return {};
  std::vector<double> p(static_cast<std::size_t>(fill));
  for (int i = 0; i < fill; ++i) p[i] = buffer.point(i);

  // Points too large for the integer arithmetic of the plot are drawn divided by 10^k.
  double largest = -INFINITY;
  for (double v : p) {
    if (v >= kDrawLimit) largest = std::max(largest, v);
  }
  if (largest >= kDrawLimit) {
    double divisor = 1;
    while (largest / divisor >= kDrawLimit) divisor *= 10;
    for (double& v : p) v /= divisor;
  }
  double top = -kDrawLimit;
  double bottom = kDrawLimit;
  for (double v : p) {
    top = std::max(top, v);
    bottom = std::min(bottom, v);
  }
  double range = top - bottom;
  double yscale = 1;
  if (range > 0) {
    while (range * yscale < kScaleLimit) yscale *= 10;
  }
  double half = range > 0 ? 2 * range * yscale : 1;

  auto pixel = [&](double logicalX, double value) {
    double logicalY = std::trunc((value - p[0]) * yscale);
    int x = static_cast<int>(std::lround(logicalX * width / capacity));
    int y = static_cast<int>(std::lround(height / 2.0 - logicalY * (height / 2.0) / half));
    return PixelPoint{x, y};
  };
  std::vector<PixelPoint> line;
  if (fill < capacity) {
    for (int x = 0; x < fill; ++x) line.push_back(pixel(x, p[fill - 1 - x]));
  } else {
    line.push_back(pixel(capacity, p[1]));
    for (int j = 1; j < capacity; ++j) line.push_back(pixel(capacity - j, p[j]));
    line.push_back(pixel(0, p[capacity - 1]));
  }
  return line;
}

}  // namespace acquire
