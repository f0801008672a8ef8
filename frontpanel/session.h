#pragma once
// The front panel without widgets: one object that owns the instruments (discovery, the VISA
// sessions, identification), the measurement (the panel model and its configuration), the run
// and the record store, and ties them together. Views render it and forward the user's input to
// it; the main window is one such view and the acquisition tests drive another. Nothing here
// knows a toolkit.

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "acquire/run_controller.h"
#include "common/prompter.h"
#include "link/discovery.h"
#include "link/instrument_session.h"
#include "measure/configure.h"
#include "measure/panel_model.h"
#include "records/day_number.h"
#include "records/record_store.h"
#include "records/run_record_sink.h"
#include "records/slot_files.h"

namespace frontpanel {

// The run options as the view's controls hold them when a run starts: the schedule, and the stop
// count as typed, which the session checks against the N count range before the run gets it.
struct RunRequest : acquire::RunSchedule {
  std::string stopCountText = "100";
};

// The N count range and the prompt of a count outside it.
inline constexpr long kStopCountMin = 1;
inline constexpr long kStopCountMax = 10000000;
inline constexpr const char* kStopCountRangeText =
    "Please enter an integer between 1 and 10000000.";
// A whole decimal number between the bounds, blanks around it allowed; nothing otherwise.
std::optional<long> parseStopCount(const std::string& text);

// What a view of the session shows and answers. The run's displays come from acquire::RunView.
class SessionView : public acquire::RunView {
 public:
  // The panel model changed: shown, enabled, checked, captions, lists, selections, edit texts.
  virtual void panelChanged() = 0;
  // The device list's lines, selected row or enabling changed.
  virtual void deviceListChanged() = 0;
  virtual void setBusy(bool busy) = 0;  // the wait cursor during a search
  // The record store asks for the Setting Mode dialog (a used slot may not be overwritten).
  virtual void showSettingMode() = 0;
  // The run options of the view's controls.
  virtual RunRequest runRequest() const = 0;
  // A run start was refused for its N count: the view puts the user back into the entry.
  virtual void stopCountRefused() = 0;
};

// What the session uses from outside; views and tests choose them.
struct SessionServices {
  common::Prompter* prompter = nullptr;      // every message box
  common::Prompter* linkPrompter = nullptr;  // the link's failure boxes (null: `prompter`)
  instrument_link::Sleeper* sleeper = nullptr;
  acquire::Ticker* ticker = nullptr;           // the run's periodic timer; its ticks call tick()
  acquire::WallClock* clock = nullptr;         // null: the system clock
  records::LocalClock* recordClock = nullptr;  // null: the system clock
  records::FolderSource recordFolder;          // empty: the current-directory rule ("DB")
  measure::TextLookup text = measure::englishText;  // language texts by id
};

class SessionRoles;

class FrontPanelSession {
 public:
  static constexpr int kReadTimeoutMs = 15000;

  FrontPanelSession(SessionServices services, SessionView& view);
  ~FrontPanelSession();
  FrontPanelSession(const FrontPanelSession&) = delete;
  FrontPanelSession& operator=(const FrontPanelSession&) = delete;

  // ---- instruments ----
  // The start-up search; afterwards selecting a row identifies its instrument.
  void searchInstruments();
  // The end of start-up: the first instrument selected and identified, the Freq Ratio page.
  void selectFirstInstrument();
  void selectInstrument(int row);
  void refresh();
  void editTcpipAddresses(instrument_link::TcpipAddressEditor& editor);
  // Returns every instrument to local control and closes the sessions (once).
  void shutdown();

  // ---- measurement ----
  void click(int controlId);
  void select(int controlId, int index);
  void editText(int controlId, const std::string& text);
  // The measurement label for the current identification.
  std::string measurementLabel() const;
  // The label after asking the selected instrument who it is ("*IDN?"), as a language change
  // does.
  std::string measurementLabelAskingInstrument();

  // ---- run ----
  void startRun();
  void stopRun();
  void tick();
  void changeReadSpeed(const std::string& readSpeedText);
  void setDots(const std::string& dotsText);
  void pointerMoved(int x, int y);

  // ---- state for the views ----
  const measure::PanelModel& panel() const { return panel_; }
  const instrument_link::Discovery& discovery() const { return *discovery_; }
  const acquire::RunController& run() const { return *controller_; }
  acquire::RunController& run() { return *controller_; }
  bool running() const { return controller_->state().running; }
  instrument_link::InstrumentSession& link() { return *io_; }
  records::RecordSettings& recordSettings() { return recordSettings_; }
  const records::RecordStore& recordStore() const { return *recordStore_; }
  bool shutDown() const { return shutDown_; }
  common::Prompter& prompter() { return prompter_; }

 private:
  // The roles the link, the run, the configuration and the record store ask for.
  friend class SessionRoles;

  // After the device list changed: the record settings' count, the list and the panel.
  void instrumentsChanged();

  SessionView& view_;
  std::unique_ptr<SessionRoles> roles_;
  common::Prompter& prompter_;
  acquire::Ticker& ticker_;
  measure::TextLookup text_;
  acquire::SystemWallClock systemClock_;
  records::SystemLocalClock systemRecordClock_;

  records::RecordSettings recordSettings_;
  std::unique_ptr<records::RecordStore> recordStore_;
  std::unique_ptr<records::RunRecordSink> recordSink_;
  measure::PanelModel panel_;
  std::unique_ptr<instrument_link::InstrumentSession> io_;
  std::unique_ptr<instrument_link::Discovery> discovery_;
  std::unique_ptr<acquire::RunController> controller_;
  bool shutDown_ = false;
};

}  // namespace frontpanel
