#pragma once
// The logic of the View Record dialog, without widgets: the list of used slots, a slot's
// statistics, its pages of 10,000 readings, the search between two limits, deleting a slot and
// the CSV export. Every action opens the slot file, reads and closes it again; nothing stays
// open between actions.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/prompter.h"
#include "records/browse.h"
#include "records/texts.h"

namespace records {

class ViewRecordModel {
 public:
  static constexpr const char* kPlaceholderReading = "_________________________";
  static constexpr const char* kPlaceholderTime = "____________________";

  ViewRecordModel(FolderSource folder, common::Prompter& prompter, TextLookup texts = englishText);

  // Called while a slot file's summary is built on its first opening (0 to 1).
  void setProgress(SummaryProgress progress) { progress_ = std::move(progress); }

  // Every showing starts here.
  void open();
  // The refresh icon: lists the used slots again; no entry is selected afterwards.
  void refresh();
  // An entry chosen in the list: statistics, ranges and the first page.
  void selectEntry(int index);
  // A range chosen in the range list.
  void chooseRange(int index);
  // The Search button with the two entries' texts.
  void search(const std::string& highText, const std::string& lowText);
  // The delete icon: asks, then deletes the selected slot.
  void deleteSelected();
  // The CSV icon, after the Save As dialog: the path it returned (folder and typed name), or
  // nullopt when it was cancelled. Writes csvFileFor(chosen).
  void exportCsv(const std::optional<std::filesystem::path>& chosen);

  // What the dialog shows.
  const std::optional<std::filesystem::path>& folder() const { return folder_; }
  const std::vector<SlotEntry>& entries() const { return entries_; }
  int selectedIndex() const { return selected_; }
  bool slotActionsEnabled() const { return selected_ >= 0; }  // delete, CSV, HI and LO
  const StatisticTexts& statistics() const { return statistics_; }
  const std::vector<std::string>& ranges() const { return ranges_; }
  int selectedRange() const { return selectedRange_; }
  // The grid's data rows (the header row is not included). At opening it holds the placeholder
  // row: an empty number, 25 and 20 underscores.
  const std::vector<GridRow>& rows() const { return rows_; }

 private:
  bool enterFolder();
  // The file of the selected entry; nullopt (and no message) when there is none or it vanished.
  std::optional<std::filesystem::path> selectedFile() const;
  bool openReader(const std::filesystem::path& file, SlotReader& reader);
  void showError(const Status& status);
  void fillList();

  FolderSource folderSource_;
  common::Prompter& prompter_;
  TextLookup texts_;
  std::optional<std::filesystem::path> folder_;
  std::vector<SlotEntry> entries_;
  int selected_ = -1;
  StatisticTexts statistics_;
  std::vector<std::string> ranges_;
  int selectedRange_ = -1;
  std::vector<GridRow> rows_;
  SummaryProgress progress_;
};

}  // namespace records
