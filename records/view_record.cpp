/*
 * Drives the View Record dialog's state without widgets. open asks folderSource_ for the record
 * folder, resets every selection and shows one placeholder row, and fillList lists the used slots.
 * selectEntry then fills the statistics and range entries and shows the first page through
 * chooseRange(0). search, deleteSelected and exportCsv act on the selected entry. Each action
 * finds the slot file again through selectedFile and opens its own SlotReader. Messages and errors
 * go through the Prompter. Until open has run, folder_ is empty and any list fill only shows the
 * folder-not-found message.
 */
#include "records/view_record.h"

#include "records/slot_reader.h"

namespace records {

using common::Prompter;

ViewRecordModel::ViewRecordModel(FolderSource folder, Prompter& prompter, TextLookup texts)
    : folderSource_(std::move(folder)), prompter_(prompter), texts_(std::move(texts)) {}

void ViewRecordModel::open() {
  // An empty FolderSource leaves folder_ empty, so enterFolder reports the folder as not found and
  // the list stays empty.
  folder_ = folderSource_ ? folderSource_() : std::nullopt;
  entries_.clear();
  selected_ = -1;
  ranges_.clear();
  selectedRange_ = -1;
  fillList();
  rows_ = {GridRow{"", kPlaceholderReading, kPlaceholderTime}};
  // Statistics are reset as well, so no figures from a slot chosen in an earlier showing remain.
  statistics_ = StatisticTexts();
}

void ViewRecordModel::refresh() {
  // Keeps the folder_ found by open; folderSource_ is not asked again.
  fillList();
}

bool ViewRecordModel::enterFolder() {
  // The folder found at opening must still be there (it is entered again for every list fill).
  std::error_code ec;
  // The error_code form does not throw; a failing check counts as a missing folder.
  if (folder_ && std::filesystem::is_directory(*folder_, ec)) return true;
  prompter_.message(text::kFolderNotFound, text::kViewFolderCaption, Prompter::Icon::None,
                    Prompter::Buttons::Ok);
  return false;
}

void ViewRecordModel::fillList() {
  if (!enterFolder()) return;
  std::vector<std::string> problems;
  // entries_ is replaced even when problems occur; each problem is then shown as its own error
  // message.
  entries_ = viewRecordEntries(SlotFolder(*folder_), &problems);
  selected_ = -1;
  for (const std::string& problem : problems) showError(Status::failure(problem));
}

void ViewRecordModel::showError(const Status& status) {
  prompter_.message(status.message(), text::kTitle, Prompter::Icon::Error, Prompter::Buttons::Ok);
}

std::optional<std::filesystem::path> ViewRecordModel::selectedFile() const {
  if (selected_ < 0 || !folder_) return std::nullopt;
  // The slot is read back from the entry's text rather than stored, so that text must keep the
  // form slotOfEntry parses.
  int slot = slotOfEntry(entries_[static_cast<std::size_t>(selected_)].text);
  if (!validSlot(slot)) return std::nullopt;
  SlotFolder slots(*folder_);
  // A file deleted since the list was filled gives nullopt, and the callers return without a
  // message.
  if (!slots.slotExists(slot)) return std::nullopt;
  return slots.slotPath(slot);
}

bool ViewRecordModel::openReader(const std::filesystem::path& file, SlotReader& reader) {
  // progress_ is handed on so that building a slot's summary on its first opening can be reported.
  Status status = reader.open(file, progress_);
  if (!status) showError(status);
  return status.ok();
}

void ViewRecordModel::selectEntry(int index) {
  // An index outside the list is ignored and the current selection stays.
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  selected_ = index;
  std::optional<std::filesystem::path> file = selectedFile();
  SlotReader reader;
  if (!file || !openReader(*file, reader)) return;
  Statistics statistics;
  // On a statistics failure, statistics_, ranges_ and rows_ keep what the previously selected slot
  // put there.
  if (Status status = reader.statistics(statistics); !status) return showError(status);
  statistics_ = statisticTexts(statistics);
  ranges_ = rangeEntries(statistics.count);
  // Closed first because chooseRange opens the file again with a reader of its own.
  reader.close();
  chooseRange(0);
}

void ViewRecordModel::chooseRange(int index) {
  if (index < 0 || index >= static_cast<int>(ranges_.size())) return;
  selectedRange_ = index;
  std::optional<std::filesystem::path> file = selectedFile();
  SlotReader reader;
  if (!file || !openReader(*file, reader)) return;
  // selectedRange_ is already set when pageRows fails, so the range list shows the choice while
  // the error is reported.
  if (Status status = pageRows(reader, index, rows_); !status) showError(status);
}

void ViewRecordModel::search(const std::string& highText, const std::string& lowText) {
  if (selected_ < 0) return;
  double high = 0, low = 0;
  SearchOutcome outcome = checkSearchLimits(highText, lowText, high, low);
  // An empty limit is warned about before the selected file is even looked for.
  if (outcome == SearchOutcome::EmptyLimit) {
    prompter_.message(text::kInvalidValue(texts_), text::kTitle, Prompter::Icon::Warning,
                      Prompter::Buttons::Ok);
    return;
  }
  std::optional<std::filesystem::path> file = selectedFile();
  if (!file) return;
  // A bad range empties the grid, but only when the selected file still exists.
  if (outcome == SearchOutcome::BadRange) {
    rows_.clear();
    prompter_.message(text::kInvalidRange(texts_), text::kTitle, Prompter::Icon::Warning,
                      Prompter::Buttons::Ok);
    return;
  }
  SlotReader reader;
  if (!openReader(*file, reader)) return;
  // searchRows fills rows_ and may turn outcome into Capped, which the check below reads.
  if (Status status = searchRows(reader, high, low, rows_, outcome); !status) {
    return showError(status);
  }
  if (outcome == SearchOutcome::Capped) {
    prompter_.message(text::kNarrowSearch(texts_), text::kTitle, Prompter::Icon::None,
                      Prompter::Buttons::Ok);
  }
}

void ViewRecordModel::deleteSelected() {
  if (selected_ < 0) return;
  // Any answer other than Yes leaves the list and the file untouched.
  if (prompter_.message(text::kConfirmDelete(texts_), text::kTitle, Prompter::Icon::Question,
                        Prompter::Buttons::YesNo) != Prompter::kYes) {
    return;
  }
  int slot = slotOfEntry(entries_[static_cast<std::size_t>(selected_)].text);
  // The entry leaves the list and the selection is cleared even when the folder or slot number was
  // unusable and nothing was deleted.
  if (folder_ && validSlot(slot)) SlotFolder(*folder_).deleteSlot(slot);
  entries_.erase(entries_.begin() + selected_);
  selected_ = -1;  // statistics, ranges and rows stay as they are
}

void ViewRecordModel::exportCsv(const std::optional<std::filesystem::path>& chosen) {
  if (selected_ < 0 || !chosen) return;
  const SlotEntry& entry = entries_[static_cast<std::size_t>(selected_)];
  std::filesystem::path slotFile;
  // Otherwise slotFile stays an empty path, and records::exportCsv decides the outcome from it.
  if (folder_ && validSlot(slotOfEntry(entry.text))) {
    slotFile = SlotFolder(*folder_).slotPath(slotOfEntry(entry.text));
  }
  Status error;
  switch (records::exportCsv(slotFile, entry.text, csvFileFor(*chosen), error)) {
    // CannotCreate shows only the Save As text; RecordFile adds the error's detail on a second
    // line.
    case CsvOutcome::CannotCreate:
      prompter_.message(text::kSaveAsError, text::kErrorCaption, Prompter::Icon::None,
                        Prompter::Buttons::Ok);
      break;
    case CsvOutcome::RecordFile:
      prompter_.message(std::string(text::kSaveAsError) + "\n" + error.message(),
                        text::kErrorCaption, Prompter::Icon::None, Prompter::Buttons::Ok);
      break;
    // A slot file that vanished ends the export without any message.
    case CsvOutcome::SlotMissing:
      break;
    case CsvOutcome::Unreadable:
    case CsvOutcome::WriteFailed:
      showError(error);
      break;
    case CsvOutcome::NoData:
      prompter_.message(text::kNoData(texts_), text::kTitle, Prompter::Icon::Warning,
                        Prompter::Buttons::Ok);
      break;
    case CsvOutcome::Completed:
      prompter_.message(text::kCsvCompleted, text::kTitle, Prompter::Icon::Information,
                        Prompter::Buttons::Ok);
      break;
  }
}

}  // namespace records
