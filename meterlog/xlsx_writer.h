#pragma once
// Saves an in-memory workbook as an .xlsx file through libxlsxwriter: values, dates, formulas
// (R1C1 references turned into A1), the array formula, number formats, font colours, the
// worksheet-level names and the charts, whose series keep referring to the names.

#include <string>

#include "meterlog/memory_host.h"

namespace meterlog {

// "=SUM(R2C4:R11C4)" -> "=SUM($D$2:$D$11)"; other text is unchanged.
std::string r1c1ToA1(const std::string& formula);

// Returns false with a reason in *error when the file cannot be written.
bool saveXlsx(const memory::MemoryWorkbook& book, const std::string& path,
              std::string* error = nullptr);

}  // namespace meterlog
