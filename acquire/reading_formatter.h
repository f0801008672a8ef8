// Readings in engineering form for the Current, Max, Min, STDEV and Elapsed displays.
#pragma once

#include <cstdint>
#include <string>

#include "common/vocabulary.h"

namespace acquire {

using common::MeasurementFunction;

class ReadingFormatter {
 public:
  // `runFunction`: the function captured at run start; `modelIs6284`: the identified model.
  ReadingFormatter(MeasurementFunction runFunction, bool modelIs6284)
      : function_(runFunction), is6284_(modelIs6284) {}

  // The instrument's reply ("+1.23456789012E+004", a line feed allowed) for the Current display.
  std::string FormatCurrent(const std::string& reply) const;
  // A value printed with "%.30lf" for the Max and Min displays.
  std::string FormatExtreme(const std::string& valueText) const;
  // A standard deviation printed with "%.30f" for the STDEV display.
  std::string FormatStdev(const std::string& valueText) const;
  // Whole seconds since the run started: "59s", "1m:0s", "1h:0m:5s", "1d:0h:0m:0s".
  static std::string FormatElapsed(std::int64_t seconds);

 private:
  std::string formatValue(const std::string& valueText, bool stdev) const;
  MeasurementFunction function_;
  bool is6284_;
};

}  // namespace acquire
