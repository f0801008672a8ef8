#pragma once
// A spreadsheet host that lives in memory and records everything written to it: values, formulas,
// array formulas, names, number formats, font colours, charts with their series references,
// shapes, the status bar and the toolbar's control states. Tests assert on it, and the xlsx
// writer saves it as a workbook file.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "meterlog/host.h"

namespace meterlog::memory {

// "A1" -> (1, 1); "$F$6" -> (6, 6). Throws host::HostError on a malformed address.
std::pair<int, int> parseCell(const std::string& address);
std::string columnLetters(int column);
std::string cellAddress(int row, int column);  // "A1"

struct Cell {
  host::CellValue value;
  std::string numberFormat;
  int fontColor = -1;  // -1: automatic
};

// An array formula over rows/columns first..last (inclusive, from 1).
struct ArrayFormula {
  int firstRow = 0, firstColumn = 0, lastRow = 0, lastColumn = 0;
  std::string formula;
};

class MemoryWorksheet;
class MemoryWorkbook;

class MemoryRange : public host::Range {
 public:
  MemoryRange(MemoryWorksheet& sheet, int r1, int c1, int r2, int c2)
      : sheet_(sheet), r1_(r1), c1_(c1), r2_(r2), c2_(c2) {}
  void setValue(const host::CellValue& value) override;
  host::CellValue value() const override;
  void setName(const std::string& name) override;
  void setNumberFormat(const std::string& format) override;
  void setFormulaArray(const std::string& formula) override;
  void setFontColor(int color) override;
  void select() override;
  double top() const override { return (r1_ - 1) * 15.0; }
  double left() const override { return (c1_ - 1) * 48.0; }
  // "R2C3" or "R2C3:R11C3"
  std::string r1c1() const;

 private:
  MemoryWorksheet& sheet_;
  int r1_, c1_, r2_, c2_;
};

class MemoryControlFormat : public host::ControlFormat {
 public:
  void setMin(int v) override { min = v; }
  void setMax(int v) override { max = v; }
  void setValue(int v) override { value = v; }
  void setSmallChange(int v) override { smallChange = v; }
  void setLargeChange(int v) override { largeChange = v; }
  void setLinkedCell(const std::string& a) override { linkedCell = a; }
  int min = 0, max = 0, value = 0, smallChange = 0, largeChange = 0;
  std::string linkedCell;
};

class MemoryShape : public host::Shape {
 public:
  MemoryShape(std::string name, int type) : name_(std::move(name)), type_(type) {}
  std::string name() const override { return name_; }
  int type() const override { return type_; }
  host::ControlFormat& controlFormat() override { return control; }
  void setTop(double t) override { top = t; }
  void setLeft(double l) override { left = l; }
  MemoryControlFormat control;
  double top = 0, left = 0;

 private:
  std::string name_;
  int type_;
};

class MemoryAxis : public host::Axis {
 public:
  void setHasTitle(bool h) override { hasTitle = h; }
  void setTitleText(const std::string& t) override;
  void setCategoryType(int t) override { categoryType = t; }
  void setTickLabelPosition(int p) override { tickLabelPosition = p; }
  void setTickLabelOrientation(int d) override { tickLabelOrientation = d; }
  void select() override { selected = true; }
  bool hasTitle = false, visible = true, selected = false;
  std::string title;
  int categoryType = 0, tickLabelPosition = 0, tickLabelOrientation = 0;
};

class MemorySeries : public host::Series {
 public:
  void setName(const std::string& n) override { name = n; }
  void setValues(const std::string& r) override { values = r; }
  void setXValues(const std::string& r) override { xValues = r; }
  void setChartType(int t) override { chartType = t; }
  void setAxisGroup(int g) override { axisGroup = g; }
  void remove() override { deleted = true; }
  std::string name, values, xValues;
  int chartType = 0;  // 0: the chart's type
  int axisGroup = 1;
  bool deleted = false;
};

class MemoryChart : public host::Chart {
 public:
  MemoryChart(MemoryWorkbook& book, std::string name) : book_(book), name_(std::move(name)) {}
  void setChartType(int t) override { chartType = t; }
  void setSourceData(host::Worksheet& sheet, const std::string& address) override;
  int seriesCount() const override;
  host::Series& series(int index) override;
  host::Series& newSeries() override;
  void setTitle(const std::string& text) override { title = text; }
  void setHasAxis(int type, int group, bool has) override { axisOf(type, group).visible = has; }
  host::Axis& axis(int type, int group) override { return axisOf(type, group); }
  void locateAsNewSheet(const std::string& newSheetName) override;
  void locateAsObject(const std::string& sheetName) override;
  std::string name() const override { return name_; }
  void select() override { selected = true; }

  MemoryAxis& axisOf(int type, int group);
  // The series that were not deleted, in order.
  std::vector<const MemorySeries*> liveSeries() const;

  int chartType = 0;
  std::string sourceData, title;
  std::string sheetName;      // a chart sheet of its own, when not empty
  std::string objectOnSheet;  // or an object on this worksheet
  bool selected = false;
  std::vector<std::unique_ptr<MemorySeries>> seriesList;
  std::map<std::pair<int, int>, MemoryAxis> axes;

 private:
  MemoryWorkbook& book_;
  std::string name_;
};

class MemoryNames : public host::Names {
 public:
  void add(const std::string& name, const std::string& refersToR1C1) override;
  // Name -> R1C1 formula, in definition order (a redefinition replaces the formula in place).
  std::vector<std::pair<std::string, std::string>> list;
  const std::string* find(const std::string& name) const;
};

class MemoryWorksheet : public host::Worksheet {
 public:
  MemoryWorksheet(MemoryWorkbook& book, std::string name) : book_(book), name_(std::move(name)) {}
  std::string name() const override { return name_; }
  host::Names& names() override { return names_; }
  host::Range& range(const std::string& address) override;
  host::Range& cells(int row, int column) override;
  int shapeCount() const override { return static_cast<int>(shapes_.size()); }
  host::Shape& shape(int index) override;
  host::Workbook& workbook() override;

  MemoryShape& addShape(const std::string& name, int type);
  // Test access.
  const Cell* cell(const std::string& address) const;
  host::CellValue valueAt(const std::string& address) const;
  Cell& cellAt(int row, int column) { return cells_[{row, column}]; }
  const std::map<std::pair<int, int>, Cell>& allCells() const { return cells_; }
  const MemoryNames& definedNames() const { return names_; }
  const std::vector<ArrayFormula>& arrayFormulas() const { return arrays_; }
  std::vector<ArrayFormula>& arrayFormulasMutable() { return arrays_; }
  MemoryShape& memoryShape(int index) { return *shapes_.at(static_cast<std::size_t>(index - 1)); }
  std::string selection;
  int lastRow() const;

 private:
  MemoryWorkbook& book_;
  std::string name_;
  MemoryNames names_;
  std::map<std::pair<int, int>, Cell> cells_;
  std::vector<ArrayFormula> arrays_;
  std::map<std::string, std::unique_ptr<MemoryRange>> ranges_;
  std::vector<std::unique_ptr<MemoryShape>> shapes_;
};

class MemoryWorkbook : public host::Workbook {
 public:
  host::Chart& addChart() override;
  MemoryWorksheet& addSheet(const std::string& name);
  MemoryWorksheet* sheet(const std::string& name);
  const std::vector<std::unique_ptr<MemoryWorksheet>>& sheets() const { return sheets_; }
  const std::vector<std::unique_ptr<MemoryChart>>& charts() const { return charts_; }

 private:
  std::vector<std::unique_ptr<MemoryWorksheet>> sheets_;
  std::vector<std::unique_ptr<MemoryChart>> charts_;
};

struct ControlState {
  bool visible = true;
  bool enabled = true;
  std::string onAction, toolTipText;
};

class MemoryControl : public host::CommandBarControl {
 public:
  void setVisible(bool v) override { state.visible = v; }
  void setEnabled(bool e) override { state.enabled = e; }
  void setOnAction(const std::string& m) override { state.onAction = m; }
  void setToolTipText(const std::string& t) override { state.toolTipText = t; }
  ControlState state;
};

class MemoryCommandBar : public host::CommandBar {
 public:
  explicit MemoryCommandBar(int controls);
  host::CommandBarControl& control(int position) override;
  std::vector<MemoryControl> controls;
};

class MemoryApplication : public host::Application {
 public:
  explicit MemoryApplication(std::string version = "12.0") : version_(std::move(version)) {}
  std::string version() const override { return version_; }
  void setScreenUpdating(bool on) override { screenUpdatingLog.push_back(on); }
  void setStatusBar(const std::string& text) override;
  host::CommandBar& commandBar(const std::string& name) override;
  void processEvents() override { ++eventsProcessed; }

  MemoryCommandBar& addCommandBar(const std::string& name, int controls = 9);
  MemoryCommandBar* bar(const std::string& name);

  std::string statusBar;
  std::vector<std::string> statusBarLog;  // each change (repeats of the same text kept once)
  std::vector<bool> screenUpdatingLog;
  int eventsProcessed = 0;
  MemoryWorkbook workbook;

 private:
  std::string version_;
  std::map<std::string, std::unique_ptr<MemoryCommandBar>> bars_;
};

}  // namespace meterlog::memory
