#pragma once
// The logging library's spreadsheet host over a live Calc document (UNO). Formulas and names
// arrive in the other spreadsheet's syntax (A1 or R1C1 references, "," separators, English
// function names) and are translated by the office's formula parser with the Excel-English
// op-code map. Calc charts do not follow names whose extent is computed (OFFSET), so every
// chart series keeps the reference text it was given and the host re-evaluates it after cell
// writes, re-setting the series' cell ranges when the extent changed.

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/sheet/FormulaToken.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/task/XStatusIndicator.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/libreoffice/office_session.h"
#include "meterlog/host.h"

namespace office::calc {

class CalcWorkbook;
class CalcWorksheet;
class CalcChart;

// A cell range of a sheet, rows and columns from 1.
struct Extent {
  int row = 0, column = 0, rows = 0, columns = 0;
  bool operator==(const Extent&) const = default;
};

class CalcRange : public meterlog::host::Range {
 public:
  CalcRange(CalcWorksheet& sheet, int r1, int c1, int r2, int c2)
      : sheet_(sheet), r1_(r1), c1_(c1), r2_(r2), c2_(c2) {}
  void setValue(const meterlog::host::CellValue& value) override;
  meterlog::host::CellValue value() const override;
  void setName(const std::string& name) override;
  void setNumberFormat(const std::string& format) override;
  void setFormulaArray(const std::string& formula) override;
  void setFontColor(int color) override;
  void select() override;
  double top() const override;
  double left() const override;

 private:
  com::sun::star::uno::Reference<com::sun::star::table::XCellRange> cells() const;
  CalcWorksheet& sheet_;
  int r1_, c1_, r2_, c2_;
};

class CalcNames : public meterlog::host::Names {
 public:
  explicit CalcNames(CalcWorkbook& book) : book_(book) {}
  void add(const std::string& name, const std::string& refersToR1C1) override;

 private:
  CalcWorkbook& book_;
};

class CalcControlFormat : public meterlog::host::ControlFormat {
 public:
  CalcControlFormat(CalcWorksheet& sheet,
                    com::sun::star::uno::Reference<com::sun::star::beans::XPropertySet> model)
      : sheet_(sheet), model_(std::move(model)) {}
  void setMin(int v) override { set("ScrollValueMin", v); }
  void setMax(int v) override { set("ScrollValueMax", v); }
  void setValue(int v) override { set("ScrollValue", v); }
  void setSmallChange(int v) override { set("LineIncrement", v); }
  void setLargeChange(int v) override { set("BlockIncrement", v); }
  void setLinkedCell(const std::string& address) override;

 private:
  void set(const char* property, int v);
  CalcWorksheet& sheet_;
  com::sun::star::uno::Reference<com::sun::star::beans::XPropertySet> model_;
};

class CalcShape : public meterlog::host::Shape {
 public:
  CalcShape(CalcWorksheet& sheet,
            com::sun::star::uno::Reference<com::sun::star::drawing::XShape> s);
  std::string name() const override;
  int type() const override;
  meterlog::host::ControlFormat& controlFormat() override;
  void setTop(double top) override;
  void setLeft(double left) override;

 private:
  CalcWorksheet& sheet_;
  com::sun::star::uno::Reference<com::sun::star::drawing::XShape> shape_;
  std::unique_ptr<CalcControlFormat> control_;
};

class CalcWorksheet : public meterlog::host::Worksheet {
 public:
  CalcWorksheet(CalcWorkbook& book, std::string name);
  std::string name() const override { return name_; }
  meterlog::host::Names& names() override { return names_; }
  meterlog::host::Range& range(const std::string& address) override;
  meterlog::host::Range& cells(int row, int column) override;
  int shapeCount() const override;
  meterlog::host::Shape& shape(int index) override;
  meterlog::host::Workbook& workbook() override;

  com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheet> sheet() const;
  int index() const;
  CalcWorkbook& book() { return book_; }
  com::sun::star::uno::Reference<com::sun::star::drawing::XDrawPage> drawPage() const;

 private:
  CalcWorkbook& book_;
  std::string name_;
  CalcNames names_;
  std::map<std::string, std::unique_ptr<CalcRange>> ranges_;
  std::vector<std::unique_ptr<CalcShape>> shapes_;
};

class CalcAxis : public meterlog::host::Axis {
 public:
  CalcAxis(CalcChart& chart, int type, int group) : chart_(chart), type_(type), group_(group) {}
  void setHasTitle(bool has) override;
  void setTitleText(const std::string& text) override;
  void setCategoryType(int type) override { categoryType = type; }
  void setTickLabelPosition(int position) override { tickLabelPosition = position; }
  void setTickLabelOrientation(int degrees) override;
  void select() override {}
  bool hasTitle = false, visible = true;
  std::string title;
  int categoryType = 0, tickLabelPosition = 0, tickLabelOrientation = 0;

 private:
  CalcChart& chart_;
  int type_, group_;
};

class CalcSeries : public meterlog::host::Series {
 public:
  explicit CalcSeries(CalcChart& chart) : chart_(chart) {}
  void setName(const std::string& n) override;
  void setValues(const std::string& r) override;
  void setXValues(const std::string& r) override;
  void setChartType(int t) override;
  void setAxisGroup(int g) override;
  void remove() override;
  std::string name, values, xValues;
  int chartType = 0, axisGroup = 1;
  bool deleted = false;
  // Where the references pointed at the last refresh.
  Extent valuesAt, xValuesAt, nameAt;

 private:
  CalcChart& chart_;
};

class CalcChart : public meterlog::host::Chart {
 public:
  CalcChart(CalcWorkbook& book, std::string name) : book_(book), name_(std::move(name)) {}
  void setChartType(int t) override;
  void setSourceData(meterlog::host::Worksheet& sheet, const std::string& address) override;
  int seriesCount() const override;
  meterlog::host::Series& series(int index) override;
  meterlog::host::Series& newSeries() override;
  void setTitle(const std::string& text) override;
  void setHasAxis(int type, int group, bool has) override;
  meterlog::host::Axis& axis(int type, int group) override;
  void locateAsNewSheet(const std::string& newSheetName) override;
  void locateAsObject(const std::string& sheetName) override;
  std::string name() const override { return name_; }
  void select() override {}

  // The embedded chart, empty until located.
  com::sun::star::uno::Reference<com::sun::star::uno::XInterface> chartDocument() const {
    return document_;
  }
  const std::string& dataSheet() const { return dataSheet_; }
  const std::string& placedOn() const { return placedOn_; }
  std::vector<const CalcSeries*> liveSeries() const;
  // Re-evaluates the series references and re-sets the chart's data where they moved; with
  // force, re-sets everything.
  void refresh(bool force);
  // Applies titles and axes to the embedded chart (no-op before it is located).
  void applyLayout();

 private:
  void place(const std::string& sheetName);
  void rebuildSeries();
  CalcWorkbook& book_;
  std::string name_, title_, dataSheet_, placedOn_;
  int chartType_ = 0;
  std::vector<std::unique_ptr<CalcSeries>> series_;
  std::map<std::pair<int, int>, std::unique_ptr<CalcAxis>> axes_;
  com::sun::star::uno::Reference<com::sun::star::uno::XInterface> document_;
};

class CalcWorkbook : public meterlog::host::Workbook {
 public:
  CalcWorkbook(com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context,
               com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheetDocument> doc);
  ~CalcWorkbook() override;
  meterlog::host::Chart& addChart() override;

  // The worksheet named `name`, created at the end when missing.
  CalcWorksheet& worksheet(const std::string& name);
  const std::vector<std::unique_ptr<CalcChart>>& charts() const { return charts_; }
  const com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheetDocument>& document()
      const {
    return doc_;
  }
  const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context() const {
    return context_;
  }

  // Writes a formula in the other spreadsheet's syntax into a cell, or as an array formula into
  // a range. Throws meterlog::host::HostError when the office rejects it.
  void setFormula(CalcWorksheet& sheet, int row, int column, const std::string& formula);
  void setArrayFormula(CalcWorksheet& sheet, int r1, int c1, int r2, int c2,
                       const std::string& formula);
  // Defines a name ("Sheet!Name" is local to Sheet) with a formula in that syntax.
  void defineName(const std::string& name, const std::string& formula);
  // Where a reference or name (e.g. "=Data!CtryAxis") points now, evaluated by the office on
  // `sheet`; rows 0 when it does not evaluate to a range.
  Extent evaluateExtent(CalcWorksheet& sheet, const std::string& reference);
  // After a cell write on `sheet`: charts drawing from it follow their references.
  void cellsChanged(CalcWorksheet& sheet);
  sal_Int32 numberFormat(const std::string& format);

  // Locks the document's views while charts are built (ScreenUpdating off).
  void lockViews(bool lock);

 private:
  com::sun::star::uno::Sequence<com::sun::star::sheet::FormulaToken> parse(
      CalcWorksheet& sheet, int row, int column, const std::string& formula);
  std::string localiseNames(CalcWorksheet& sheet, const std::string& formula);
  void ensureName(const std::string& sheetName, const std::string& name);

  com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context_;
  com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheetDocument> doc_;
  com::sun::star::uno::Reference<com::sun::star::beans::XPropertySet> parser_;
  std::vector<std::unique_ptr<CalcWorksheet>> sheets_;
  std::vector<std::unique_ptr<CalcChart>> charts_;
  int locks_ = 0;
};

struct ToolbarControl {
  bool visible = true, enabled = true;
  std::string onAction, toolTipText;
};

class CalcCommandBarControl : public meterlog::host::CommandBarControl {
 public:
  void setVisible(bool v) override { state.visible = v; }
  void setEnabled(bool e) override { state.enabled = e; }
  void setOnAction(const std::string& m) override { state.onAction = m; }
  void setToolTipText(const std::string& t) override { state.toolTipText = t; }
  ToolbarControl state;
};

// The add-in's toolbar as flags a front end reads; the office's own toolbars are not touched.
class CalcCommandBar : public meterlog::host::CommandBar {
 public:
  explicit CalcCommandBar(int count) : controls(static_cast<std::size_t>(count)) {}
  meterlog::host::CommandBarControl& control(int position) override;
  std::vector<CalcCommandBarControl> controls;
};

class CalcApplication : public meterlog::host::Application {
 public:
  // `version` is the generation the library should treat the host as: Calc has the larger
  // sheets and the newer chart model, so "12.0".
  CalcApplication(OfficeSession& session,
                  com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheetDocument> doc,
                  std::string version = "12.0");
  // In the office's own process (a component): `withWindow` false when the office runs
  // headless, where there is no status bar to show.
  CalcApplication(com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context,
                  com::sun::star::uno::Reference<com::sun::star::sheet::XSpreadsheetDocument> doc,
                  bool withWindow, std::string version = "12.0");
  ~CalcApplication() override;
  std::string version() const override { return version_; }
  void setScreenUpdating(bool on) override;
  void setStatusBar(const std::string& text) override;
  meterlog::host::CommandBar& commandBar(const std::string& name) override;
  void processEvents() override;

  CalcCommandBar& addCommandBar(const std::string& name, int controls = 9);
  CalcCommandBar* bar(const std::string& name);
  CalcWorkbook& workbook() { return workbook_; }
  // The status text as last set (also shown by the office's status indicator when it has a
  // window).
  const std::string& statusBar() const { return statusBar_; }

 private:
  CalcWorkbook workbook_;
  std::string version_, statusBar_;
  bool updating_ = true;
  std::map<std::string, std::unique_ptr<CalcCommandBar>> bars_;
  com::sun::star::uno::Reference<com::sun::star::task::XStatusIndicator> indicator_;
};

}  // namespace office::calc
