/*
 * HopContext is the one piece of state every wrapper shares: a reference to the logging thread and
 * the closed flag, both held by the HopApplication. Each forwarding method is a single
 * HopContext::run, so once the flag is set it fails with a host error instead of touching the
 * document. Wrappers refer to the real objects without owning them. They do own the wrappers of
 * their children, kept in maps: the workbook holds sheets and charts, a sheet holds names, ranges
 * and shapes, a chart holds series and axes, and a shape holds its control format.
 * HopApplication::worksheet is the way in to a sheet, and documentClosed sets the flag for all of
 * them at once.
 */
#pragma once
// The spreadsheet host the logging library sees inside the office: every object forwards each
// call to the live Calc host on the office's main thread and waits for it. Once the document is
// closed every call fails with a host error, which ends a run through the library's own error
// path instead of touching a disposed document.

#include <atomic>
#include <map>
#include <memory>

#include "launcher/libreoffice/calc_host.h"
#include "launcher/libreoffice/extension/logging_thread.h"
#include "meterlog/host.h"

namespace office::extension {

// Shared by reference by every wrapper of one application; `closed` is atomic because it is read
// both before the hop on the calling thread and inside the job on the main thread.
struct HopContext {
  LoggingThread& thread;
  std::atomic<bool> closed{false};
  template <typename F>
  auto run(F&& f) -> decltype(f()) {
    // Failing here skips the hop entirely for a document already closed.
    if (closed) throw meterlog::host::HostError("the document was closed");
    // The explicit return type makes the job return exactly what `f` returns, so onMainFor picks
    // its void or value branch from it.
    return thread.onMainFor([&]() -> decltype(f()) {
      // Checked again on the main thread: the flag may be set while the job waits in the queue,
      // and then the job throws instead of calling into the document.
      if (closed) throw meterlog::host::HostError("the document was closed");
      return f();
    });
  }
};

class HopWorkbook;
class HopWorksheet;

class HopRange : public meterlog::host::Range {
 public:
  // One hop per call; the const readers (value, top, left) hop as well, since the Calc range is
  // used on the main thread.
  HopRange(HopContext& c, meterlog::host::Range& r) : c_(c), r_(r) {}
  void setValue(const meterlog::host::CellValue& v) override {
    c_.run([&] { r_.setValue(v); });
  }
  meterlog::host::CellValue value() const override {
    return c_.run([&] { return r_.value(); });
  }
  void setName(const std::string& n) override {
    c_.run([&] { r_.setName(n); });
  }
  void setNumberFormat(const std::string& f) override {
    c_.run([&] { r_.setNumberFormat(f); });
  }
  void setFormulaArray(const std::string& f) override {
    c_.run([&] { r_.setFormulaArray(f); });
  }
  void setFontColor(int color) override {
    c_.run([&] { r_.setFontColor(color); });
  }
  void select() override {
    c_.run([&] { r_.select(); });
  }
  double top() const override {
    return c_.run([&] { return r_.top(); });
  }
  double left() const override {
    return c_.run([&] { return r_.left(); });
  }

 private:
  HopContext& c_;
  // Not owned: the range belongs to the Calc host, and this wrapper is owned by its HopWorksheet's
  // map.
  meterlog::host::Range& r_;
};

class HopNames : public meterlog::host::Names {
 public:
  HopNames(HopContext& c, meterlog::host::Names& n) : c_(c), n_(n) {}
  void add(const std::string& name, const std::string& refersTo) override {
    c_.run([&] { n_.add(name, refersTo); });
  }

 private:
  HopContext& c_;
  meterlog::host::Names& n_;
};

class HopControlFormat : public meterlog::host::ControlFormat {
 public:
  HopControlFormat(HopContext& c, meterlog::host::ControlFormat& f) : c_(c), f_(f) {}
  void setMin(int v) override {
    c_.run([&] { f_.setMin(v); });
  }
  void setMax(int v) override {
    c_.run([&] { f_.setMax(v); });
  }
  void setValue(int v) override {
    c_.run([&] { f_.setValue(v); });
  }
  void setSmallChange(int v) override {
    c_.run([&] { f_.setSmallChange(v); });
  }
  void setLargeChange(int v) override {
    c_.run([&] { f_.setLargeChange(v); });
  }
  void setLinkedCell(const std::string& a) override {
    c_.run([&] { f_.setLinkedCell(a); });
  }

 private:
  HopContext& c_;
  meterlog::host::ControlFormat& f_;
};

class HopShape : public meterlog::host::Shape {
 public:
  HopShape(HopContext& c, meterlog::host::Shape& s) : c_(c), s_(s) {}
  std::string name() const override {
    return c_.run([&] { return s_.name(); });
  }
  int type() const override {
    return c_.run([&] { return s_.type(); });
  }
  meterlog::host::ControlFormat& controlFormat() override;
  void setTop(double v) override {
    c_.run([&] { s_.setTop(v); });
  }
  void setLeft(double v) override {
    c_.run([&] { s_.setLeft(v); });
  }

 private:
  HopContext& c_;
  meterlog::host::Shape& s_;
  // Made by the first controlFormat call and kept for the shape's life.
  std::unique_ptr<HopControlFormat> format_;
};

class HopAxis : public meterlog::host::Axis {
 public:
  HopAxis(HopContext& c, meterlog::host::Axis& a) : c_(c), a_(a) {}
  void setHasTitle(bool v) override {
    c_.run([&] { a_.setHasTitle(v); });
  }
  void setTitleText(const std::string& t) override {
    c_.run([&] { a_.setTitleText(t); });
  }
  void setCategoryType(int v) override {
    c_.run([&] { a_.setCategoryType(v); });
  }
  void setTickLabelPosition(int v) override {
    c_.run([&] { a_.setTickLabelPosition(v); });
  }
  void setTickLabelOrientation(int v) override {
    c_.run([&] { a_.setTickLabelOrientation(v); });
  }
  void select() override {
    c_.run([&] { a_.select(); });
  }

 private:
  HopContext& c_;
  meterlog::host::Axis& a_;
};

class HopSeries : public meterlog::host::Series {
 public:
  HopSeries(HopContext& c, meterlog::host::Series& s) : c_(c), s_(s) {}
  void setName(const std::string& v) override {
    c_.run([&] { s_.setName(v); });
  }
  void setValues(const std::string& v) override {
    c_.run([&] { s_.setValues(v); });
  }
  void setXValues(const std::string& v) override {
    c_.run([&] { s_.setXValues(v); });
  }
  void setChartType(int v) override {
    c_.run([&] { s_.setChartType(v); });
  }
  void setAxisGroup(int v) override {
    c_.run([&] { s_.setAxisGroup(v); });
  }
  void remove() override {
    c_.run([&] { s_.remove(); });
  }

 private:
  HopContext& c_;
  meterlog::host::Series& s_;
};

class HopChart : public meterlog::host::Chart {
 public:
  HopChart(HopContext& c, HopWorkbook& book, meterlog::host::Chart& ch)
      : c_(c), book_(book), ch_(ch) {}
  void setChartType(int v) override {
    c_.run([&] { ch_.setChartType(v); });
  }
  void setSourceData(meterlog::host::Worksheet& sheet, const std::string& address) override;
  int seriesCount() const override {
    return c_.run([&] { return ch_.seriesCount(); });
  }
  meterlog::host::Series& series(int index) override {
    // The real series is fetched in the hop; its wrapper is found or made afterwards on the
    // calling thread.
    return wrap(c_.run([&] { return &ch_.series(index); }));
  }
  meterlog::host::Series& newSeries() override {
    return wrap(c_.run([&] { return &ch_.newSeries(); }));
  }
  void setTitle(const std::string& t) override {
    c_.run([&] { ch_.setTitle(t); });
  }
  void setHasAxis(int type, int group, bool has) override {
    c_.run([&] { ch_.setHasAxis(type, group, has); });
  }
  meterlog::host::Axis& axis(int type, int group) override;
  void locateAsNewSheet(const std::string& n) override {
    c_.run([&] { ch_.locateAsNewSheet(n); });
  }
  void locateAsObject(const std::string& n) override {
    c_.run([&] { ch_.locateAsObject(n); });
  }
  std::string name() const override {
    return c_.run([&] { return ch_.name(); });
  }
  void select() override {
    c_.run([&] { ch_.select(); });
  }

 private:
  meterlog::host::Series& wrap(meterlog::host::Series* s);
  HopContext& c_;
  HopWorkbook& book_;
  meterlog::host::Chart& ch_;
  // Keyed by the real object's address, so repeated series or axis calls for the same object
  // return the same wrapper; entries stay until the chart wrapper goes.
  std::map<meterlog::host::Series*, std::unique_ptr<HopSeries>> series_;
  std::map<meterlog::host::Axis*, std::unique_ptr<HopAxis>> axes_;
};

// One wrapper per real sheet, made by HopWorkbook::sheet.
class HopWorksheet : public meterlog::host::Worksheet {
 public:
  HopWorksheet(HopContext& c, HopWorkbook& book, meterlog::host::Worksheet& s)
      : c_(c), book_(book), s_(s), names_(c, s.names()) {}
  std::string name() const override {
    return c_.run([&] { return s_.name(); });
  }
  // Returns the wrapper made at construction, with no hop and no closed check.
  meterlog::host::Names& names() override { return names_; }
  meterlog::host::Range& range(const std::string& address) override {
    return wrap(c_.run([&] { return &s_.range(address); }));
  }
  meterlog::host::Range& cells(int row, int column) override {
    return wrap(c_.run([&] { return &s_.cells(row, column); }));
  }
  int shapeCount() const override {
    return c_.run([&] { return s_.shapeCount(); });
  }
  meterlog::host::Shape& shape(int index) override;
  meterlog::host::Workbook& workbook() override;
  // The unwrapped sheet, used by HopChart::setSourceData.
  meterlog::host::Worksheet& real() { return s_; }

 private:
  meterlog::host::Range& wrap(meterlog::host::Range* r);
  HopContext& c_;
  HopWorkbook& book_;
  meterlog::host::Worksheet& s_;
  HopNames names_;
  std::map<meterlog::host::Range*, std::unique_ptr<HopRange>> ranges_;
  std::map<meterlog::host::Shape*, std::unique_ptr<HopShape>> shapes_;
};

class HopWorkbook : public meterlog::host::Workbook {
 public:
  HopWorkbook(HopContext& c, calc::CalcWorkbook& b) : c_(c), b_(b) {}
  meterlog::host::Chart& addChart() override;
  HopWorksheet& sheet(meterlog::host::Worksheet& real);

 private:
  HopContext& c_;
  calc::CalcWorkbook& b_;
  // Sheets are cached by real address; charts go in a vector because every addChart makes a new
  // chart.
  std::map<meterlog::host::Worksheet*, std::unique_ptr<HopWorksheet>> sheets_;
  std::vector<std::unique_ptr<HopChart>> charts_;
};

// The application: spreadsheet calls hop to the main thread; the add-in's command bar is the
// office toolbar's model (thread-safe, its observers hop themselves).
class HopApplication : public meterlog::host::Application {
 public:
  // Owns `calc`, which is destroyed on the main thread.
  HopApplication(LoggingThread& thread, std::unique_ptr<calc::CalcApplication> calc);
  ~HopApplication() override;
  // Each application call is one hop to the main thread and fails with a host error once the
  // document is closed.
  std::string version() const override {
    return c_.run([&] { return calc_->version(); });
  }
  void setScreenUpdating(bool on) override {
    c_.run([&] { calc_->setScreenUpdating(on); });
  }
  void setStatusBar(const std::string& text) override {
    c_.run([&] { calc_->setStatusBar(text); });
  }
  meterlog::host::CommandBar& commandBar(const std::string& name) override;
  void processEvents() override {
    c_.run([&] { calc_->processEvents(); });
  }

  // The worksheet `name` of the document as the library sees it; null when there is none.
  HopWorksheet* worksheet(const std::string& name);
  // The real application, reached without a hop or a closed check.
  calc::CalcApplication& calc() { return *calc_; }
  // The document closed: every later call fails.
  void documentClosed() { c_.closed = true; }
  bool closed() const { return c_.closed; }

 private:
  // mutable so that const readers such as version() can call the non-const run.
  mutable HopContext c_;
  // Declared before book_, whose initializer reads calc_->workbook(); members are built in this
  // order.
  std::unique_ptr<calc::CalcApplication> calc_;
  HopWorkbook book_;
  std::unique_ptr<meterlog::host::CommandBar> toolbar_;
};

// The add-in's command bar over the office toolbar's model.
std::unique_ptr<meterlog::host::CommandBar> makeToolbarCommandBar();

}  // namespace office::extension
