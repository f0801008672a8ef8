#pragma once
// The page logic of the front panel's lower panel, the channel-input group and the side buttons,
// without any widget: for every control (by its id, see control_ids.h) whether it is shown,
// enabled and checked, its list entries and selection and its text. The values live in one
// PanelSettings; lists, edits and check boxes read and write it directly.
//
// The window renders this model (looking the TextRefs up in the language table) and forwards
// every click, list selection and edit to it; after each call it re-reads what it shows.
// Messages go through the Prompter.

#include <map>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "common/vocabulary.h"
#include "measure/measurement.h"

namespace measure {

enum class ControlKind { Button, Label, List, Edit, Check, Group };

// What a forwarded click asks the caller (the run control) to do.
enum class ClickAction { None, StartRun, StopRun };

// The open page of the lower panel.
enum class Page : int {
  None = -1,
  FreqRatio = 0,
  TimePeriod = 1,
  Volt = 2,
  OtherMeas = 3,
  Utility = 4,
  GateArm = 5,
  LimitModes = 6,
  ScaleOffset = 7,
};

using common::kProgramTitle;
inline constexpr const char* kIdentifiedModel = "6284";
inline constexpr const char* kNoModel = "0";

class PanelModel {
 public:
  explicit PanelModel(common::Prompter& prompter);
  PanelModel(const PanelModel&) = delete;
  PanelModel& operator=(const PanelModel&) = delete;

  PanelSettings& settings() { return settings_; }
  const PanelSettings& settings() const { return settings_; }

  // ---- what the window shows -----------------------------------------------------------------
  std::vector<int> controlIds() const;
  bool hasControl(int id) const { return controls_.count(id) != 0; }
  ControlKind kind(int id) const;
  TextRef caption(int id) const;  // the group's caption follows the channel shown
  bool visible(int id) const;
  bool enabled(int id) const;
  bool checked(int id) const;
  int selection(int id) const;                        // -1: no valid selection or no list
  const std::vector<TextRef>& entries(int id) const;  // empty for a non-list
  std::string selectedEntryText(int id) const;        // "" without a valid selection
  std::string text(int id) const;                     // an edit's text
  std::size_t maxLength(int id) const;                // 0: unlimited

  // ---- forwarded user actions -----------------------------------------------------------------
  // A click on a button or check box: runs its handler. Run and Stop tell the caller whether to
  // start or stop a run.
  ClickAction click(int id);
  // A new selection in a list: runs the list's handler, or just stores it.
  void select(int id, int index);
  // New text in an edit (cut to the edit's length limit).
  void editText(int id, const std::string& text);

  // ---- the handlers ---------------------------------------------------------------------------
  // A click on one of the function buttons (1010 ... 1030).
  void SelectFunction(int buttonId);
  // A new selection in list 1011, 1013, 1015, 1017, 1021 or 1023.
  void ChangeChoice(int listId, int index);
  // A click on a measurement page button (1331 ... 1334).
  void OpenMeasurementPage(int pageButtonId);
  // Shows the inputs of channel 1, 2 or 3 in the input group.
  void ShowChannelInputs(int channel);
  // A new selection in level mode list 1073 or 1078.
  void ChangeLevelMode(int listId, int index);
  // A click on a settings page button (1335 ... 1338).
  void OpenSettingsPage(int pageButtonId);
  // A new selection in one of the gate and arming lists that decide which fields are shown.
  void ChangeGateChoice(int listId, int index);
  // A click on the CH1, CH2 or CH3 side button.
  void clickChannelButton(int buttonId);
  // The Run and Stop side buttons.
  ClickAction clickRun();
  ClickAction clickStop();

  // ---- instrument and run state ---------------------------------------------------------------
  // The result of an instrument search: shows (or unchecks and hides) the side buttons and
  // enables (or disables) the measurement panel.
  void instrumentsFound(bool any);
  // Identification of the selected instrument. A reply naming the model identifies it: a newly
  // identified counter starts on Freq with CH1 on the Freq Ratio page, with Stop shown and
  // channel 1's inputs reset. A reply without it leaves the model as it was.
  void applyIdentification(bool replyHasModel);
  // The model text back to "0" (a refresh, or a selection made without identification).
  void clearIdentification();
  const std::string& identifiedModel() const { return identifiedModel_; }

  // The run's flag. While a run is active the measurement label and the settings pages keep
  // their state when the function changes. Also shows Run checked and Stop unchecked, or back.
  void setRunActive(bool active);
  bool runActive() const { return runActive_; }

  Page openPage() const { return openPage_; }
  int inputChannel() const { return inputChannel_; }  // 1, 2 or 3
  bool panelEnabled() const { return panelEnabled_; }
  // The function whose label 1119 shows (not updated during a run).
  MeasurementFunction labelFunction() const { return labelFunction_; }

 private:
  struct Control {
    ControlKind kind = ControlKind::Label;
    TextRef caption;
    std::vector<TextRef> entries;
    std::size_t maxLength = 0;
    bool visible = false;
    bool enabled = true;
    bool checked = false;  // buttons; check boxes keep theirs in the settings
  };

  void addControl(int id, ControlKind kind, TextRef caption = {},
                  std::vector<TextRef> entries = {});
  Control& control(int id);
  const Control* findControl(int id) const;
  int* listField(int id);
  const int* listField(int id) const;
  std::string* editField(int id);
  const std::string* editField(int id) const;
  bool* checkField(int id);
  const bool* checkField(int id) const;

  void setVisible(int id, bool visible);
  void setVisible(const std::vector<int>& ids, bool visible);
  void setEnabled(const std::vector<int>& ids, bool enabled);
  void setChecked(int id, bool checked);
  void storeSelection(int id, int index);

  bool identified() const { return identifiedModel_ != kNoModel; }
  bool is6284() const { return identifiedModel_ == kIdentifiedModel; }
  void hideLowerPanel();
  void enableAllInputs();
  void routeChannels(MeasurementFunction f);
  void applyInputRules(MeasurementFunction f);
  void applyEdgePresets();
  void showLevelControls(int channel);
  void showGateFields();
  void resetSettingsPages();
  void refillLimitUnits();
  void closeSettingsPage(Page page);
  void turnOffUtility();
  void refuse(const std::string& message);
  void updateLabel();

  common::Prompter& prompter_;
  PanelSettings settings_;
  std::map<int, Control> controls_;
  std::string identifiedModel_ = kNoModel;
  bool runActive_ = false;
  bool panelEnabled_ = false;
  Page openPage_ = Page::None;
  int inputChannel_ = 1;
  MeasurementFunction labelFunction_ = MeasurementFunction::None;
};

// The measurement page that shows a function (Freq Ratio for None).
int measurementPageButton(MeasurementFunction f);

}  // namespace measure
