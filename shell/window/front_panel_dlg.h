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
#include "language/language_table.h"
#include "shell/window/about_dlg.h"
#include "shell/window/panel_view.h"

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
  language::LanguageTable* language = nullptr;  // null: language::processLanguageTable()
  records::FolderSource recordFolder;           // empty: the current-directory rule ("DB")
  UrlOpener openUrl;                            // empty: the desktop's handler
};

class CFrontPanelDlg : public QDialog {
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
  QMenuBar* menuBarWidget() const { return w_.menuBar; }
  QMenu* systemMenu() const { return w_.systemMenu; }
  QWidget* control(int id) const;
  QWidget* panelArea() const { return w_.panel; }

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

  // ---- texts ----
  std::string lookup(int id, const std::string& english) const;
  QString lookupQ(int id, const char* english) const;

  // ---- user actions ----
  void onStopCheckClicked(int id);
  void onCommand(int commandId);

  // ---- owned services ----
  std::unique_ptr<controls::MessageBoxPrompter> ownPrompter_;
  std::unique_ptr<instrument_link::RealSleeper> ownSleeper_;
  ClosePreservingPrompter linkPrompter_;
  common::Prompter& prompter_;
  language::LanguageTable& language_;
  UrlOpener openUrl_;
  std::unique_ptr<TimerTicker> ticker_;
  std::unique_ptr<frontpanel::FrontPanelSession> session_;

  // ---- widgets and their view ----
  PanelWidgets w_;
  PanelView view_;
};

// The N count's range rule belongs to the session.
using frontpanel::kStopCountRangeText;

}  // namespace shell::window
