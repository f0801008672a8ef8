#include "records/setting_mode.h"

#include "records/browse.h"

namespace records {

using common::Prompter;

namespace {
// Entries of free slots and of files without a start stamp are "Database %d"; longer ones carry
// a stamp.
constexpr std::size_t kUnusedEntryLength = 12;
}  // namespace

SettingModeModel::SettingModeModel(RecordSettings& settings, FolderSource folder,
                                   Prompter& prompter, TextLookup texts)
    : settings_(settings),
      folderSource_(std::move(folder)),
      prompter_(prompter),
      texts_(std::move(texts)) {}

void SettingModeModel::warn(const std::string& message) {
  prompter_.message(message, text::kTitle, Prompter::Icon::Warning, Prompter::Buttons::Ok);
}

void SettingModeModel::open() {
  saveChecked_ = settings_.saveEnabled;
  initialSlot_ = settings_.slotNumber;
  settings_.noFreeSlot = false;
  entries_.clear();
  selected_ = -1;
  editText_.clear();

  std::optional<std::filesystem::path> folder = folderSource_ ? folderSource_() : std::nullopt;
  folderFound_ = folder.has_value();
  if (!folder) {
    prompter_.message(text::kFolderNotFound, text::kSettingFolderCaption, Prompter::Icon::None,
                      Prompter::Buttons::Ok);
  } else {
    SlotFolder slots(*folder);
    int existing = 0;
    for (int slot = 1; slot <= kSlotCount; ++slot) {
      SlotStamp stamp = slots.slotStartStamp(slot);
      if (stamp.state != SlotState::Free) ++existing;
      entries_.push_back(settingModeEntry(slot, stamp));
    }
    if (existing == kSlotCount) {
      settings_.noFreeSlot = true;
      warn(text::kAllUsed(texts_));
    }
  }
  if (settings_.slotNumber != 0 && settings_.slotNumber <= static_cast<int>(entries_.size())) {
    selected_ = settings_.slotNumber - 1;
    editText_ = entries_[static_cast<std::size_t>(selected_)];
  } else if (settings_.slotNumber == 0) {
    editText_ = text::kSelectDatabase(texts_);
  }
}

void SettingModeModel::setSaveChecked(bool checked) {
  saveChecked_ = checked;
  settings_.saveEnabled = checked;
}

void SettingModeModel::chooseEntry(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) return;
  selected_ = index;
  editText_ = entries_[static_cast<std::size_t>(index)];
  settings_.slotNumber = index + 1;
}

void SettingModeModel::typeText(const std::string& text) {
  editText_ = text;
  selected_ = -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i] == text) selected_ = static_cast<int>(i);
  }
}

bool SettingModeModel::confirm() {
  const std::string placeholder = text::kSelectDatabase(texts_);
  if (saveChecked_ && editText_ == placeholder) {
    warn(placeholder);
    return false;
  }
  if (!saveChecked_) {
    settings_.saveEnabled = false;
    return true;
  }
  if (selected_ < 0) {
    // Typed text that names no slot: there is no slot to save into, so ask for one.
    warn(placeholder);
    return false;
  }
  if (editText_.size() <= kUnusedEntryLength) {
    settings_.saveEnabled = true;
    settings_.slotNumber = selected_ + 1;
    return true;
  }
  warn(text::kDatabaseUsed(texts_));
  return false;
}

void SettingModeModel::close() {
  if (!saveChecked_) {
    settings_.saveEnabled = false;
    return;
  }
  settings_.saveEnabled = true;
  if (selected_ >= 0 && selected_ == initialSlot_ - 1 &&
      entries_[static_cast<std::size_t>(selected_)].size() > kUnusedEntryLength) {
    settings_.noFreeSlot = true;  // the used slot was kept
  }
}

}  // namespace records
