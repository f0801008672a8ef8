#pragma once
// The record store of the front panel: the saving settings, and the run's open record file.
//
// When a run starts with saving on, prepareRecording() makes the chosen slot ready (creating it,
// or asking whether a used one may be overwritten and, on No, letting the user choose again in
// the Setting Mode dialog), writes the slot's start stamp and keeps one connection with one
// prepared insert open; appendReading() stores each reading as one committed row, and
// endRecording() closes the file when the run stops.
//
// Every insert is its own transaction in the write-ahead log, synced before it returns: a reading
// whose append returned is in the file even when the program is killed or the power fails.
// endRecording() leaves the write-ahead mode again, so the finished file needs no -wal or -shm
// file to be read (read-only media, users without write access).

#include <filesystem>
#include <optional>
#include <string>

#include "common/prompter.h"
#include "records/day_number.h"
#include "records/slot_files.h"
#include "records/sqlite_db.h"
#include "records/status.h"
#include "records/texts.h"

namespace records {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb&) const = default;
};

// The saving settings. They live in memory only and start at these values with every program
// start; the Setting Mode dialog edits them and the main window reads them.
struct RecordSettings {
  bool saveEnabled = false;
  int slotNumber = 0;        // 1 to 10 once chosen
  Rgb drawColor{0, 0, 255};  // pen of the live trend graph
  bool noFreeSlot = false;   // no free slot was chosen: a run with saving on stops at once
  int deviceCount = 0;       // instruments found; Save is offered only when not 0
};

// The Setting Mode dialog as the run start needs it. The implementation copies the main window's
// drawing colour into the dialog, shows it modally, takes the colour back and rebuilds the trend
// pen; the dialog has updated RecordSettings when this returns.
class SettingModeHost {
 public:
  virtual ~SettingModeHost() = default;
  virtual void showSettingMode() = 0;
};

// One record file open for appending.
class RecordSession {
 public:
  // Opens an existing record file, writes the start stamp into read_date (replacing the first
  // row, or adding one) and prepares the insert. A file that is not a record database is left
  // untouched.
  Status open(const std::filesystem::path& file, double startStamp);
  // Appends one row and commits it.
  Status append(double value, double timeOfDay);
  void close();
  bool isOpen() const { return insert_.isPrepared(); }
  const std::filesystem::path& file() const { return db_.file(); }

 private:
  sql::Connection db_;
  sql::Statement insert_;
  bool inWal_ = false;  // this session put the file into write-ahead mode
};

class RecordStore {
 public:
  RecordStore(RecordSettings& settings, FolderSource folder, common::Prompter& prompter,
              SettingModeHost& settingMode, const LocalClock& clock,
              TextLookup texts = englishText);

  RecordSettings& settings() { return settings_; }
  const RecordSettings& settings() const { return settings_; }

  // Resolves the record folder (see slot_files.h); nullopt when it cannot be entered.
  std::optional<std::filesystem::path> recordFolder();
  // These work in the folder last resolved.
  std::filesystem::path slotPath(int slot) const { return slots_.slotPath(slot); }
  bool slotExists(int slot) const { return slots_.slotExists(slot); }
  SlotStamp slotStartStamp(int slot) const { return slots_.slotStartStamp(slot); }
  Status createSlot(int slot) const { return slots_.createSlot(slot); }
  void deleteSlot(int slot) const { slots_.deleteSlot(slot); }

  // Run start with saving on: opens the session or leaves it closed (see the file comment).
  void prepareRecording();
  // One reading as the instrument sent it; stored only while a session is open.
  void appendReading(const std::string& reply);
  // Run stop: closes the session.
  void endRecording() { session_.close(); }

  bool recording() const { return session_.isOpen(); }
  // The last preparation failed on the file itself (or on a slot number that is no slot): that
  // run must stop rather than go on unsaved. Cleared by the next preparation.
  bool preparationFailed() const { return preparationFailed_; }
  const RecordSession& session() const { return session_; }

 private:
  void fail(const Status& status);

  RecordSettings& settings_;
  FolderSource folderSource_;
  common::Prompter& prompter_;
  SettingModeHost& settingMode_;
  const LocalClock& clock_;
  TextLookup texts_;
  SlotFolder slots_{std::filesystem::path()};
  RecordSession session_;
  bool preparationFailed_ = false;
};

}  // namespace records
