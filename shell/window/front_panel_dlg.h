#pragma once
// The main window, which stands in for the instrument's front panel. It owns the instrument
// link, the panel logic and the run, renders them and forwards every user action to them:
//   - the device list shows the discovery's list and selects through it;
//   - the side buttons, the pages and the channel-input group render measure::PanelModel and
//     forward clicks, selections and edits to it by control id;
//   - the run options, the readouts and the trend graph belong to acquire::RunController, which
//     this window drives through its RunView, Ticker and instrument channel.
// Start-up follows the documented order in the constructor; closing the window returns every
// instrument to local control.

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "acquire/run_controller.h"
#include "common/prompter.h"
#include "link/discovery.h"
#include "link/instrument_session.h"
#include "measure/configure.h"
#include "measure/panel_model.h"
#include "records/record_store.h"
#include "records/run_record_sink.h"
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

class CFrontPanelDlg : public QDialog,
                       private instrument_link::PanelHooks,
                       private acquire::InstrumentChannel,
                       private acquire::MeasurementSetup,
                       private acquire::RunView,
                       private measure::CommandSink,
                       private records::SettingModeHost {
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

  const measure::PanelModel& panelModel() const { return panel_model_; }
  const instrument_link::Discovery& discovery() const { return *discovery_; }
  const acquire::RunController& runController() const { return *controller_; }
  instrument_link::InstrumentSession& session() { return *io_; }
  // The saving settings the Setting Mode dialog edits and the run reads.
  records::RecordSettings& recordSettings() { return recordSettings_; }
  const records::RecordStore& recordStore() const { return *recordStore_; }
  bool shutDown() const { return shutDown_; }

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
  void renderAll();
  void renderControl(int id);
  void renderDeviceList();
  void renderMeasurementLabel();
  std::string lookup(int id, const std::string& english) const;
  QString lookupQ(int id, const char* english) const;

  // ---- user actions ----
  void onModelClicked(int id);
  void onRunOptionsChanged();
  void onStopCheckClicked(int id);
  void onDeviceRowChanged(int row);
  bool readRunOptions(acquire::RunOptions& options);
  void startRun();
  void shutdown();
  void onCommand(int commandId);

  // ---- PanelHooks ----
  void onModelIdentified() override;
  void onModelChanged() override;
  void setMeasurementPanelEnabled(bool enabled) override;
  void setBusy(bool busy) override;
  bool acquisitionRunning() const override;
  void markAcquisitionStopped() override;
  std::string readSpeedText() const override;
  void runStop() override;
  // ---- InstrumentChannel and CommandSink ----
  bool hasInstruments() const override;
  std::string identifiedModel() const override;
  void SendCommand(const std::string& command) override;
  std::string ReadResponse() override;
  // ---- MeasurementSetup ----
  int currentFunction() const override;
  bool configure() override;
  std::string readingQuery() const override;
  std::string label(int runFunction, bool modelIs6284) const override;
  // ---- RunView ----
  void setDeviceListEnabled(bool enabled) override;
  void setMenuForRun(bool running) override;
  void setRunButtons(bool running) override;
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
  // ---- SettingModeHost ----
  void showSettingMode() override;

  // ---- owned services ----
  std::unique_ptr<controls::MessageBoxPrompter> ownPrompter_;
  std::unique_ptr<instrument_link::RealSleeper> ownSleeper_;
  ClosePreservingPrompter windowPrompter_;
  common::Prompter& prompter_;
  instrument_link::Sleeper& sleeper_;
  LanguageTable& language_;
  UrlOpener openUrl_;

  // ---- records ----
  records::RecordSettings recordSettings_;
  records::SystemLocalClock recordClock_;
  std::unique_ptr<records::RecordStore> recordStore_;
  std::unique_ptr<records::RunRecordSink> recordSink_;

  // ---- logic ----
  measure::PanelModel panel_model_;
  std::unique_ptr<instrument_link::InstrumentSession> io_;
  std::unique_ptr<instrument_link::Discovery> discovery_;
  std::unique_ptr<TimerTicker> ticker_;
  acquire::SystemWallClock clock_;
  std::unique_ptr<acquire::RunController> controller_;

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

  bool rendering_ = false;
  bool shutDown_ = false;
  int busyDepth_ = 0;
};

// The prompt of an N count outside its range.
inline constexpr const char* kStopCountRangeText =
    "Please enter an integer between 1 and 10000000.";
inline constexpr long kStopCountMin = 1;
inline constexpr long kStopCountMax = 10000000;

}  // namespace shell::window
