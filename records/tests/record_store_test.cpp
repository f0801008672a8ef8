// The record folder rule, the slot files and their states, the run-start preparation with the
// Setting Mode round trip, appending readings, and the store behind a real run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <functional>

#include "acquire/run_controller.h"
#include "common/testing/recording_prompter.h"
#include "record_test_support.h"
#include "records/browse.h"
#include "records/record_store.h"
#include "records/run_record_sink.h"
#include "records/setting_mode.h"
#include "records/view_record.h"

namespace records {
namespace {

namespace fs = std::filesystem;
using common::Prompter;
using common::testing::RecordingPrompter;
using testing::CurrentDirectoryGuard;
using testing::FixedClock;
using testing::TempFolder;

constexpr double kStampDay = 40490;                                 // 8 November 2010
// 14:03:27 is 50607 seconds, so the stamp's time part is 50607 / 86400, about 0.5857291667 of a
// day, as checked in the appending test.
constexpr double kStampTime = (14 * 3600 + 3 * 60 + 27) / 86400.0;  // 14:03:27

// The journal mode a file's header announces: 1 a rollback journal, 2 a write-ahead log.
int headerJournalMode(const fs::path& file) {
  std::string bytes = testing::fileBytes(file);
  // Offsets 18 and 19 are the SQLite header's write and read version bytes. The result is -1 when
  // the file is shorter than the 100-byte header or when the two bytes differ.
  return bytes.size() >= 100 && bytes[18] == bytes[19] ? bytes[18] : -1;
}

// ---- the record folder --------------------------------------------------------------------------

TEST(RecordFolder, PathWithDbAnywhereIsTheFolderOtherwiseDbIsAppended) {
  // The match is on the text "DB" anywhere in the path and is case-sensitive. "MyDBTools" is kept
  // as it is, while "/home/u/db" gets "/DB" appended.
  EXPECT_EQ(recordFolderFor("/home/u/MyDBTools"), fs::path("/home/u/MyDBTools"));
  EXPECT_EQ(recordFolderFor("/DB/x"), fs::path("/DB/x"));
  EXPECT_EQ(recordFolderFor("/home/u/work"), fs::path("/home/u/work/DB"));
  EXPECT_EQ(recordFolderFor("/home/u/db"), fs::path("/home/u/db/DB"));  // case counts
}

TEST(RecordFolder, IsEnteredAndStaysTheSameAndIsNeverCreated) {
  CurrentDirectoryGuard guard;
  TempFolder temp;
  fs::create_directory(temp.path() / "work");
  fs::current_path(temp.path() / "work");
  // With no DB subfolder the result is empty, nothing is created and the current directory stays
  // where it was.
  EXPECT_FALSE(enterRecordFolder());
  EXPECT_FALSE(fs::exists(temp.path() / "work" / "DB"));
  EXPECT_EQ(fs::current_path(), temp.path() / "work");

  fs::create_directory(temp.path() / "work" / "DB");
  ASSERT_EQ(enterRecordFolder(), temp.path() / "work" / "DB");
  EXPECT_EQ(fs::current_path(), temp.path() / "work" / "DB");
  // Once inside DB, the current path already contains "DB", so a second call returns the same
  // folder instead of looking for DB/DB.
  EXPECT_EQ(enterRecordFolder(), temp.path() / "work" / "DB");  // no DB/DB
}

TEST(RecordFolder, FixedFolderMustExist) {
  TempFolder temp;
  // fixedFolder returns a callable that is checked each time it is called. It yields the folder
  // only while that folder exists.
  EXPECT_EQ(fixedFolder(temp.path())(), temp.path());
  EXPECT_FALSE(fixedFolder(temp.path() / "missing")());
}

// ---- slot files ---------------------------------------------------------------------------------

TEST(SlotFiles, CreateSlotMakesTheTwoEmptyTablesWithARollbackJournal) {
  TempFolder temp;
  SlotFolder slots(temp.path());
  // Slot n lives in the folder as DBfile_DB<n>.mdb.
  EXPECT_EQ(slots.slotPath(3), temp.path() / "DBfile_DB3.mdb");
  EXPECT_EQ(slots.slotStartStamp(3).state, SlotState::Free);
  ASSERT_TRUE(slots.createSlot(3).ok());
  EXPECT_TRUE(slots.slotExists(3));
  EXPECT_EQ(slots.slotStartStamp(3).state, SlotState::Created);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(slots.slotPath(3).c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  // Collects "name type;" for each column, so a column without a declared type, like read_value,
  // shows as its name followed by an empty type.
  auto columns = [&](const char* table) {
    std::string out;
    sqlite3_stmt* stmt = nullptr;
    std::string sql = std::string("PRAGMA table_info(") + table + ")";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1))) + " " +
             reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2)) + ";";
    }
    sqlite3_finalize(stmt);
    return out;
  };
  EXPECT_EQ(columns("read"), "read_value ;read_time REAL;");
  EXPECT_EQ(columns("read_date"), "r_date REAL;");
  sqlite3_stmt* stmt = nullptr;
  // "delete" is the rollback-journal mode, so a freshly created slot does not start in write-ahead
  // mode.
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "delete");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(SlotFiles, StatesAndDeletion) {
  TempFolder temp;
  SlotFolder slots(temp.path());
  testing::writeSlot(slots.slotPath(1), {}, {});
  testing::writeSlot(slots.slotPath(2), {kStampDay + kStampTime}, testing::countingReadings(3));
  testing::writeBytes(slots.slotPath(4), std::string(4096, 'x'));

  // Slot 1 has both tables but no stamp, so it is Created. Slot 2 has a stamp row, so it is Used
  // and reports that stamp. Slot 4 is raw bytes, so it is Unreadable, with an error naming the
  // file and SQLite's message. Slot 5 has no file, so it is Free.
  EXPECT_EQ(slots.slotStartStamp(1).state, SlotState::Created);
  SlotStamp used = slots.slotStartStamp(2);
  EXPECT_EQ(used.state, SlotState::Used);
  EXPECT_EQ(used.stamp, kStampDay + kStampTime);
  SlotStamp garbage = slots.slotStartStamp(4);
  EXPECT_EQ(garbage.state, SlotState::Unreadable);
  EXPECT_NE(garbage.error.find("DBfile_DB4.mdb"), std::string::npos) << garbage.error;
  EXPECT_NE(garbage.error.find("not a database"), std::string::npos) << garbage.error;
  EXPECT_EQ(slots.slotStartStamp(5).state, SlotState::Free);

  // A leftover write-ahead log beside the file must be removed along with it.
  testing::writeBytes(fs::path(slots.slotPath(2).string() + "-wal"), "stale");
  slots.deleteSlot(2);
  EXPECT_FALSE(slots.slotExists(2));
  EXPECT_FALSE(fs::exists(slots.slotPath(2).string() + "-wal"));
  slots.deleteSlot(6);  // no file: nothing to report
}

TEST(SlotFiles, CreateSlotNeverOverwritesAFile) {
  TempFolder temp;
  SlotFolder slots(temp.path());
  const std::string bytes = "not a database, but somebody's file";
  testing::writeBytes(slots.slotPath(2), bytes);
  // createSlot refuses any existing file, even one that is not a database, and leaves its bytes as
  // they were.
  Status status = slots.createSlot(2);
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find("DBfile_DB2.mdb"), std::string::npos);
  EXPECT_EQ(testing::fileBytes(slots.slotPath(2)), bytes);
}

TEST(Session, ReplacesTheFirstStampAndAppendsAfterEarlierReadings) {
  TempFolder temp;
  const fs::path file = testing::slotFile(temp.path(), 1);
  testing::writeSlot(file, {5.5, 6.5}, testing::countingReadings(2));
  RecordSession session;
  // Opening replaces the first stamp (5.5 becomes 7.25) but keeps later stamps, and appends go
  // after the two earlier readings as the third row.
  ASSERT_TRUE(session.open(file, 7.25).ok());
  ASSERT_TRUE(session.append(9, 0.5).ok());
  session.close();
  testing::SlotContents contents = testing::readSlot(file);
  EXPECT_EQ(contents.stamps, (std::vector<double>{7.25, 6.5}));
  ASSERT_EQ(contents.readings.size(), 3u);
  EXPECT_EQ(contents.readings[2].value, 9);
  // Opening a missing file fails without creating it.
  EXPECT_FALSE(session.open(temp.path() / "missing.mdb", 1).ok());
  EXPECT_FALSE(fs::exists(temp.path() / "missing.mdb"));

  // Another program's database is not a record file; its journal mode stays its own.
  const fs::path other = temp.path() / "other.mdb";
  testing::execSql(other, "PRAGMA journal_mode=WAL; CREATE TABLE other (x)");
  ASSERT_EQ(headerJournalMode(other), 2);
  // A database without the record tables is refused, and its header still reads 2 afterwards, so
  // opening did not switch its journal mode.
  EXPECT_FALSE(session.open(other, 1).ok());
  EXPECT_EQ(headerJournalMode(other), 2);
}

// ---- run-start preparation ----------------------------------------------------------------------

// The Setting Mode dialog during a run start: the real model, driven by a script of user actions,
// then closed (as by Escape when the script did not confirm).
class ScriptedSettingMode : public SettingModeHost {
 public:
  // Each showSettingMode call opens the model, runs the script if one is set, then closes it. A
  // script that never confirms therefore leaves through the close path, as Escape would. shown
  // counts how many times the store asked for the dialog.
  ScriptedSettingMode(RecordSettings& settings, FolderSource folder, Prompter& prompter)
      : model(settings, std::move(folder), prompter) {}
  void showSettingMode() override {
    ++shown;
    model.open();
    if (script) script(model);
    model.close();
  }
  SettingModeModel model;
  std::function<void(SettingModeModel&)> script;
  int shown = 0;
};

class Preparation : public ::testing::Test {
 protected:
  // Members are built in declaration order, so temp, settings, prompter and clock exist before
  // host and store take them. The store shares the settings, folder and prompter with the dialog
  // and gets the host so it can show Setting Mode when the user answers No. Saving and one
  // instrument are switched on only after both are built.
  Preparation()
      : host(settings, fixedFolder(temp.path()), prompter),
        store(settings, fixedFolder(temp.path()), prompter, host, clock) {
    settings.saveEnabled = true;
    settings.deviceCount = 1;
  }

  fs::path slot(int n) const { return testing::slotFile(temp.path(), n); }
  void usedSlot(int n, std::int64_t readings = 3) {
    // A single stamp row makes the slot Used. Its 1000.25 stamp lets tests check that a refused
    // slot keeps its old contents.
    testing::writeSlot(slot(n), {1000.25}, testing::countingReadings(readings));
  }
  std::string overwriteQuestion(int n) const {
    // The exact question the store asks about a used slot, including its missing space after the
    // comma and its line break.
    return "The Database " + std::to_string(n) +
           " has been used,choose Yes to overwrite it or\n choose No to select other Database to "
           "save data.";
  }

  TempFolder temp;
  RecordSettings settings;
  RecordingPrompter prompter;
  FixedClock clock;
  ScriptedSettingMode host;
  RecordStore store;
};

TEST_F(Preparation, FreeSlotIsCreatedWithTheStartStamp) {
  settings.slotNumber = 4;
  // A free slot needs no question: it is created and stamped from the fixed clock.
  store.prepareRecording();
  EXPECT_TRUE(prompter.calls().empty());
  ASSERT_TRUE(store.recording());
  store.appendReading("+1.23456789012E+004");
  testing::SlotContents contents = testing::readSlot(slot(4));
  ASSERT_EQ(contents.stamps.size(), 1u);
  EXPECT_DOUBLE_EQ(contents.stamps[0], kStampDay + kStampTime);
  // The stamp text shows the day as two-digit year, month, day, with spaced time.
  EXPECT_EQ(stampText(contents.stamps[0]), "10 / 11 / 08 -- 14 : 03 : 27");
  ASSERT_EQ(contents.readings.size(), 1u);
  // The instrument's text reply "+1.23456789012E+004" is stored as the number 12345.6789012.
  EXPECT_EQ(contents.readings[0].value, 12345.6789012);
  EXPECT_FALSE(store.preparationFailed());
}

TEST_F(Preparation, UsedSlotAnsweredYesStartsAfresh) {
  usedSlot(3, 50);
  settings.slotNumber = 3;
  settings.noFreeSlot = true;
  prompter.queueAnswer(Prompter::kYes);
  // Yes starts slot 3 afresh: its 50 readings are gone, the old stamp is replaced by the start
  // stamp, noFreeSlot is cleared and Setting Mode is never shown.
  store.prepareRecording();
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].text, overwriteQuestion(3));
  EXPECT_EQ(prompter.calls()[0].caption, "Model 6284_AP");
  EXPECT_EQ(prompter.calls()[0].icon, Prompter::Icon::Information);
  EXPECT_EQ(prompter.calls()[0].buttons, Prompter::Buttons::YesNo);
  EXPECT_FALSE(settings.noFreeSlot);
  ASSERT_TRUE(store.recording());
  testing::SlotContents contents = testing::readSlot(slot(3));
  EXPECT_TRUE(contents.readings.empty());
  EXPECT_EQ(contents.stamps, std::vector<double>{kStampDay + kStampTime});
  EXPECT_EQ(host.shown, 0);
}

TEST_F(Preparation, NoThenFreeSlotSevenRecordsIntoSeven) {
  usedSlot(3);
  settings.slotNumber = 3;
  prompter.queueAnswer(Prompter::kNo);
  // Entries are zero-based, so entry 6 is slot 7, which is free, and confirming it is accepted.
  host.script = [](SettingModeModel& m) {
    m.chooseEntry(6);
    EXPECT_TRUE(m.confirm());
  };
  store.prepareRecording();
  EXPECT_EQ(host.shown, 1);
  EXPECT_EQ(settings.slotNumber, 7);
  ASSERT_TRUE(store.recording());
  // Recording moves to slot 7, while slot 3 keeps its three readings and its old stamp.
  EXPECT_EQ(store.session().file(), slot(7));
  store.appendReading("5");
  EXPECT_EQ(testing::readSlot(slot(7)).readings.size(), 1u);
  EXPECT_EQ(testing::readSlot(slot(3)).readings.size(), 3u);
  EXPECT_EQ(testing::readSlot(slot(3)).stamps, std::vector<double>{1000.25});
}

TEST_F(Preparation, NoThenAnotherUsedSlotRecordsNothing) {
  usedSlot(3);
  usedSlot(5);
  settings.slotNumber = 3;
  prompter.queueAnswer(Prompter::kNo);
  // The dialog refuses a used slot on OK; choosing it and leaving by Escape keeps it.
  host.script = [](SettingModeModel& m) {
    m.chooseEntry(4);
    EXPECT_FALSE(m.confirm());
  };
  store.prepareRecording();
  // The used slot 5 stays chosen, so noFreeSlot is set and nothing is recorded. Both used slots
  // keep their stamps.
  EXPECT_EQ(settings.slotNumber, 5);
  EXPECT_TRUE(settings.noFreeSlot);
  EXPECT_FALSE(store.recording());
  EXPECT_EQ(testing::readSlot(slot(5)).stamps, std::vector<double>{1000.25});
  EXPECT_EQ(testing::readSlot(slot(3)).stamps, std::vector<double>{1000.25});
}

TEST_F(Preparation, NoThenKeepingTheUsedSlotLeavesItUntouched) {
  usedSlot(3);
  settings.slotNumber = 3;
  prompter.queueAnswer(Prompter::kNo);
  // With no script the dialog closes on the used slot it opened with, which sets noFreeSlot and
  // leaves the file as it was.
  store.prepareRecording();  // the dialog is shown and left as it opened
  EXPECT_TRUE(settings.noFreeSlot);
  EXPECT_FALSE(store.recording());
  testing::SlotContents contents = testing::readSlot(slot(3));
  EXPECT_EQ(contents.stamps, std::vector<double>{1000.25});
  EXPECT_EQ(contents.readings.size(), 3u);
}

TEST_F(Preparation, NoThenSaveSwitchedOffRunsWithoutSaving) {
  usedSlot(3);
  settings.slotNumber = 3;
  prompter.queueAnswer(Prompter::kNo);
  // Unchecking save clears saveEnabled and noFreeSlot, so the run goes on unsaved, and this does
  // not count as a failed preparation.
  host.script = [](SettingModeModel& m) { m.setSaveChecked(false); };
  store.prepareRecording();
  EXPECT_FALSE(settings.saveEnabled);
  EXPECT_FALSE(settings.noFreeSlot);
  EXPECT_FALSE(store.recording());
  EXPECT_FALSE(store.preparationFailed());
}

TEST_F(Preparation, MissingFolderRunsWithoutSaving) {
  // The folder source points at a DB subfolder that does not exist.
  RecordStore missing(settings, fixedFolder(temp.path() / "DB"), prompter, host, clock);
  settings.slotNumber = 1;
  missing.prepareRecording();
  ASSERT_EQ(prompter.calls().size(), 1u);
  // The missing folder is announced once with no icon, and the run continues unsaved rather than
  // failing.
  EXPECT_EQ(prompter.calls()[0].text, "Database working folder not found.");
  EXPECT_EQ(prompter.calls()[0].caption, "Database folder check");
  EXPECT_EQ(prompter.calls()[0].icon, Prompter::Icon::None);
  EXPECT_FALSE(missing.recording());
  EXPECT_FALSE(missing.preparationFailed());
}

TEST_F(Preparation, AFileThatIsNoDatabaseIsReportedAndLeftAsItWas) {
  const std::string bytes(10000, '\x5a');
  testing::writeBytes(slot(2), bytes);
  settings.slotNumber = 2;
  prompter.queueAnswer(Prompter::kNo);
  // Its entry has no stamp, so the dialog accepts it; the store then cannot open it.
  host.script = [](SettingModeModel& m) {
    // A file that is not a database shows no stamp in its entry, so the dialog treats slot 2 as
    // selectable.
    EXPECT_EQ(m.entries()[1], "Database 2");
    m.chooseEntry(1);
    EXPECT_TRUE(m.confirm());
  };
  store.prepareRecording();
  EXPECT_FALSE(store.recording());
  // The open failure is a failed preparation. The second prompt, after the overwrite question,
  // carries SQLite's message with the file name and an error icon.
  EXPECT_TRUE(store.preparationFailed());
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_NE(prompter.calls()[1].text.find("DBfile_DB2.mdb: file is not a database"),
            std::string::npos)
      << prompter.calls()[1].text;
  EXPECT_EQ(prompter.calls()[1].icon, Prompter::Icon::Error);
  // The file's bytes stay unchanged and no write-ahead log is created beside it.
  EXPECT_EQ(testing::fileBytes(slot(2)), bytes);
  EXPECT_FALSE(fs::exists(slot(2).string() + "-wal"));
}

TEST_F(Preparation, SlotNumberOutsideOneToTenIsRefused) {
  // Slot 0 is outside 1 to kSlotCount. The store asks the user to pick a slot, reports a failed
  // preparation and creates no slot file.
  settings.slotNumber = 0;
  store.prepareRecording();
  EXPECT_TRUE(store.preparationFailed());
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].text, "Please select a Database.");
  for (int n = 1; n <= kSlotCount; ++n) EXPECT_FALSE(fs::exists(slot(n)));
}

// ---- appending ----------------------------------------------------------------------------------

TEST_F(Preparation, ReadingsAreRoundedAtThirtyDecimalsWithTheTimeOfDay) {
  settings.slotNumber = 1;
  store.prepareRecording();
  ASSERT_TRUE(store.recording());
  // Each reply is stored rounded to 30 decimals, so 4e-31 becomes 0 and 6e-31 becomes 1e-30. Text
  // that is not a number stores 0, and a trailing newline is accepted.
  const struct {
    const char* reply;
    double stored;
  } cases[] = {
      {"1.2345E+06", 1234500},
      {"-0.0000152587890625", -0.0000152587890625},
      {"4e-31", 0},  // below 5e-31
      {"6e-31", 1e-30},
      {"abc", 0},  // no number reads as 0
      {"+9.91E+37\n", 9.91e37},
  };
  for (const auto& c : cases) store.appendReading(c.reply);
  // The empty reply adds no row, which is why the count below is the cases plus one.
  store.appendReading("");  // the run never hands over an empty reply; it would store nothing
  // The time column is the clock's time of day at each append. One second past midnight stores 1 /
  // 86400.
  clock.time = LocalTime{2010, 11, 9, 0, 0, 1};
  store.appendReading("2");
  store.endRecording();
  // After endRecording the session is closed, so this reply is dropped.
  store.appendReading("3");  // no session: nothing written

  testing::SlotContents contents = testing::readSlot(slot(1));
  ASSERT_EQ(contents.readings.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(contents.readings[i].value, cases[i].stored) << cases[i].reply;
    EXPECT_EQ(contents.readings[i].time, kStampTime);
  }
  EXPECT_NEAR(kStampTime, 0.5857291666, 1e-10);
  EXPECT_EQ(contents.readings.back().time, 1 / 86400.0);
  EXPECT_EQ(timeText(contents.readings.back().time), "00:00:01");
}

TEST_F(Preparation, ANegativeZeroKeepsItsSignFromReplyToScreenAndFile) {
  settings.slotNumber = 1;
  store.prepareRecording();
  // "-1e-40" rounds to zero at 30 decimals but keeps its minus sign, while "+0.000000E+00" stays
  // positive.
  for (const char* reply : {"-0.000000E+00", "-1e-40", "+0.000000E+00"}) store.appendReading(reply);
  store.endRecording();
  testing::SlotContents contents = testing::readSlot(slot(1));
  ASSERT_EQ(contents.readings.size(), 3u);
  EXPECT_TRUE(std::signbit(contents.readings[0].value));
  EXPECT_TRUE(std::signbit(contents.readings[1].value));  // rounded to zero, still negative
  EXPECT_FALSE(std::signbit(contents.readings[2].value));

  RecordingPrompter viewer;
  // The viewer reads the same slot through its own prompter and folder source. Entry 0 is slot 1.
  ViewRecordModel view(fixedFolder(temp.path()), viewer);
  view.open();
  view.selectEntry(0);
  ASSERT_EQ(view.rows().size(), 3u);
  EXPECT_EQ(view.rows()[0].reading, "-0.00000000000000000000");
  EXPECT_EQ(view.rows()[2].reading, "0.000000000000000000000");
  // Both negative zeros tie with the positive zero, and the statistics report the first of the
  // equal readings, which is negative.
  EXPECT_EQ(view.statistics().maximum, "-0");  // the first of equal readings
  EXPECT_EQ(view.statistics().minimum, "-0");
  // Searching the range 0 to 0 keeps all three rows, negative zeros included.
  view.search("0", "0");
  ASSERT_EQ(view.rows().size(), 3u);
  EXPECT_EQ(view.rows()[1].reading, "-0.0000000000000000000");
  view.exportCsv(temp.path() / "zero");
  std::string csv = testing::fileBytes(temp.path() / "zero.csv");
  // The exported reading has 30 decimals, keeps the minus sign and ends its line with CR LF.
  EXPECT_NE(csv.find(",-0.000000000000000000000000000000\r\n\"14"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",0.000000000000000000000000000000\r\n"), std::string::npos) << csv;
}

TEST_F(Preparation, AFailedAppendIsReportedOnceAndEndsSaving) {
  settings.slotNumber = 1;
  store.prepareRecording();
  store.appendReading("1");
  // Dropping the table from outside makes the next insert fail with SQLite's "no such table"
  // message.
  testing::execSql(slot(1), "DROP TABLE read");  // another program breaks the file mid-run
  store.appendReading("2");
  store.appendReading("3");
  // The first failure is reported once with an error icon and ends recording, so the third reading
  // is dropped silently.
  EXPECT_FALSE(store.recording());
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_NE(prompter.calls()[0].text.find("no such table: read"), std::string::npos)
      << prompter.calls()[0].text;
  EXPECT_EQ(prompter.calls()[0].icon, Prompter::Icon::Error);
}

// ---- reading finished slots from read-only media
// --------------------------------------------------

// What a reader without write access sees of slot 1: "<rows> <stamp count>" or the error.
std::string readWithoutWriting(const fs::path& folder) {
  // The row count comes from a SlotReader. The start stamp is then read through SlotFolder, so
  // both read paths must work on the file. The result is "N rows" only when the stamp reads as
  // Used; otherwise it is the reader's error, or the stamp error prefixed with "stamp: ".
  SlotReader reader;
  Status status = reader.open(testing::slotFile(folder, 1));
  std::int64_t rows = -1;
  if (status) status = reader.rowCount(rows);
  if (!status) return status.message();
  reader.close();
  SlotStamp stamp = SlotFolder(folder).slotStartStamp(1);
  if (stamp.state != SlotState::Used) return "stamp: " + stamp.error;
  return std::to_string(rows) + " rows";
}

TEST_F(Preparation, AFinishedRunLeavesAFileThatReadsWithoutWriteAccess) {
  settings.slotNumber = 1;
  store.prepareRecording();
  ASSERT_TRUE(store.recording());
  EXPECT_EQ(headerJournalMode(slot(1)), 2);  // each reading its own synced transaction
  for (const char* reply : {"1.5", "2.5", "3.5"}) store.appendReading(reply);
  store.endRecording();
  // endRecording switches the header back to the rollback journal and leaves no -wal or -shm file,
  // so a reader that cannot write still finds every row in the main file.
  EXPECT_EQ(headerJournalMode(slot(1)), 1);
  EXPECT_FALSE(fs::exists(slot(1).string() + "-wal"));
  EXPECT_FALSE(fs::exists(slot(1).string() + "-shm"));

  std::optional<std::string> seen =
      testing::withoutWriteAccess(temp.path(), [&] { return readWithoutWriting(temp.path()); });
  // When the process can neither drop root nor find the folder truly unwritable, no reading
  // without write access can be shown, so the test is skipped.
  if (!seen) GTEST_SKIP() << "no reader without write access could be arranged";
  EXPECT_EQ(*seen, "3 rows");
  // Reading without write access must not leave a shared-memory file behind.
  EXPECT_FALSE(fs::exists(slot(1).string() + "-shm"));
  EXPECT_EQ(testing::readSlot(slot(1)).readings.size(), 3u);
}

TEST(ReadOnlyMedia, ASlotLeftInWalModeStillReads) {
  // A file from a run that never ended its recording cleanly, or from an earlier version: its
  // header asks for a write-ahead log, and every row is in the file itself.
  TempFolder temp;
  // writeSlot commits in write-ahead mode and closes, so the header says 2 while every row is
  // already in the main file.
  testing::writeSlot(testing::slotFile(temp.path(), 1), {kStampDay}, testing::countingReadings(4));
  ASSERT_EQ(headerJournalMode(testing::slotFile(temp.path(), 1)), 2);
  ASSERT_FALSE(fs::exists(testing::slotFile(temp.path(), 1).string() + "-wal"));
  std::optional<std::string> seen =
      testing::withoutWriteAccess(temp.path(), [&] { return readWithoutWriting(temp.path()); });
  if (!seen) GTEST_SKIP() << "no reader without write access could be arranged";
  EXPECT_EQ(*seen, "4 rows");
}

TEST(ReadOnlyMedia, RowsOnlyInTheLogAreRecoveredWithWriteAccessAndNeverSilentlyDropped) {
  // A crash mid-run: committed rows still in the -wal file, no -shm.
  TempFolder temp;
  const fs::path file = testing::slotFile(temp.path(), 1);
  testing::writeSlot(file, {kStampDay}, {});
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; INSERT INTO read VALUES (1.5, 0);"
                         "INSERT INTO read VALUES (2.5, 0);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  TempFolder copy;
  const fs::path copied = testing::slotFile(copy.path(), 1);
  // The file and its log are copied while the connection is still open, so the copy's log still
  // holds the two committed rows.
  fs::copy_file(file, copied);
  fs::copy_file(file.string() + "-wal", copied.string() + "-wal");
  sqlite3_close(db);
  ASSERT_GT(fs::file_size(copied.string() + "-wal"), 0u);

  std::optional<std::string> seen =
      testing::withoutWriteAccess(copy.path(), [&] { return readWithoutWriting(copy.path()); });
  if (seen) {
    // Without write access the log may not be readable, but the reader must then report an error
    // rather than count the main file alone.
    EXPECT_NE(*seen, "0 rows");  // never the file without its log
  }
  // With write access the log is applied and both rows are counted.
  EXPECT_EQ(readWithoutWriting(copy.path()), "2 rows");
}

TEST(DayNumbers, RoundTripAndTexts) {
  const LocalTime cases[] = {{1899, 12, 30, 0, 0, 0},  {1900, 3, 1, 12, 0, 0},
                             {2010, 11, 8, 14, 3, 27}, {2024, 2, 29, 23, 59, 59},
                             {2099, 12, 31, 6, 7, 8},  {1899, 12, 29, 6, 0, 0}};
  // Each case must survive the trip to a day number and back, including a time before the zero
  // day.
  for (const LocalTime& t : cases) EXPECT_EQ(fromDayNumber(dayNumber(t)), t) << t.year;
  EXPECT_EQ(dayNumber(LocalTime{2010, 11, 8, 0, 0, 0}), 40490);
  // Six hours into the day before the zero day is -1.25: the whole day and the quarter day are
  // both counted negative.
  EXPECT_EQ(dayNumber(LocalTime{1899, 12, 29, 6, 0, 0}), -1.25);
  EXPECT_EQ(stampText(40490 + kStampTime), "10 / 11 / 08 -- 14 : 03 : 27");
  EXPECT_EQ(spacedTimeText(kStampTime), "14 : 03 : 27");
  // 0.99999999 of a day is within a millisecond of midnight, and the time of day rounds up to
  // 00:00:00.
  EXPECT_EQ(timeText(40490.99999999), "00:00:00");  // rounds to the next midnight
}

// ---- the store behind a real run ----------------------------------------------------------------

class ScriptedChannel : public acquire::InstrumentChannel {
 public:
  bool hasInstruments() const override { return true; }
  std::string identifiedModel() const override { return "0"; }
  void SendCommand(const std::string&) override {}
  // Replies are handed out in order, and once the list is used up each read returns an empty
  // reply.
  std::string ReadResponse() override { return replies.empty() ? "" : next(); }
  std::string next() {
    std::string r = replies.front();
    replies.erase(replies.begin());
    return r;
  }
  std::vector<std::string> replies;
};

class NoMeasurement : public acquire::MeasurementSetup {
 public:
  common::MeasurementFunction currentFunction() const override {
    return common::MeasurementFunction::Freq;
  }
  bool configure() override { return true; }
  std::string readingQuery() const override { return "fetch?\n"; }
  std::string label(common::MeasurementFunction, bool) const override { return "Measurement"; }
};

class SilentView : public acquire::RunView {
 public:
  void setDeviceListEnabled(bool) override {}
  void setMenuForRun(bool) override {}
  void setRunButtons(bool) override {}
  void eraseTrend() override {}
  void showLabel(const std::string&) override {}
  void showCurrent(const std::string&) override {}
  void showMaximum(const std::string&) override {}
  void showMinimum(const std::string&) override {}
  void showCount(const std::string&) override {}
  void showElapsed(const std::string&) override {}
  void showStdev(const std::string&) override {}
  void drawTrend(const acquire::TrendBuffer&) override {}
  void processPendingEvents() override {}
};

class HandTicker : public acquire::Ticker {
 public:
  // The ticker never fires on its own; the tests drive the run by calling AcquisitionTick
  // themselves and check running to see whether the run started or stopped it.
  void start(int) override { running = true; }
  void stop() override { running = false; }
  bool running = false;
};

class RunWithStore : public Preparation {
 protected:
  // The sink passes the run's readings to the fixture's store, and the run shares the fixture's
  // prompter so the store's questions and the run's messages land in one record.
  RunWithStore()
      : sink(store),
        run(channel, measurement, sink, view, ticker, wallClock, prompter, [] { return "none"; }) {}

  ScriptedChannel channel;
  NoMeasurement measurement;
  SilentView view;
  HandTicker ticker;
  acquire::SystemWallClock wallClock;
  RunRecordSink sink;
  acquire::RunController run;
};

TEST_F(RunWithStore, ARunStoresEveryNonEmptyReading) {
  settings.slotNumber = 6;
  channel.replies = {"+1.00000000000E+006", "", "+2.5E-003", "+3.0E+000"};
  run.RunStart(acquire::RunOptions{});
  ASSERT_TRUE(run.state().running);
  // Four ticks read four replies, and the empty second reply is neither stored nor counted.
  for (int i = 0; i < 4; ++i) run.AcquisitionTick();
  run.RunStop();
  EXPECT_FALSE(store.recording());
  testing::SlotContents contents = testing::readSlot(slot(6));
  ASSERT_EQ(contents.readings.size(), 3u);
  EXPECT_EQ(contents.readings[0].value, 1e6);
  EXPECT_EQ(contents.readings[1].value, 2.5e-3);
  EXPECT_EQ(contents.readings[2].value, 3.0);
  EXPECT_EQ(run.state().readingCount, 3);
}

TEST_F(RunWithStore, AllTenSlotsUsedStopsTheRunAtOnce) {
  for (int n = 1; n <= kSlotCount; ++n) usedSlot(n, 1);
  // Opening Setting Mode with all ten slots used warns once and sets noFreeSlot.
  host.showSettingMode();  // the user opens Setting Mode from the menu
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_EQ(prompter.calls()[0].text,
            "All Databases have been used.Please open the \"View Record\" dialog\nand delete the "
            "used Databases first.");
  EXPECT_EQ(prompter.calls()[0].icon, Prompter::Icon::Warning);
  EXPECT_TRUE(settings.noFreeSlot);

  settings.slotNumber = 2;
  prompter.queueAnswer(Prompter::kNo);
  // Answering No leaves the user in the dialog with no free slot, so the run does not start, the
  // ticker stays stopped and slot 2 keeps its contents.
  run.RunStart(acquire::RunOptions{});
  EXPECT_FALSE(run.state().running);
  EXPECT_FALSE(ticker.running);
  EXPECT_EQ(testing::readSlot(slot(2)).stamps, std::vector<double>{1000.25});
}

TEST_F(RunWithStore, AnUnpreparedFileStopsTheRunInsteadOfRunningUnsaved) {
  testing::writeBytes(slot(8), "garbage");
  settings.slotNumber = 8;
  prompter.queueAnswer(Prompter::kNo);
  // The dialog accepts slot 8 because the unreadable file shows no stamp. The store then fails to
  // open it, and the run stops instead of running unsaved.
  host.script = [](SettingModeModel& m) { EXPECT_TRUE(m.confirm()); };
  run.RunStart(acquire::RunOptions{});
  EXPECT_FALSE(run.state().running);
  EXPECT_EQ(testing::fileBytes(slot(8)), "garbage");
}

// ---- Setting Mode -------------------------------------------------------------------------------

class SettingMode : public ::testing::Test {
 protected:
  SettingMode() : model(settings, fixedFolder(temp.path()), prompter) {
    settings.deviceCount = 1;
    // Slot 2 exists without a stamp and slot 3 has one, so only slot 3 counts as used.
    testing::writeSlot(testing::slotFile(temp.path(), 2), {}, {});
    testing::writeSlot(testing::slotFile(temp.path(), 3), {kStampDay + kStampTime}, {});
  }
  TempFolder temp;
  RecordSettings settings;
  RecordingPrompter prompter;
  SettingModeModel model;
};

TEST_F(SettingMode, ListsEverySlotAndAcceptsOnlyUnusedOnes) {
  model.open();
  ASSERT_EQ(model.entries().size(), 10u);
  EXPECT_EQ(model.entries()[0], "Database 1");
  EXPECT_EQ(model.entries()[1], "Database 2");  // a file without a stamp
  EXPECT_EQ(model.entries()[2], "Database 3 ( 10 / 11 / 08 -- 14 : 03 : 27 )");
  EXPECT_EQ(model.entries()[9], "Database 10");
  // The edit box opens on a placeholder, and the list stays disabled until save is checked.
  EXPECT_EQ(model.editText(), "Please select a Database.");
  EXPECT_TRUE(model.saveControlEnabled());
  EXPECT_FALSE(model.listEnabled());

  model.setSaveChecked(true);
  EXPECT_TRUE(model.listEnabled());
  // Confirming the placeholder prompts the user to select a slot.
  EXPECT_FALSE(model.confirm());  // placeholder
  model.chooseEntry(2);
  // Choosing an entry writes the slot number into the settings at once, even though confirming it
  // is refused.
  EXPECT_EQ(settings.slotNumber, 3);  // at once
  EXPECT_FALSE(model.confirm());
  model.chooseEntry(9);
  // Slot 10 has no file, so confirming it is accepted.
  EXPECT_TRUE(model.confirm());
  model.close();
  EXPECT_TRUE(settings.saveEnabled);
  EXPECT_EQ(settings.slotNumber, 10);
  EXPECT_FALSE(settings.noFreeSlot);
  ASSERT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(prompter.calls()[0].text, "Please select a Database.");
  EXPECT_EQ(prompter.calls()[1].text, "The Database has been used,please select another one.");
  EXPECT_EQ(prompter.calls()[1].icon, Prompter::Icon::Warning);
}

TEST_F(SettingMode, TypedTextMustNameASlot) {
  model.open();
  model.setSaveChecked(true);
  // Typed text selects the entry it names exactly; any other text clears the selection to -1, and
  // confirming then fails.
  model.typeText("Database 7");
  EXPECT_EQ(model.selectedIndex(), 6);
  model.typeText("seven");
  EXPECT_EQ(model.selectedIndex(), -1);
  EXPECT_FALSE(model.confirm());
  EXPECT_EQ(prompter.calls().back().text, "Please select a Database.");
}

TEST_F(SettingMode, LeavingWithAUsedSlotChosenKeepsIt) {
  settings.saveEnabled = true;
  settings.slotNumber = 1;
  model.open();
  model.chooseEntry(2);
  // Leaving on a used slot keeps it. noFreeSlot is set only when the dialog closes on the same
  // used slot it opened with.
  model.close();  // Escape
  EXPECT_EQ(settings.slotNumber, 3);
  EXPECT_TRUE(settings.saveEnabled);
  EXPECT_FALSE(settings.noFreeSlot);  // not the slot it opened with

  model.open();
  model.close();  // now it opened with the used slot 3 and kept it
  EXPECT_TRUE(settings.noFreeSlot);
}

TEST_F(SettingMode, SaveNeedsAnInstrumentAndTheFolder) {
  settings.deviceCount = 0;
  settings.saveEnabled = true;
  model.open();
  EXPECT_TRUE(model.saveChecked());
  // With no instrument the save control is disabled, but the saved choice is neither shown
  // unchecked nor cleared.
  EXPECT_FALSE(model.saveControlEnabled());
  model.close();
  EXPECT_TRUE(settings.saveEnabled);

  settings.deviceCount = 2;
  // A missing folder lists no entries, disables the save control and prompts once under the
  // "Database check" caption.
  SettingModeModel missing(settings, fixedFolder(temp.path() / "nowhere"), prompter);
  missing.open();
  EXPECT_TRUE(missing.entries().empty());
  EXPECT_FALSE(missing.saveControlEnabled());
  EXPECT_EQ(prompter.calls().back().caption, "Database check");
}

}  // namespace
}  // namespace records
