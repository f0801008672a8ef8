/*
 * Holds the wrapper methods that hand out child objects, plus the application's lifetime and
 * command bar. A child accessor asks the real Calc object for its child inside one main-thread
 * hop. It then looks the returned address up in its owner's map and makes a wrapper only the first
 * time. So the library gets the same wrapper for the same real object, and every reference it
 * keeps lives as long as the owner. The command bar stands apart: its controls write straight to
 * the toolbar model by 1-based position and make no hop.
 */
#include "launcher/libreoffice/extension/main_thread_host.h"

#include <com/sun/star/container/XNameAccess.hpp>

#include "launcher/libreoffice/extension/toolbar_model.h"
#include "launcher/libreoffice/office_session.h"
#include "meterlog/log_state.h"

namespace office::extension {

using meterlog::host::HostError;

meterlog::host::ControlFormat& HopShape::controlFormat() {
  // The real control format is asked for on every call (one hop); the wrapper is made only on the
  // first.
  auto* real = c_.run([&] { return &s_.controlFormat(); });
  if (!format_) format_ = std::make_unique<HopControlFormat>(c_, *real);
  return *format_;
}

void HopChart::setSourceData(meterlog::host::Worksheet& sheet, const std::string& address) {
  // Precondition: `sheet` is a HopWorksheet; the Calc chart is given the real sheet underneath,
  // not its wrapper.
  auto& real = static_cast<HopWorksheet&>(sheet).real();
  c_.run([&] { ch_.setSourceData(real, address); });
}

meterlog::host::Axis& HopChart::axis(int type, int group) {
  auto* real = c_.run([&] { return &ch_.axis(type, group); });
  auto& slot = axes_[real];
  if (!slot) slot = std::make_unique<HopAxis>(c_, *real);
  return *slot;
}

meterlog::host::Series& HopChart::wrap(meterlog::host::Series* real) {
  auto& slot = series_[real];
  if (!slot) slot = std::make_unique<HopSeries>(c_, *real);
  return *slot;
}

meterlog::host::Range& HopWorksheet::wrap(meterlog::host::Range* real) {
  auto& slot = ranges_[real];
  if (!slot) slot = std::make_unique<HopRange>(c_, *real);
  return *slot;
}

meterlog::host::Shape& HopWorksheet::shape(int index) {
  auto* real = c_.run([&] { return &s_.shape(index); });
  auto& slot = shapes_[real];
  if (!slot) slot = std::make_unique<HopShape>(c_, *real);
  return *slot;
}

meterlog::host::Workbook& HopWorksheet::workbook() {
  return book_;
}

meterlog::host::Chart& HopWorkbook::addChart() {
  auto* real = c_.run([&] { return &b_.addChart(); });
  charts_.push_back(std::make_unique<HopChart>(c_, *this, *real));
  return *charts_.back();
}

HopWorksheet& HopWorkbook::sheet(meterlog::host::Worksheet& real) {
  auto& slot = sheets_[&real];
  if (!slot) slot = std::make_unique<HopWorksheet>(c_, *this, real);
  return *slot;
}

HopApplication::HopApplication(LoggingThread& thread, std::unique_ptr<calc::CalcApplication> calc)
    : c_{thread},
      calc_(std::move(calc)),
      book_(c_, calc_->workbook()),
      toolbar_(makeToolbarCommandBar()) {}

HopApplication::~HopApplication() {
  // The office objects are released where they were made; a closing office may no longer
  // answer, and then they go here.
  auto calc = std::move(calc_);
  // calc_ was moved out first, so it is null whatever happens. If the hop fails with a
  // std::exception, `calc` is still set and the reset below releases it on this thread; otherwise
  // that reset does nothing.
  try {
    c_.thread.onMain([&] { calc.reset(); });
  } catch (const std::exception&) {
  }
  calc.reset();
}

meterlog::host::CommandBar& HopApplication::commandBar(const std::string& name) {
  if (name == meterlog::kTitle) return *toolbar_;
  throw HostError("Invalid procedure call or argument");
}

HopWorksheet* HopApplication::worksheet(const std::string& name) {
  // Checking the name and fetching the sheet in one hop gives null for a missing sheet instead of
  // an error from the Calc host.
  auto* real = c_.run([&]() -> meterlog::host::Worksheet* {
    auto sheets = calc_->workbook().document()->getSheets();
    if (!sheets->hasByName(fromUtf8(name))) return nullptr;
    return &calc_->workbook().worksheet(name);
  });
  return real ? &book_.sheet(*real) : nullptr;
}

namespace {

class ToolbarControl : public meterlog::host::CommandBarControl {
 public:
  explicit ToolbarControl(int position) : position_(position) {}
  void setVisible(bool v) override { ToolbarModel::instance().setVisible(position_, v); }
  void setEnabled(bool e) override { ToolbarModel::instance().setEnabled(position_, e); }
  void setOnAction(const std::string& m) override {
    ToolbarModel::instance().setOnAction(position_, m);
  }
  void setToolTipText(const std::string& t) override {
    ToolbarModel::instance().setToolTip(position_, t);
  }

 private:
  int position_;
};

class ToolbarCommandBar : public meterlog::host::CommandBar {
 public:
  ToolbarCommandBar() {
    for (int i = 1; i <= ToolbarModel::kButtons; ++i) controls_.emplace_back(i);
  }
  meterlog::host::CommandBarControl& control(int position) override {
    // Positions are 1-based: position 1 is controls_[0], while 0 or kButtons + 1 throw.
    if (position < 1 || position > ToolbarModel::kButtons)
      throw HostError("Invalid procedure call or argument");
    return controls_[static_cast<std::size_t>(position - 1)];
  }

 private:
  std::vector<ToolbarControl> controls_;
};

}  // namespace

std::unique_ptr<meterlog::host::CommandBar> makeToolbarCommandBar() {
  return std::make_unique<ToolbarCommandBar>();
}

}  // namespace office::extension
