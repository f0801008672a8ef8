#pragma once
// Where the ten record files are and what state each one is in.
//
// The record folder comes from the current directory: a path that contains "DB" anywhere is the
// folder itself, any other gets "/DB" appended, and the folder becomes the current directory (so
// the next look-up finds the same folder). It is never created.
//
// Slot n is the SQLite file DBfile_DB<n>.mdb in that folder with the tables
//   read(read_value, read_time REAL)        one row per reading, in insertion order (rowid)
//   read_date(r_date REAL)                  the start stamp of the last recording, one row
// read_value holds doubles but declares no type: a REAL column keeps a reading of -0.0 as the
// integer 0, losing its sign. Files with a REAL read_value read the same way.
// Dates are day numbers from 30 December 1899 (day_number.h). While a run records into a file it
// uses a write-ahead log, so every committed row survives the writing process being killed; the
// run's end folds the log back and leaves a plain file that reads without write access.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "records/status.h"

namespace records {

inline constexpr int kSlotCount = 10;
inline bool validSlot(int slot) {
  return slot >= 1 && slot <= kSlotCount;
}

// The folder rule applied to a directory path (no file-system access).
std::filesystem::path recordFolderFor(const std::string& currentDirectory);
// Applies the rule to the current directory and enters the folder; nullopt when it cannot be
// entered (the current directory is then unchanged).
std::optional<std::filesystem::path> enterRecordFolder();

// How a user of the store finds the folder: the rule above, or a fixed folder (the command-line
// tool's --folder, tests), which must be an existing directory and is not entered.
using FolderSource = std::function<std::optional<std::filesystem::path>()>;
FolderSource currentDirectoryRule();
FolderSource fixedFolder(std::filesystem::path folder);

enum class SlotState {
  Free,        // no file
  Created,     // a record file without a start stamp
  Used,        // a record file with a start stamp
  Unreadable,  // a file that is not a record database, or cannot be read
};

struct SlotStamp {
  SlotState state = SlotState::Free;
  double stamp = 0;   // day number, when Used
  std::string error;  // when Unreadable
};

// Makes new or renamed directory entries of a folder durable; failures are ignored.
void syncDirectory(const std::filesystem::path& folder);

class SlotFolder {
 public:
  explicit SlotFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& path() const { return folder_; }
  std::filesystem::path slotPath(int slot) const;
  // A file (of any kind) exists under the slot's name.
  bool slotExists(int slot) const;
  // The r_date of the first row of read_date.
  SlotStamp slotStartStamp(int slot) const;
  // Creates the slot's file with the empty tables. Fails, touching nothing, when a file of that
  // name exists.
  Status createSlot(int slot) const;
  // Deletes the slot's file and its log files; failures are ignored.
  void deleteSlot(int slot) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace records
