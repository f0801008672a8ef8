#pragma once
// The chart part (xl/charts/chartN.xml) of a saved workbook, written by us: libxlsxwriter
// cannot put a line series and a column series in one plot area nor give a series the second
// value axis, which the histogram needs. Each series is bound to the cells its reference gives
// when the workbook is written (a name such as the strip chart's OFFSET window is resolved to
// its plain range, which every reader can draw), with the values as the cache.

#include <string>

#include "meterlog/formula_eval.h"
#include "meterlog/memory_host.h"

namespace meterlog {

// Text escaped for XML element content and attribute values.
std::string xmlEscape(const std::string& text);

// "Data!$B$2:$B$11"; the sheet name quoted when it needs to be.
std::string a1Range(const formula::Value& reference);

std::string chartXml(const memory::MemoryChart& chart, const memory::MemoryWorkbook& book,
                     formula::Evaluator& evaluator);

}  // namespace meterlog
