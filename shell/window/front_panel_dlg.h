#pragma once
// The main window, which stands in for the instrument's front panel. It is a view of
// frontpanel::FrontPanelSession, which owns the instruments, the measurement, the run and the
// records: the window renders the session and forwards every user action to it:
//   - the device list shows the discovery's list and selects through it;
//   - the side buttons, the pages and the channel-input group render measure::PanelModel and
//     forward clicks, selections and edits by control id;
//   - the run options give the session its run request; the readouts and the trend graph show
//     what the run reports.
// Start-up follows the documented order in the constructor; closing the window returns every
// instrument to local control.

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/prompter.h"
#include "frontpanel/session.h"
#include "shell/language_table.h"
#include "shell/window/about_dlg.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;

namespace controls {
class FontStatic;
class FrameGroupBox;
class IconToggleButton;
class MessageBoxPrompter;
}  // namespace controls

namespace shell::window {

class TimerTicker;
class TrendGraph;

// The message boxes of the instrument link. A box opened during a blocking exchange with the
// instrument would make the window modal-blocked just when the requests queued during the freeze
// are handled, and the window system drops a close request to a blocked window; so the queued
// requests are handled first (user input excluded) and a close among them waits until the box is
// answered.
class ClosePreservingPrompter : public common::Prompter {
 public:
  ClosePreservingPrompter(common::Prompter& inner, QWidget& window)
      : inner_(inner), window_(window) {}
  int message(const std::string& text, const std::string& caption, Icon icon,
              Buttons buttons) override;
  // True while the queued requests are handled before a box; a close then is only noted.
  bool draining() const { return draining_; }
  void noteCloseRequest() { closeRequested_ = true; }

 private:
  common::Prompter& inner_;
  QWidget& window_;
  bool draining_ = false;
  bool closeRequested_ = false;
};

// What the window uses from outside; tests replace the message boxes, the pauses, the record
// folder and the web browser.
struct FrontPanelEnvironment {
  common::Prompter* prompter = nullptr;         // null: message boxes
  instrument_link::Sleeper* sleeper = nullptr;  // null: real pauses
  LanguageTable* language = nullptr;            // null: processLanguageTable()
  records::FolderSource recordFolder;           // empty: the current-directory rule ("DB")
  UrlOpener openUrl;                            // empty: the desktop's handler
};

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

class CFrontPanelDlg : public QDialog, private frontpanel::SessionView {
  Q_OBJECT

 public:
  explicit CFrontPanelDlg(FrontPanelEnvironment environment = {}, QWidget* parent = nullptr);
  ~CFrontPanelDlg() override;

  // Sets every text of the window in the language: menu, captions, measurement label (asking
  // the instrument), and the translated lists, whose selections are kept.
  void ApplyMainWindowTexts(const std::string& language);

  // Menu commands (also reachable through the menu's actions).
  void RunStartCommand();
  void RunStopCommand();
  void RefreshCommand();
  // The About/Language dialog; from the Help menu the texts are applied again afterwards, from
  // the window's own menu (the stand-in for the system menu) they are not.
  void AboutCommand(bool fromHelpMenu);

  QAction* menuAction(int commandId) const;
  QMenuBar* menuBarWidget() const { return menuBar_; }
  QMenu* systemMenu() const { return systemMenu_; }
  QWidget* control(int id) const;
  QWidget* panelArea() const { return panel_; }

  // The session this window shows.
  frontpanel::FrontPanelSession& session() { return *session_; }
  const measure::PanelModel& panelModel() const { return session_->panel(); }
  const instrument_link::Discovery& discovery() const { return session_->discovery(); }
  const acquire::RunController& runController() const { return session_->run(); }
  // The saving settings the Setting Mode dialog edits and the run reads.
  records::RecordSettings& recordSettings() { return session_->recordSettings(); }
  const records::RecordStore& recordStore() const { return session_->recordStore(); }
  bool shutDown() const { return session_->shutDown(); }

 protected:
  void done(int result) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // ---- building ----
  void buildMenu();
  void buildPanel();
  void buildSideButtons();
  void buildModelControls();
  void buildRunOptions();
  void buildReadouts();
  void orderTabs();
  QWidget* createModelWidget(int id);
  void place(QWidget* widget, int id);
  void watchPointer(QWidget* root);

  // ---- rendering ----
  void renderControl(int id);
  std::string lookup(int id, const std::string& english) const;
  QString lookupQ(int id, const char* english) const;

  // ---- user actions ----
  void onStopCheckClicked(int id);
  void onCommand(int commandId);

  // ---- SessionView ----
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

  // ---- owned services ----
  std::unique_ptr<controls::MessageBoxPrompter> ownPrompter_;
  std::unique_ptr<instrument_link::RealSleeper> ownSleeper_;
  ClosePreservingPrompter linkPrompter_;
  common::Prompter& prompter_;
  LanguageTable& language_;
  UrlOpener openUrl_;
  std::unique_ptr<TimerTicker> ticker_;
  std::unique_ptr<frontpanel::FrontPanelSession> session_;

  // ---- widgets ----
  QMenuBar* menuBar_ = nullptr;
  QMenu* systemMenu_ = nullptr;
  std::map<int, QAction*> actions_;
  QWidget* panel_ = nullptr;
  controls::FrameGroupBox* inputGroup_ = nullptr;
  std::map<int, QWidget*> controls_;
  QListWidget* deviceList_ = nullptr;
  QLabel* measurementLabel_ = nullptr;
  controls::FontStatic* current_ = nullptr;
  controls::FontStatic* maximum_ = nullptr;
  controls::FontStatic* minimum_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QLabel* stdev_ = nullptr;
  QLabel* dotsAxis_ = nullptr;
  QComboBox* readSpeed_ = nullptr;
  QComboBox* dots_ = nullptr;
  QCheckBox* stopTimeCheck_ = nullptr;
  QCheckBox* stopCountCheck_ = nullptr;
  QDateTimeEdit* stopTime_ = nullptr;
  QLineEdit* stopCount_ = nullptr;
  TrendGraph* graph_ = nullptr;

  int busyDepth_ = 0;
};

// The N count's range rule belongs to the session.
using frontpanel::kStopCountRangeText;

}  // namespace shell::window
