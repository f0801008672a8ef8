#pragma once
// The main window as the session sees it: renders the panel model, the device list and what the
// run reports into the window's widgets, and reads the run options from them. The window builds
// the widgets (PanelWidgets) and forwards the user's input to the session.

#include <QString>
#include <map>
#include <string>

#include "common/prompter.h"
#include "common/vocabulary.h"
#include "frontpanel/session.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QWidget;

namespace controls {
class FontStatic;
class FrameGroupBox;
}  // namespace controls

namespace shell::window {

class TrendGraph;

// Menu command ids.
namespace command {
inline constexpr int kSettingMode = 32793;
inline constexpr int kRefresh = 32794;
inline constexpr int kTcpipAddresses = 32803;
inline constexpr int kViewRecord = 32795;
inline constexpr int kChartRecord = 32796;
inline constexpr int kRunStart = 32798;
inline constexpr int kRunStop = 32799;
inline constexpr int kCommandControl = 32800;
inline constexpr int kAbout = 32801;
inline constexpr int kSystemAbout = 16;
}  // namespace command

// The widgets of the main window, filled in as the window builds them.
struct PanelWidgets {
  QMenuBar* menuBar = nullptr;
  QMenu* systemMenu = nullptr;
  std::map<int, QAction*> actions;
  QWidget* panel = nullptr;
  controls::FrameGroupBox* inputGroup = nullptr;
  std::map<int, QWidget*> controls;  // every control by id
  QListWidget* deviceList = nullptr;
  QLabel* measurementLabel = nullptr;
  controls::FontStatic* current = nullptr;
  controls::FontStatic* maximum = nullptr;
  controls::FontStatic* minimum = nullptr;
  QLabel* count = nullptr;
  QLabel* elapsed = nullptr;
  QLabel* stdev = nullptr;
  QLabel* dotsAxis = nullptr;
  QComboBox* readSpeed = nullptr;
  QComboBox* dots = nullptr;
  QCheckBox* stopTimeCheck = nullptr;
  QCheckBox* stopCountCheck = nullptr;
  QDateTimeEdit* stopTime = nullptr;
  QLineEdit* stopCount = nullptr;
  TrendGraph* graph = nullptr;
};

class PanelView : public frontpanel::SessionView {
 public:
  // `window` parents the dialogs the view opens; `lookup` gives texts in the current language.
  PanelView(PanelWidgets& widgets, QWidget& window, common::Prompter& prompter,
            common::TextLookup lookup);
  void attach(frontpanel::FrontPanelSession& session) { session_ = &session; }

  void panelChanged() override;
  void deviceListChanged() override;
  void setBusy(bool busy) override;
  void showSettingMode() override;
  frontpanel::RunRequest runRequest() const override;
  void stopCountRefused() override;
  void setDeviceListEnabled(bool enabled) override;
  void setMenuForRun(bool running) override;
  void setRunButtons(bool) override {}  // the session renders them through the panel model
  void eraseTrend() override;
  void showLabel(const std::string& text) override;
  void showCurrent(const std::string& text) override;
  void showMaximum(const std::string& text) override;
  void showMinimum(const std::string& text) override;
  void showCount(const std::string& text) override;
  void showElapsed(const std::string& text) override;
  void showStdev(const std::string& text) override;
  void drawTrend(const acquire::TrendBuffer& buffer) override;
  void processPendingEvents() override;

 private:
  void renderControl(int id);
  std::string lookup(int id, const std::string& english) const { return lookup_(id, english); }

  PanelWidgets& w_;
  QWidget& window_;
  common::Prompter& prompter_;
  common::TextLookup lookup_;
  frontpanel::FrontPanelSession* session_ = nullptr;
  int busyDepth_ = 0;
};

}  // namespace shell::window
