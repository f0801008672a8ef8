// A recording process killed with SIGKILL loses no reading whose append had returned, and leaves
// a file that opens cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/testing/recording_prompter.h"
#include "record_test_support.h"
#include "records/record_store.h"

namespace records {
namespace {

class NoSettingMode : public SettingModeHost {
 public:
  void showSettingMode() override {}
};

// The child: records readings 1, 2, 3, ... into slot 1 and reports each one on `report` once
// appendReading has returned. It never ends by itself.
[[noreturn]] void recordForever(const std::filesystem::path& folder, int report) {
  RecordSettings settings;
  settings.saveEnabled = true;
  settings.slotNumber = 1;
  common::testing::RecordingPrompter prompter;
  NoSettingMode settingMode;
  SystemLocalClock clock;
  RecordStore store(settings, fixedFolder(folder), prompter, settingMode, clock);
  store.prepareRecording();
  if (!store.recording()) ::_exit(3);
  for (std::int64_t i = 1;; ++i) {
    store.appendReading(std::to_string(i) + ".25");
    if (!store.recording()) ::_exit(4);
    if (::write(report, &i, sizeof i) != sizeof i) ::_exit(5);
  }
}

TEST(Crash, KilledWhileRecordingKeepsEveryReportedReading) {
  testing::TempFolder temp;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    recordForever(temp.path(), fds[1]);
  }
  ::close(fds[1]);

  // Let it record a while, then kill it in the middle of whatever it is doing.
  std::int64_t reported = 0, value = 0;
  while (reported < 150 && ::read(fds[0], &value, sizeof value) == sizeof value) reported = value;
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended on its own";
  while (::read(fds[0], &value, sizeof value) == sizeof value) reported = value;
  ::close(fds[0]);
  ASSERT_GE(reported, 150);

  const std::filesystem::path file = testing::slotFile(temp.path(), 1);
  SlotReader reader;
  ASSERT_TRUE(reader.open(file).ok());
  std::int64_t rows = 0;
  ASSERT_TRUE(reader.rowCount(rows).ok());
  reader.close();
  // Every reported reading is there; at most one more was stored before its report was sent.
  EXPECT_GE(rows, reported);
  EXPECT_LE(rows, reported + 1);
  testing::SlotContents contents = testing::readSlot(file);
  ASSERT_EQ(contents.stamps.size(), 1u);
  for (std::size_t i = 0; i < contents.readings.size(); ++i) {
    ASSERT_EQ(contents.readings[i].value, static_cast<double>(i + 1) + 0.25) << i;
  }

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);
}

}  // namespace
}  // namespace records
