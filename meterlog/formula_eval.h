#pragma once
// Evaluates the formulas the library writes into an in-memory workbook, so a saved file can
// carry each formula's result: readers that do not recalculate on load show the numbers the
// formulas give. It knows exactly what the sheet layouts use: numbers, text, TRUE/FALSE,
// absolute R1C1 and A1 references (sheet-qualified or not), worksheet names, the range
// operator, + - * / ^ & and the comparisons, and IF, COUNT, COUNTA, SUM, MIN, MAX, AVERAGE,
// STDEV, ABS, OFFSET and FREQUENCY. Anything else evaluates to #NAME?.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "meterlog/memory_host.h"

namespace meterlog::formula {

struct Value {
  enum class Kind { Empty, Number, Bool, Text, Error, Reference, Array };
  Kind kind = Kind::Empty;
  double number = 0;  // Number; Bool as 0/1
  std::string text;   // Text; Error as "#DIV/0!" and the like
  // Reference: rows and columns from 1, inclusive.
  const memory::MemoryWorksheet* sheet = nullptr;
  int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  std::vector<Value> array;  // Array: one column, top to bottom

  static Value num(double v);
  static Value boolean(bool b);
  static Value str(std::string t);
  static Value error(std::string e);
  static Value ref(const memory::MemoryWorksheet* s, int r1, int c1, int r2, int c2);
  bool isError() const { return kind == Kind::Error; }
};

class Evaluator {
 public:
  explicit Evaluator(const memory::MemoryWorkbook& book) : book_(book) {}

  // The value a cell shows: its constant, or its formula's result (an array formula's
  // element for the cell, #N/A beyond the array's end). Results are kept.
  Value cell(const memory::MemoryWorksheet& sheet, int row, int column);
  // A formula ("=..." or without "=") as seen from `sheet`; a reference stays a reference.
  Value evaluate(const memory::MemoryWorksheet& sheet, const std::string& formula);
  // A worksheet name ("Data!CtryAxis" or "CtryAxis" local to `sheet`) evaluated; #NAME? when
  // it is not defined.
  Value name(const memory::MemoryWorksheet& sheet, const std::string& name);

  struct Node;

 private:
  Value eval(const Node& n, const memory::MemoryWorksheet& sheet);
  Value call(const Node& n, const memory::MemoryWorksheet& sheet);
  Value scalar(const Value& v);  // a single cell's value for a one-cell reference
  void collect(const Value& v, std::vector<Value>& out);  // every value of a reference/array
  const memory::MemoryWorksheet* sheetNamed(const std::string& name) const;

  const memory::MemoryWorkbook& book_;
  std::map<std::tuple<const memory::MemoryWorksheet*, int, int>, Value> cells_;
  std::set<std::tuple<const memory::MemoryWorksheet*, int, int>> busy_;
  std::map<std::pair<const memory::MemoryWorksheet*, std::string>, Value> arrays_;
  std::map<std::tuple<const memory::MemoryWorksheet*, int, int, int, int>, std::vector<Value>>
      ranges_;
  int depth_ = 0;
};

}  // namespace meterlog::formula
