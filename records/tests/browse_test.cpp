// View Record: number texts, list entries, statistics, ranges and pages, search, delete and the
// CSV export, on real slot files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "common/testing/recording_prompter.h"
#include "record_test_support.h"
#include "records/browse.h"
#include "records/number_text.h"
#include "records/view_record.h"

namespace records {
namespace {

namespace fs = std::filesystem;
using common::Prompter;
using common::testing::RecordingPrompter;
using testing::TempFolder;

// Whole days plus the time of day as a fraction of 86400 seconds: 14*3600 + 3*60 + 27 = 50607
// seconds, about 0.5857 of a day. The entry, header and CSV expectations below all show that time
// as "14 : 03 : 27".
constexpr double kStamp = 40490 + (14 * 3600 + 3 * 60 + 27) / 86400.0;  // 10/11/08 14:03:27
// Stands for a reading without a value. The formatters and the CSV export are expected to print it
// as "nan".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Lets gtest print a failing GridRow as its three texts.
void PrintTo(const GridRow& row, std::ostream* out) {
  *out << "{" << row.number << " | " << row.reading << " | " << row.time << "}";
}

namespace {

// The reference that fixedText is held to: the C library's "%.*f" with the same number of
// decimals.
std::string printfFixed(double value, int decimals) {
  // Holds the widest case: the largest double has 309 integer digits, plus a sign, a point and 30
  // decimals, about 341 characters.
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

TEST(NumberText, FixedNotationHasPrintfsDigits) {
  std::mt19937_64 random(6284);
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                123.5,
                                -0.0000152587890625,
                                1e-31,
                                5e-31,
                                1e22,
                                1.7976931348623157e308,
                                4.9e-324,
                                0.1,
                                2.5,
                                -2.5,
                                9.91e37,
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  // Exact halves at the 30th, 22nd and 15th decimal: odd multiples of 2^-31, 2^-23 and 2^-16
  // end in a 5 one place further and must round to even as printf does.
  for (int k : {16, 23, 31}) {
    // ldexp(m, -k) is m * 2^-k. For k = 16 and m = 1 that is 0.0000152587890625, whose last digit
    // sits at the 16th decimal, so printing 15 decimals drops exactly a 5. Odd m keeps that last
    // 5.
    for (int m = 1; m < 40; m += 2) values.push_back(std::ldexp(m, -k));
  }
  // Magnitudes run from about 2^-110 (about 7.7e-34) to 2^70 (about 1.2e21). Some values therefore
  // print as all zeros at 30 decimals, while others carry digits past every cut. The fixed seed
  // makes the 20000 values the same in every run.
  std::uniform_int_distribution<int> exponent(-110, 70);
  std::uniform_real_distribution<double> mantissa(-1, 1);
  for (int i = 0; i < 20000; ++i) values.push_back(std::ldexp(mantissa(random), exponent(random)));
  for (double v : values) {
    for (int decimals : {15, 22, 30}) {
      // ASSERT stops at the first mismatch, so a broken formatter reports one value instead of
      // tens of thousands.
      ASSERT_EQ(fixedText(v, decimals), printfFixed(v, decimals)) << v << " %." << decimals << "f";
    }
  }
  // The comparison with printf is not used for NaN; its text is fixed here.
  EXPECT_EQ(fixedText(kNaN, 30), "nan");
}

// Trailing zeros are dropped, as 12.5 and 100 show.
TEST(NumberText, StatisticsAndStoredValues) {
  EXPECT_EQ(statisticText(12.5), "12.5");
  EXPECT_EQ(statisticText(100), "100");
  EXPECT_EQ(statisticText(0), "0");
  EXPECT_EQ(statisticText(-0.0000152587890625), "-0.0000152587890625");
  // The exact double nearest 0.1 is 0.1000000000000000055511151..., and cutting it at 22 decimals
  // gives these digits.
  EXPECT_EQ(statisticText(0.1), "0.1000000000000000055511");
  // Stored readings are rounded to 30 decimals: 4.9e-31 falls to 0, and 5.1e-31 rounds up to
  // 1e-30.
  EXPECT_EQ(roundedReading(4.9e-31), 0.0);
  EXPECT_EQ(roundedReading(5.1e-31), 1e-30);
  EXPECT_EQ(roundedReading(1234500), 1234500);
}

TEST(Statistics, TheAverageNeverOverflowsAndLiesBetweenTheExtremes) {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // In several cases a plain running sum overflows: kMax + kMax is already infinite, yet the
  // expected average of {kMax, kMax, -kMax} is kMax / 3. In {1e308 x3, -1e308, 0.5} the 0.5 is
  // lost below the precision, leaving 4e307.
  const struct {
    std::vector<double> values;
    double average;
  } cases[] = {
      {{1.7e308, 1.7e308}, 1.7e308},
      {{-1.7e308, -1.7e308}, -1.7e308},
      {{kMax, kMax, -kMax}, kMax / 3},
      {{kMax, kMax, kMax, kMax}, kMax},
      {{1e308, 1e308, 1e308, -1e308, 0.5}, 1e308 / 5 * 2},
      {{0.1, 0.1, 0.1}, 0.1},
      {{1.5, 2.5}, 2},
      {{kInf, 1}, kInf},
      {{kMax, kMax, kInf}, kInf},
      {{-0.0, -0.0}, -0.0},
  };
  // Each case gets a fresh folder, so slot 1 holds only that case's readings.
  for (const auto& c : cases) {
    TempFolder temp;
    std::vector<Reading> readings;
    // Each reading is the value paired with time 0.
    for (double v : c.values) readings.push_back(Reading{v, 0});
    testing::writeSlot(testing::slotFile(temp.path(), 1), {kStamp}, readings);
    SlotReader reader;
    ASSERT_TRUE(reader.open(testing::slotFile(temp.path(), 1)).ok());
    Statistics statistics;
    ASSERT_TRUE(reader.statistics(statistics).ok());
    // The first value names the failing case.
    ASSERT_TRUE(statistics.average) << c.values.front();
    EXPECT_EQ(*statistics.average, c.average) << c.values.front();
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign of the {-0.0, -0.0} case is checked
    // apart.
    EXPECT_EQ(std::signbit(*statistics.average), std::signbit(c.average)) << c.values.front();
    EXPECT_EQ(statisticTexts(statistics).average, statisticText(c.average));
  }
}

// The three lists pad the slot number differently, yet slotOfEntry must read the slot back from
// each.
TEST(Entries, FormatsAndTheSlotTheyName) {
  EXPECT_EQ(viewRecordEntry(3, kStamp), "Database 3            ( 10 / 11 / 08 -- 14 : 03 : 27 )");
  EXPECT_EQ(chartRecordEntry(10, kStamp), "Database 10    ( 10 / 11 / 08 -- 14 : 03 : 27 )");
  EXPECT_EQ(settingModeEntry(4, SlotStamp{SlotState::Used, kStamp, ""}),
            "Database 4 ( 10 / 11 / 08 -- 14 : 03 : 27 )");
  EXPECT_EQ(settingModeEntry(10, SlotStamp{}), "Database 10");
  // Slots 1 and 10 together check that "Database 10" is never read as slot 1.
  for (int slot : {1, 3, 9, 10}) {
    EXPECT_EQ(slotOfEntry(viewRecordEntry(slot, kStamp)), slot);
    EXPECT_EQ(slotOfEntry(chartRecordEntry(slot, kStamp)), slot);
    EXPECT_EQ(slotOfEntry(settingModeEntry(slot, SlotStamp{})), slot);
  }
}

// Each range holds 10000 readings, and there are count / 10000 + 1 entries whose last one ends at
// the count. An exact multiple therefore gets a trailing empty range.
TEST(Ranges, EntriesForCounts) {
  EXPECT_EQ(rangeEntries(25000),
            (std::vector<std::string>{" 1 - 10000 ", " 10001 - 20000 ", " 20001 - 25000 "}));
  EXPECT_EQ(rangeEntries(20000),
            (std::vector<std::string>{" 1 - 10000 ", " 10001 - 20000 ", " 20001 - 20000 "}));
  // Zero readings still yield one range, shown as 1 to 0.
  EXPECT_EQ(rangeEntries(0), std::vector<std::string>{" 1 - 0 "});
  EXPECT_EQ(rangeEntries(100000000).back(), " 100000001 - 100000000 ");
}

// temp is declared before model, so it exists when the initializer passes temp.path() to model.
class ViewRecord : public ::testing::Test {
 protected:
  ViewRecord() : model(fixedFolder(temp.path()), prompter) {}
  fs::path slot(int n) const { return testing::slotFile(temp.path(), n); }
  void write(int n, const std::vector<Reading>& readings) {
    testing::writeSlot(slot(n), {kStamp}, readings);
  }
  // Reads the back of the recorded calls, so it is only called after some message was recorded.
  const RecordingPrompter::Call& lastMessage() const { return prompter.calls().back(); }

  TempFolder temp;
  RecordingPrompter prompter;
  ViewRecordModel model;
};

// Slot 4 is never stamped and stays silent, while slot 6 is no database and draws the single
// message. Neither is listed.
TEST_F(ViewRecord, ListsUsedSlotsOnlyAndReportsUnreadableFiles) {
  write(2, {});
  write(10, {});
  testing::writeSlot(slot(4), {}, {});               // created, no stamp
  testing::writeBytes(slot(6), "no database here");  // not a database
  model.open();
  ASSERT_EQ(model.entries().size(), 2u);
  EXPECT_EQ(model.entries()[0].text, viewRecordEntry(2, kStamp));
  EXPECT_EQ(model.entries()[1].slot, 10);
  ASSERT_EQ(prompter.calls().size(), 1u);
  EXPECT_NE(lastMessage().text.find("DBfile_DB6.mdb"), std::string::npos);
  EXPECT_FALSE(model.slotActionsEnabled());
  ASSERT_EQ(model.rows().size(), 1u);
  // With nothing selected, the grid shows one placeholder row of 25 and 20 underscores.
  EXPECT_EQ(model.rows()[0], (GridRow{"", std::string(25, '_'), std::string(20, '_')}));
  EXPECT_EQ(model.statistics().count, "0");
  EXPECT_EQ(model.statistics().average, "0");
}

TEST_F(ViewRecord, MissingFolder) {
  ViewRecordModel missing(fixedFolder(temp.path() / "DB"), prompter);
  missing.open();
  EXPECT_TRUE(missing.entries().empty());
  EXPECT_EQ(lastMessage().text, "Database working folder not found.");
  EXPECT_EQ(lastMessage().caption, "RecordView Database folder check");
}

// From the expectations, countingReadings gives reading i (from 0) the value i + 0.5 at i seconds.
// So 25000 readings span 0.5 to 24999.5, with an average of 12500.
TEST_F(ViewRecord, PagesOfTenThousand) {
  write(10, testing::countingReadings(25000));
  write(3, testing::countingReadings(20000));
  model.open();
  // Entries are ordered by slot (3, then 10), so index 1 is slot 10.
  model.selectEntry(1);  // slot 10: its entry must not be read as slot 1
  EXPECT_EQ(model.statistics().count, "25000");
  EXPECT_EQ(model.statistics().maximum, "24999.5");
  EXPECT_EQ(model.statistics().minimum, "0.5");
  EXPECT_EQ(model.statistics().average, "12500");
  EXPECT_EQ(model.ranges(), rangeEntries(25000));
  ASSERT_EQ(model.rows().size(), 10000u);
  EXPECT_EQ(model.rows()[0], (GridRow{"1", "0.500000000000000000000", "00:00:00"}));

  model.chooseRange(2);
  ASSERT_EQ(model.rows().size(), 5000u);
  // Row numbers restart at 1 on each page. The 20001st reading sits at 20000 seconds, which is
  // 05:33:20.
  EXPECT_EQ(model.rows()[0], (GridRow{"1", "20000.50000000000000000", "05:33:20"}));
  EXPECT_EQ(model.rows()[4999].number, "5000");
  EXPECT_EQ(model.rows()[4999].reading, "24999.50000000000000000");

  // The third range of 20000 readings is empty.
  model.selectEntry(0);  // slot 3, exactly 20,000 readings
  model.chooseRange(2);
  EXPECT_EQ(model.ranges()[2], " 20001 - 20000 ");
  EXPECT_TRUE(model.rows().empty());
  model.chooseRange(1);
  EXPECT_EQ(model.rows().back().reading, "19999.50000000000000000");
}

TEST_F(ViewRecord, SlotWithoutReadings) {
  write(1, {});
  model.open();
  model.selectEntry(0);
  EXPECT_EQ(model.statistics().count, "0");
  EXPECT_EQ(model.statistics().maximum, "");
  EXPECT_EQ(model.statistics().average, "");
  EXPECT_EQ(model.ranges(), std::vector<std::string>{" 1 - 0 "});
  EXPECT_TRUE(model.rows().empty());
  EXPECT_TRUE(prompter.calls().empty());
}

// Deleting rowids 5 to 9 removes the values 4.5 to 8.5 and leaves 24995 rows. Paging must count
// positions, not rowids.
TEST_F(ViewRecord, RowsDeletedByAnotherProgramStillPageInOrder) {
  write(1, testing::countingReadings(25000));
  testing::execSql(slot(1), "DELETE FROM read WHERE rowid BETWEEN 5 AND 9");
  model.open();
  model.selectEntry(0);
  EXPECT_EQ(model.statistics().count, "24995");
  // The fifth shown row is rowid 10.
  EXPECT_EQ(model.rows()[4].reading, "9.500000000000000000000");
  model.chooseRange(1);
  // Page 2 starts at the 10001st remaining row, which is rowid 10006, value 10005.5.
  EXPECT_EQ(model.rows()[0].reading, "10005.50000000000000000");
  model.chooseRange(2);
  // The last page holds 24995 - 20000 rows.
  EXPECT_EQ(model.rows().size(), 4995u);
}

// Reading texts are cut to 23 characters in the grid and 22 in search results, and the time is
// spaced only in search results.
TEST_F(ViewRecord, ReadingTextsAreCutDifferentlyForBrowsingAndSearch) {
  const double t = 50607 / 86400.0;  // 14:03:27
  write(1, {{123.5, t}, {-0.0000152587890625, t}});
  model.open();
  model.selectEntry(0);
  EXPECT_EQ(model.rows()[0], (GridRow{"1", "123.5000000000000000000", "14:03:27"}));
  EXPECT_EQ(model.rows()[1].reading, "-0.00001525878906250000");
  // The first argument is the upper limit, the second the lower.
  model.search("1000", "-1");
  ASSERT_EQ(model.rows().size(), 2u);
  EXPECT_EQ(model.rows()[0], (GridRow{"1", "123.500000000000000000", "14 : 03 : 27"}));
  EXPECT_EQ(model.rows()[1].reading, "-0.0000152587890625000");
}

// The cases show that the limits are inclusive and exact: 4.999999 and 5.000001 miss "5" to "5".
// Matches are renumbered from 1.
TEST_F(ViewRecord, SearchLimits) {
  write(1, {{-2, 0}, {-0.5, 0}, {0, 0}, {5, 0}, {5.000001, 0}, {4.999999, 0}, {5, 0}, {7, 0}});
  model.open();
  // Searching with no slot selected does nothing and shows no message.
  model.search("5", "5");  // nothing selected: nothing happens
  EXPECT_TRUE(prompter.calls().empty());
  model.selectEntry(0);

  auto readings = [&] {
    std::vector<std::string> out;
    for (const GridRow& row : model.rows()) out.push_back(row.number + ":" + row.reading);
    return out;
  };
  // The cases show that text that cannot be parsed counts as 0, so "abc" to "-1" finds -0.5 and 0,
  // while "abc" to "1" is a reversed range. An empty field draws its own warning.
  const struct {
    const char* high;
    const char* low;
    std::vector<std::string> rows;
    const char* message;  // nullptr: none
  } cases[] = {
      {"5", "5", {"1:5.00000000000000000000", "2:5.00000000000000000000"}, nullptr},
      {"abc", "-1", {"1:-0.5000000000000000000", "2:0.00000000000000000000"}, nullptr},
      {"abc", "1", {}, "Please re-enter a valid range."},
      {"", "1", {}, "Please input a valid value."},
      {"7", "", {}, "Please input a valid value."},
      {"-3", "-1e9", {}, nullptr},
  };
  for (const auto& c : cases) {
    prompter.clear();
    model.search(c.high, c.low);
    if (c.message) {
      ASSERT_EQ(prompter.calls().size(), 1u) << c.high << " " << c.low;
      EXPECT_EQ(prompter.calls()[0].text, c.message);
      EXPECT_EQ(prompter.calls()[0].icon, Prompter::Icon::Warning);
      // The rows are cleared only on a reversed range.
      if (std::string(c.message) == "Please re-enter a valid range.") {
        EXPECT_TRUE(model.rows().empty());
      }
    } else {
      EXPECT_TRUE(prompter.calls().empty()) << c.high << " " << c.low;
      EXPECT_EQ(readings(), c.rows) << c.high << " " << c.low;
    }
  }
}

// Both 12000 and exactly 10000 matches stop at 10000 rows and draw the note, so reaching the limit
// is enough.
TEST_F(ViewRecord, SearchStopsAtTenThousandMatches) {
  write(1, testing::countingReadings(12000));
  write(2, testing::countingReadings(10000));
  model.open();
  for (int entry : {0, 1}) {
    model.selectEntry(entry);
    prompter.clear();
    model.search("1e9", "0");
    ASSERT_EQ(model.rows().size(), 10000u);
    EXPECT_EQ(model.rows().back().number, "10000");
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].text, "Please narrow the searching range.");
    EXPECT_EQ(prompter.calls()[0].icon, Prompter::Icon::None);
  }
  prompter.clear();
  // Entry 1 (slot 2) is still selected. Values 0.5 to 9998.5 make 9999 matches, below the limit,
  // so no note is shown.
  model.search("9999", "0");
  EXPECT_EQ(model.rows().size(), 9999u);
  EXPECT_TRUE(prompter.calls().empty());
}

// Entry 1 is slot 5. A "no" answer keeps the file.
TEST_F(ViewRecord, DeleteAsksAndKeepsWhatIsShown) {
  write(2, testing::countingReadings(3));
  write(5, testing::countingReadings(4));
  model.open();
  model.selectEntry(1);
  prompter.queueAnswer(Prompter::kNo);
  model.deleteSelected();
  EXPECT_TRUE(fs::exists(slot(5)));
  EXPECT_EQ(lastMessage().text, "Are you sure want to delete this Database ?");
  EXPECT_EQ(lastMessage().icon, Prompter::Icon::Question);
  EXPECT_EQ(lastMessage().buttons, Prompter::Buttons::YesNo);

  prompter.queueAnswer(Prompter::kYes);
  model.deleteSelected();
  EXPECT_FALSE(fs::exists(slot(5)));
  EXPECT_TRUE(fs::exists(slot(2)));
  ASSERT_EQ(model.entries().size(), 1u);
  // The list and the slot buttons update, but the statistics and rows still show the deleted
  // slot's readings.
  EXPECT_FALSE(model.slotActionsEnabled());
  EXPECT_EQ(model.statistics().count, "4");
  EXPECT_EQ(model.rows().size(), 4u);
}

// Expected CSV form: a header built from the entry, quoted spaced times, values with 30 decimals,
// and CRLF line ends. 50608 seconds prints as 14 : 03 : 28.
TEST_F(ViewRecord, CsvFileByteForByte) {
  write(4, {{1000000.125, 50607 / 86400.0}, {-0.0000152587890625, 50608 / 86400.0}});
  model.open();
  model.selectEntry(0);
  fs::path out = temp.path() / "out";
  fs::create_directory(out);
  model.exportCsv(out / "data.csv");  // already ends in ".csv": written as named
  EXPECT_EQ(testing::fileBytes(out / "data.csv"),
            "Time,Value, ,DateTime : ( 10 / 11 / 08 -- 14 : 03 : 27 )\r\n"
            "\"14 : 03 : 27\",1000000.125000000000000000000000000000\r\n"
            "\"14 : 03 : 28\",-0.000015258789062500000000000000\r\n");
  EXPECT_FALSE(fs::exists(out / "data.csv.csv"));
  EXPECT_EQ(lastMessage().text, "Output to CSV completed.");
  EXPECT_EQ(lastMessage().icon, Prompter::Icon::Information);

  // A cancelled dialog writes nothing and adds no message.
  model.exportCsv(std::nullopt);  // cancelled
  EXPECT_EQ(prompter.calls().size(), 1u);
}

TEST_F(ViewRecord, CsvOfAnEmptySlotAndAFileThatCannotBeMade) {
  write(1, {});
  model.open();
  model.selectEntry(0);
  // A name without ".csv" gets it appended.
  model.exportCsv(temp.path() / "empty");
  EXPECT_EQ(testing::fileBytes(temp.path() / "empty.csv"),
            "Time,Value, ,DateTime : ( 10 / 11 / 08 -- 14 : 03 : 27 )\r\n");
  EXPECT_EQ(lastMessage().text, "No data in file");
  EXPECT_EQ(lastMessage().icon, Prompter::Icon::Warning);

  // A failed save must leave the process's working folder as it was.
  fs::path before = fs::current_path();
  model.exportCsv(temp.path() / "no such folder" / "x");
  EXPECT_EQ(lastMessage().text, "Save As Error.");
  EXPECT_EQ(lastMessage().caption, "Error");
  EXPECT_EQ(lastMessage().icon, Prompter::Icon::None);
  EXPECT_EQ(fs::current_path(), before);
}

// Exercises the replace-on-success path of exportCsv. On failure the destination keeps its bytes
// and no temporary file remains; on success its permissions are kept.
TEST_F(ViewRecord, AFailedCsvExportLeavesTheExistingFileAsItWas) {
  write(1, testing::countingReadings(3000));
  // Damage the last page of the readings: the export fails part way through the rows.
  std::string bytes = testing::fileBytes(slot(1));
  // More than two 4096-byte blocks, so damaging the last one leaves the first block intact.
  ASSERT_GT(bytes.size(), 8192u);
  // Writes 0xff over the first 8 bytes of the final 4096.
  bytes.replace(bytes.size() - 4096, 8, std::string(8, '\xff'));
  testing::writeBytes(slot(1), bytes);
  const fs::path out = temp.path() / "out";
  fs::create_directory(out);
  testing::writeBytes(out / "old.csv", "the earlier export\r\n");

  Status error;
  EXPECT_EQ(exportCsv(slot(1), viewRecordEntry(1, kStamp), out / "old.csv", error),
            CsvOutcome::Unreadable);
  EXPECT_NE(error.message().find("malformed"), std::string::npos) << error.message();
  EXPECT_EQ(testing::fileBytes(out / "old.csv"), "the earlier export\r\n");
  // The same with a slot that is no database at all.
  testing::writeBytes(slot(2), std::string(8192, 'x'));
  EXPECT_EQ(exportCsv(slot(2), viewRecordEntry(2, kStamp), out / "old.csv", error),
            CsvOutcome::Unreadable);
  EXPECT_EQ(testing::fileBytes(out / "old.csv"), "the earlier export\r\n");
  // No half-written file is left beside it.
  std::vector<std::string> names;
  // The folder must hold old.csv and nothing else.
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"old.csv"});

  // A successful export replaces it, keeping its permissions.
  fs::permissions(out / "old.csv", fs::perms::owner_read | fs::perms::owner_write);
  write(3, {{2.5, 0}});
  EXPECT_EQ(exportCsv(slot(3), viewRecordEntry(3, kStamp), out / "old.csv", error),
            CsvOutcome::Completed);
  EXPECT_EQ(testing::fileBytes(out / "old.csv"),
            "Time,Value, ,DateTime : ( 10 / 11 / 08 -- 14 : 03 : 27 )\r\n"
            "\"00 : 00 : 00\",2.500000000000000000000000000000\r\n");
  EXPECT_EQ(fs::status(out / "old.csv").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ViewRecord, CsvExportIntoAPipeWritesIntoIt) {
  write(1, {{2.5, 0}});
  const fs::path fifo = temp.path() / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The reading end is open first, so the export neither blocks nor fills the pipe.
  int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  // Opening the FIFO for writing would wait for a reader if none were open.
  ASSERT_GE(in, 0);
  Status error;
  EXPECT_EQ(exportCsv(slot(1), viewRecordEntry(1, kStamp), fifo, error), CsvOutcome::Completed)
      << error.message();
  char buffer[512];
  ssize_t n = ::read(in, buffer, sizeof buffer);
  ::close(in);
  // A failed or empty read yields an empty string, so it shows as a text mismatch.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
            "Time,Value, ,DateTime : ( 10 / 11 / 08 -- 14 : 03 : 27 )\r\n"
            "\"00 : 00 : 00\",2.500000000000000000000000000000\r\n");
  // The export must write into the pipe, not replace it with a regular file.
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

TEST_F(ViewRecord, CsvExportRefusesRecordFilesHoweverNamed) {
  write(1, {{1, 0}});
  write(2, {{2, 0}});
  const std::string two = testing::fileBytes(slot(2));
  fs::create_directory(temp.path() / "elsewhere");
  // A symlink and a hard link with .csv names both lead to slot 2.
  fs::create_symlink(slot(2), temp.path() / "elsewhere" / "x.csv");
  fs::create_hard_link(slot(2), temp.path() / "elsewhere" / "hard.csv");
  model.open();
  model.selectEntry(0);
  for (const char* name : {"x.csv", "hard.csv"}) {
    model.exportCsv(temp.path() / "elsewhere" / name);
    EXPECT_EQ(lastMessage().caption, "Error") << name;
    // The message starts with "Save As Error." on its own line and names the record file behind
    // the link.
    EXPECT_EQ(lastMessage().text.rfind("Save As Error.\n", 0), 0u) << lastMessage().text;
    EXPECT_NE(lastMessage().text.find("DBfile_DB2.mdb"), std::string::npos) << lastMessage().text;
  }
  // Slot 2's bytes and the symlink itself stay unchanged.
  EXPECT_EQ(testing::fileBytes(slot(2)), two);
  EXPECT_TRUE(fs::is_symlink(temp.path() / "elsewhere" / "x.csv"));

  Status error;
  EXPECT_EQ(exportCsv(slot(1), viewRecordEntry(1, kStamp), slot(1), error), CsvOutcome::RecordFile);
  // A path through ".." to a sidecar name of a slot file that does not exist is still refused.
  EXPECT_EQ(exportCsv(slot(1), viewRecordEntry(1, kStamp),
                      temp.path() / "elsewhere" / ".." / "DBfile_DB7.mdb-shm", error),
            CsvOutcome::RecordFile);
  // Writing the export onto slot 1 itself was refused, so its single reading is still readable.
  EXPECT_EQ(testing::readSlot(slot(1)).readings.size(), 1u);
  EXPECT_FALSE(fs::exists(slot(7).string() + "-shm"));
}

TEST_F(ViewRecord, CsvStopsAtTheCountOfReadingsWithAValue) {
  // Rows without a value (a NaN reading) are counted out by count(read_value): the export writes
  // that many rows from the first.
  write(1, {{1, 0}, {kNaN, 0}, {3, 0}, {4, 0}});
  // The four readings, one of them NaN, give count(read_value) = 3. So 1, nan and 3 are written,
  // and 4 is not.
  Status error;
  ASSERT_EQ(exportCsv(slot(1), viewRecordEntry(1, kStamp), temp.path() / "f", error),
            CsvOutcome::Completed);
  std::string bytes = testing::fileBytes(temp.path() / "f");
  // Skips the header line, up to its first CRLF.
  EXPECT_EQ(bytes.substr(bytes.find("\r\n") + 2),
            "\"00 : 00 : 00\",1.000000000000000000000000000000\r\n"
            "\"00 : 00 : 00\",nan\r\n"
            "\"00 : 00 : 00\",3.000000000000000000000000000000\r\n");
}

TEST(CsvName, DotCsvIsAlwaysAppended) {
  EXPECT_EQ(csvFileFor("/home/u/data.csv"), fs::path("/home/u/data.csv"));
  // The ".csv" suffix is matched regardless of case.
  EXPECT_EQ(csvFileFor("/home/u/data.CsV"), fs::path("/home/u/data.CsV"));
  // Only the last extension counts, so ".csv.txt" still gets ".csv".
  EXPECT_EQ(csvFileFor("/home/u/data.csv.txt"), fs::path("/home/u/data.csv.txt.csv"));
  EXPECT_EQ(csvFileFor("/home/u/run1"), fs::path("/home/u/run1.csv"));
  EXPECT_EQ(csvHeader("Database 1            ( 10 / 11 / 08 -- 14 : 03 : 27 )"),
            "Time,Value, ,DateTime : ( 10 / 11 / 08 -- 14 : 03 : 27 )");
}

// Each failure's message is prefixed with the file name and SQLite's error.
TEST(SlotReaderFiles, NotADatabaseIsAClearErrorAndStaysUntouched) {
  TempFolder temp;
  const fs::path file = testing::slotFile(temp.path(), 1);
  const std::string bytes(8192, '\x01');
  testing::writeBytes(file, bytes);
  SlotReader reader;
  Status status = reader.open(file);
  EXPECT_EQ(status.message(), "DBfile_DB1.mdb: file is not a database");
  testing::execSql(testing::slotFile(temp.path(), 2), "CREATE TABLE other (x)");
  // A database without table read is refused by name.
  EXPECT_EQ(reader.open(testing::slotFile(temp.path(), 2)).message(),
            "DBfile_DB2.mdb: no such table: read");
  Status csv;
  EXPECT_EQ(exportCsv(file, "Database 1 ( x )", temp.path() / "o.csv", csv),
            CsvOutcome::Unreadable);
  EXPECT_EQ(testing::fileBytes(file), bytes);
  // Reading a bad file must not create -wal or -shm sidecars beside it.
  EXPECT_FALSE(fs::exists(file.string() + "-wal"));
  EXPECT_FALSE(fs::exists(file.string() + "-shm"));
}

}  // namespace
}  // namespace records
