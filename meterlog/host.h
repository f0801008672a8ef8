#pragma once
// The spreadsheet objects the logging library writes through: application, workbook, worksheet,
// range, names, chart, series, axis, shape with its control format, command bar and its controls.
// Only the members the library calls are here. A failing member throws HostError; the library
// traps it where the add-in's behaviour says so and lets it through elsewhere.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace meterlog::host {

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A cell value. Text that starts with "=" is a formula for the spreadsheet.
struct CellValue {
  enum class Kind { Empty, Number, Date, Text };
  Kind kind = Kind::Empty;
  double number = 0;  // Number, or Date as days since 30 Dec 1899 (local time)
  std::string text;

  static CellValue of(double n) { return {Kind::Number, n, {}}; }
  static CellValue date(double days) { return {Kind::Date, days, {}}; }
  static CellValue of(std::string t) { return {Kind::Text, 0, std::move(t)}; }
  bool isFormula() const { return kind == Kind::Text && !text.empty() && text[0] == '='; }
  // The value as the spreadsheet shows it in a text conversion ("" when empty).
  std::string asText() const;
  bool operator==(const CellValue&) const = default;
};

// Spreadsheet constants the library passes.
inline constexpr int kLineMarkers = 65;  // chart type: line with markers
inline constexpr int kCategoryAutomatic = -4105;
inline constexpr int kTickLabelLow = -4134;
inline constexpr int kSecondaryAxis = 2;
inline constexpr int kShapeChart = 3;
inline constexpr int kRed = 255;
inline constexpr int kAxisCategory = 1;
inline constexpr int kAxisValue = 2;

class Range {
 public:
  virtual ~Range() = default;
  virtual void setValue(const CellValue& value) = 0;
  virtual CellValue value() const = 0;  // of the top-left cell
  virtual void setName(const std::string& name) = 0;
  virtual void setNumberFormat(const std::string& format) = 0;
  virtual void setFormulaArray(const std::string& formula) = 0;
  virtual void setFontColor(int color) = 0;
  virtual void select() = 0;
  virtual double top() const = 0;
  virtual double left() const = 0;
};

class Names {
 public:
  virtual ~Names() = default;
  // Defines `name` (e.g. "Data!CtrCount") with a reference or formula in R1C1 notation.
  virtual void add(const std::string& name, const std::string& refersToR1C1) = 0;
};

class ControlFormat {
 public:
  virtual ~ControlFormat() = default;
  virtual void setMin(int v) = 0;
  virtual void setMax(int v) = 0;
  virtual void setValue(int v) = 0;
  virtual void setSmallChange(int v) = 0;
  virtual void setLargeChange(int v) = 0;
  virtual void setLinkedCell(const std::string& address) = 0;
};

class Shape {
 public:
  virtual ~Shape() = default;
  virtual std::string name() const = 0;
  virtual int type() const = 0;
  virtual ControlFormat& controlFormat() = 0;
  virtual void setTop(double top) = 0;
  virtual void setLeft(double left) = 0;
};

class Axis {
 public:
  virtual ~Axis() = default;
  virtual void setHasTitle(bool has) = 0;
  virtual void setTitleText(const std::string& text) = 0;
  virtual void setCategoryType(int type) = 0;
  virtual void setTickLabelPosition(int position) = 0;
  virtual void setTickLabelOrientation(int degrees) = 0;
  virtual void select() = 0;
};

class Series {
 public:
  virtual ~Series() = default;
  virtual void setName(const std::string& name) = 0;
  virtual void setValues(const std::string& ref) = 0;
  virtual void setXValues(const std::string& ref) = 0;
  virtual void setChartType(int type) = 0;
  virtual void setAxisGroup(int group) = 0;
  virtual void remove() = 0;  // Delete
};

class Worksheet;

class Chart {
 public:
  virtual ~Chart() = default;
  virtual void setChartType(int type) = 0;
  virtual void setSourceData(Worksheet& sheet, const std::string& address) = 0;
  virtual int seriesCount() const = 0;
  virtual Series& series(int index) = 0;  // from 1
  virtual Series& newSeries() = 0;
  virtual void setTitle(const std::string& text) = 0;
  virtual void setHasAxis(int type, int group, bool has) = 0;
  virtual Axis& axis(int type, int group = 1) = 0;
  // As a new chart sheet named `newSheetName`, or as an object on `sheetName`.
  virtual void locateAsNewSheet(const std::string& newSheetName) = 0;
  virtual void locateAsObject(const std::string& sheetName) = 0;
  virtual std::string name() const = 0;
  virtual void select() = 0;
};

class Workbook {
 public:
  virtual ~Workbook() = default;
  virtual Chart& addChart() = 0;  // Charts.Add
};

class Worksheet {
 public:
  virtual ~Worksheet() = default;
  virtual std::string name() const = 0;
  virtual Names& names() = 0;
  virtual Range& range(const std::string& address) = 0;  // "A1", "C2:C11"
  virtual Range& cells(int row, int column) = 0;         // from 1
  virtual int shapeCount() const = 0;
  virtual Shape& shape(int index) = 0;  // from 1
  virtual Workbook& workbook() = 0;
};

class CommandBarControl {
 public:
  virtual ~CommandBarControl() = default;
  virtual void setVisible(bool visible) = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual void setOnAction(const std::string& macro) = 0;
  virtual void setToolTipText(const std::string& text) = 0;
};

class CommandBar {
 public:
  virtual ~CommandBar() = default;
  virtual CommandBarControl& control(int position) = 0;  // from 1; throws when missing
};

class Application {
 public:
  virtual ~Application() = default;
  virtual std::string version() const = 0;
  virtual void setScreenUpdating(bool on) = 0;
  virtual void setStatusBar(const std::string& text) = 0;
  virtual CommandBar& commandBar(const std::string& name) = 0;  // throws when missing
  // Lets the host handle pending events (DoEvents).
  virtual void processEvents() = 0;
};

}  // namespace meterlog::host
