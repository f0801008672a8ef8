#include "records/record_store.h"

#include "common/c_number.h"
#include "records/number_text.h"
#include "records/summary.h"

namespace records {

using common::Prompter;

Status RecordSession::open(const std::filesystem::path& file, double startStamp) {
  close();
  // A file made by createSlot has its summary; an older one gets it now, and one whose summary
  // tables were removed by hand gets them back, so that its triggers accept the inserts. Should
  // this fail, the file is not one to record into, which the statements below find.
  SlotSummary::ensure(file);
  Status status = db_.open(file, sql::Connection::Mode::ReadWrite);
  if (!status) return status;
  // Reading the schema first: a file that is not a record database fails here, before any
  // statement below could write to it.
  sql::Statement stamp;
  status = db_.prepare("SELECT read_value, read_time FROM read LIMIT 0", stamp);
  if (status) {
    status = db_.prepare(
        "UPDATE read_date SET r_date = ?1 WHERE rowid = (SELECT min(rowid) FROM read_date)", stamp);
  }
  if (status) {
    status = db_.exec("PRAGMA journal_mode=WAL");
    inWal_ = status.ok();
  }
  if (status) status = db_.exec("PRAGMA synchronous=FULL");
  if (status) status = db_.exec("BEGIN IMMEDIATE");
  if (status) {
    stamp.bind(1, startStamp);
    int rc = stamp.step();
    if (rc != SQLITE_DONE) status = stamp.error(rc);
  }
  if (status && sqlite3_changes(db_.handle()) == 0) {
    status = db_.prepare("INSERT INTO read_date (r_date) VALUES (?1)", stamp);
    if (status) {
      stamp.bind(1, startStamp);
      int rc = stamp.step();
      if (rc != SQLITE_DONE) status = stamp.error(rc);
    }
  }
  stamp = sql::Statement();
  if (status) status = db_.exec("COMMIT");
  if (status)
    status = db_.prepare("INSERT INTO read (read_value, read_time) VALUES (?1, ?2)", insert_);
  if (!status) {
    sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    close();
  }
  return status;
}

Status RecordSession::append(double value, double timeOfDay) {
  insert_.bind(1, value);
  insert_.bind(2, timeOfDay);
  int rc = insert_.step();
  Status status = rc == SQLITE_DONE ? Status() : insert_.error(rc);
  insert_.rewind();
  return status;
}

void RecordSession::close() {
  insert_ = sql::Statement();
  if (db_.isOpen() && inWal_) {
    // The log only serves durability while the run writes. Folding it back into the file and
    // leaving the write-ahead mode lets the finished file be read where nothing can be created
    // beside it (read-only media, a user without write access), which a log's -shm file needs.
    // Should a reader hold the file just now, it stays in WAL mode, readable as before.
    sqlite3_busy_timeout(db_.handle(), 500);
    db_.exec("PRAGMA journal_mode=DELETE");
  }
  inWal_ = false;
  db_.close();
}

RecordStore::RecordStore(RecordSettings& settings, FolderSource folder, Prompter& prompter,
                         SettingModeHost& settingMode, const LocalClock& clock, TextLookup texts)
    : settings_(settings),
      folderSource_(std::move(folder)),
      prompter_(prompter),
      settingMode_(settingMode),
      clock_(clock),
      texts_(std::move(texts)) {}

std::optional<std::filesystem::path> RecordStore::recordFolder() {
  std::optional<std::filesystem::path> folder = folderSource_ ? folderSource_() : std::nullopt;
  if (folder) slots_ = SlotFolder(*folder);
  return folder;
}

void RecordStore::fail(const Status& status) {
  preparationFailed_ = true;
  prompter_.message("The readings cannot be saved.\n" + status.message(), text::kTitle,
                    Prompter::Icon::Error, Prompter::Buttons::Ok);
}

void RecordStore::prepareRecording() {
  preparationFailed_ = false;
  if (!recordFolder()) {
    // The run goes on without saving.
    prompter_.message(text::kFolderNotFound, text::kRunFolderCaption, Prompter::Icon::None,
                      Prompter::Buttons::Ok);
    return;
  }
  const int chosen = settings_.slotNumber;
  if (!validSlot(chosen)) {
    // Setting Mode does not let this happen; should it anyway, no slot is guessed.
    preparationFailed_ = true;
    prompter_.message(text::kSelectDatabase(texts_), text::kTitle, Prompter::Icon::Warning,
                      Prompter::Buttons::Ok);
    return;
  }
  int target = chosen;
  if (!slotExists(chosen)) {
    if (Status created = createSlot(chosen); !created) return fail(created);
  } else {
    int answer = prompter_.message(common::cprintf(text::kOverwriteQuestion, chosen), text::kTitle,
                                   Prompter::Icon::Information, Prompter::Buttons::YesNo);
    if (answer == Prompter::kYes) {
      session_.close();
      deleteSlot(chosen);
      if (Status created = createSlot(chosen); !created) return fail(created);
      settings_.noFreeSlot = false;
    } else {
      settingMode_.showSettingMode();
      if (!settings_.saveEnabled) return;  // the run goes on without saving
      const int other = settings_.slotNumber;
      if (other != chosen) {
        if (!validSlot(other)) {
          preparationFailed_ = true;
          prompter_.message(text::kSelectDatabase(texts_), text::kTitle, Prompter::Icon::Warning,
                            Prompter::Buttons::Ok);
          return;
        }
        target = other;
        if (slotExists(other)) {
          settings_.noFreeSlot = true;
          return;
        }
        if (Status created = createSlot(other); !created) return fail(created);
      } else if (settings_.noFreeSlot) {
        return;  // the used slot was kept: its stamp and readings stay as they are
      }
    }
  }
  if (Status opened = session_.open(slotPath(target), dayNumber(clock_.now())); !opened) {
    fail(opened);
  }
}

void RecordStore::appendReading(const std::string& reply) {
  if (!session_.isOpen() || reply.empty()) return;
  double value = roundedReading(common::atof(reply));
  LocalTime now = clock_.now();
  Status status = session_.append(value, timeOfDayFraction(now.hour, now.minute, now.second));
  if (!status) {
    // Said once: the file stays as it was after the last stored reading.
    session_.close();
    prompter_.message(
        "A reading could not be saved; the readings after it are not saved.\n" + status.message(),
        text::kTitle, Prompter::Icon::Error, Prompter::Buttons::Ok);
  }
}

}  // namespace records
