#pragma once
// What the record dialogs and the command-line tool show of the slots: list entries, statistic
// texts, the page ranges and grid rows of View Record, its search, and the CSV export.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/slot_files.h"
#include "records/slot_reader.h"
#include "records/status.h"

namespace records {

// ---- slot lists ---------------------------------------------------------------------------------

struct SlotEntry {
  int slot = 0;
  std::string text;
};

// Setting Mode: "Database %d", with " ( stamp )" when the slot has a start stamp.
std::string settingModeEntry(int slot, const SlotStamp& stamp);
// View Record: "Database %d" + 12 spaces + "( stamp )".
std::string viewRecordEntry(int slot, double stamp);
// Chart Record: "Database %d" + 4 spaces + "( stamp )".
std::string chartRecordEntry(int slot, double stamp);
// The slot an entry names: its 10th and 11th characters read as a number ("Database 10 ..."
// gives 10, "Database 3 ..." gives 3).
int slotOfEntry(std::string_view entry);

// The used slots (those with a start stamp) of a folder, in slot order. Files that cannot be read
// are not listed; when problems is given, it receives one message for each.
std::vector<SlotEntry> viewRecordEntries(const SlotFolder& folder,
                                         std::vector<std::string>* problems = nullptr);
std::vector<SlotEntry> chartRecordEntries(const SlotFolder& folder,
                                          std::vector<std::string>* problems = nullptr);

// ---- View Record
// ---------------------------------------------------------------------------------

struct StatisticTexts {
  std::string count = "0", maximum = "0", minimum = "0", average = "0";
};
// Count "%d"; the others as statisticText(). A slot without readings has no maximum, minimum or
// average: they show empty.
StatisticTexts statisticTexts(const Statistics& statistics);

inline constexpr int kPageRows = 10000;

// The range list for a slot of count readings: " 1 - 10000 ", " 10001 - 20000 ", ... and always
// a last entry up to count (" 20001 - 20000 " for exactly 20,000 readings).
std::vector<std::string> rangeEntries(std::int64_t count);

struct GridRow {
  std::string number, reading, time;
  bool operator==(const GridRow&) const = default;
};
// A browsing row: number i, "%.30f" cut to 23 characters, "%H:%M:%S".
GridRow browseRow(int i, const Reading& reading);
// A search row: number i, "%.30f" cut to 22 characters, "%H : %M : %S".
GridRow searchRow(int i, const Reading& reading);

// The rows of range entry rangeIndex, numbered from 1 within the page.
Status pageRows(SlotReader& reader, int rangeIndex, std::vector<GridRow>& out);

enum class SearchOutcome {
  EmptyLimit,  // a limit text is empty (message 729)
  BadRange,    // high below low (message 730; the grid keeps only its header)
  Found,       // all matches (possibly none)
  Capped,      // the first 10,000 matches; there may be more (message 731)
};
// Reads the limit texts with atof semantics; EmptyLimit or BadRange refuse, Found accepts.
SearchOutcome checkSearchLimits(std::string_view highText, std::string_view lowText, double& high,
                                double& low);
// The readings with low <= value <= high, the limits rounded as "%.30f" prints them.
Status searchRows(SlotReader& reader, double high, double low, std::vector<GridRow>& out,
                  SearchOutcome& outcome);

// ---- CSV export
// ------------------------------------------------------------------------------------

// The file the export writes for a name chosen in the Save As dialog: ".csv" is appended unless
// the name already ends in ".csv" in any case ("run1" -> "run1.csv", "run1.CSV" stays).
std::filesystem::path csvFileFor(const std::filesystem::path& chosen);
// "Time,Value, ,DateTime : " and the entry's text from its "(" on.
std::string csvHeader(std::string_view entryText);

enum class CsvOutcome {
  CannotCreate,  // "Save As Error."; nothing written
  RecordFile,    // output is a slot file or one of its logs, by any name; nothing written
  SlotMissing,   // header only, no message
  Unreadable,    // nothing written; the slot file could not be read (error says why)
  NoData,        // header only (message 727)
  Completed,     // "Output to CSV completed."
  WriteFailed,   // the file could not be written to the end (error says why)
};
// Writes the CSV file of the slot file slotFile to output: the header line, then one line per
// reading, "\"HH : MM : SS\"," and the value as "%.30f"; every line ends with CR LF. The file is
// written under a temporary name beside output and renamed over it when complete, so an earlier
// file of that name stays as it was when the export fails (Unreadable, WriteFailed). Output is
// never one of the record files of slotFile's folder, whatever name reaches it (RecordFile).
CsvOutcome exportCsv(const std::filesystem::path& slotFile, std::string_view entryText,
                     const std::filesystem::path& output, Status& error);

}  // namespace records
