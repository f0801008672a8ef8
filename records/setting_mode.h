#pragma once
// The logic of the Setting Mode dialog, without widgets: whether the next runs save their
// readings, into which slot, and the trend graph's colour. The dialog renders this model and
// forwards the user's actions; it edits the RecordSettings directly.

#include <optional>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "records/record_store.h"
#include "records/texts.h"

namespace records {

class SettingModeModel {
 public:
  static constexpr const char* kHelpText =
      " - Click the Colorpad to set the draw color.\n - Select the Database to save the reading "
      "data\n    from device.";
  static constexpr const char* kFrameCaption = "Setting mode.";

  SettingModeModel(RecordSettings& settings, FolderSource folder, common::Prompter& prompter,
                   TextLookup texts = englishText);

  // Every showing starts here: reads the slots and may warn that all ten are used.
  void open();
  // The colour chooser returned a colour.
  void setDrawColor(Rgb color) { settings_.drawColor = color; }
  // A click on Save.
  void setSaveChecked(bool checked);
  // An entry chosen in the list (0 is slot 1); the slot number changes at once.
  void chooseEntry(int index);
  // Text typed into the list's edit field. Text equal to an entry selects that entry; any other
  // text leaves no entry selected.
  void typeText(const std::string& text);
  // OK, Enter or the confirm icon. True when the dialog may close; close() must follow.
  bool confirm();
  // The dialog goes away (after confirm(), Escape or the close box).
  void close();

  // What the dialog shows.
  const std::vector<std::string>& entries() const { return entries_; }
  int selectedIndex() const { return selected_; }  // -1: none
  const std::string& editText() const { return editText_; }
  bool saveChecked() const { return saveChecked_; }
  bool saveControlEnabled() const { return folderFound_ && settings_.deviceCount != 0; }
  bool listEnabled() const { return saveChecked_; }
  Rgb drawColor() const { return settings_.drawColor; }
  const RecordSettings& settings() const { return settings_; }

 private:
  void warn(const std::string& message);

  RecordSettings& settings_;
  FolderSource folderSource_;
  common::Prompter& prompter_;
  TextLookup texts_;
  std::vector<std::string> entries_;
  int selected_ = -1;
  std::string editText_;
  bool saveChecked_ = false;
  bool folderFound_ = false;
  int initialSlot_ = 0;
};

}  // namespace records
