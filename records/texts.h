#pragma once
// The user-visible texts of the record store and its dialogs. Texts with an id come from the
// language table (the caller's TextLookup); the others are fixed English.

#include <functional>
#include <string>

#include "common/vocabulary.h"

namespace records {

// Text of a language id, or the English default when the language file has none.
using common::englishText;
using common::TextLookup;

struct TextId {
  int id;
  const char* english;
  std::string operator()(const TextLookup& lookup) const {
    return lookup ? lookup(id, english) : std::string(english);
  }
};

namespace text {
// Setting Mode.
inline constexpr TextId kSelectDatabase{704, "Please select a Database."};
inline constexpr TextId kDatabaseUsed{902, "The Database has been used,please select another one."};
inline constexpr TextId kAllUsed{903,
                                 "All Databases have been used.Please open the \"View Record\" "
                                 "dialog\nand delete the used Databases first."};
// View Record.
inline constexpr TextId kNoData{727, "No data in file"};
inline constexpr TextId kConfirmDelete{728, "Are you sure want to delete this Database ?"};
inline constexpr TextId kInvalidValue{729, "Please input a valid value."};
inline constexpr TextId kInvalidRange{730, "Please re-enter a valid range."};
inline constexpr TextId kNarrowSearch{731, "Please narrow the searching range."};
// Chart Record.
inline constexpr TextId kChartSelect{754, "Please select a Database."};
inline constexpr TextId kChartNoDatabase{755, "Database does not found."};
inline constexpr TextId kInputError{766, "Input Data Error! Please re-enter."};
inline constexpr TextId kOutOfRange{767, "Out of range! Please re-enter."};

// Fixed English.
inline constexpr const char* kTitle = common::kProgramTitle;
inline constexpr const char* kFolderNotFound = "Database working folder not found.";
inline constexpr const char* kRunFolderCaption = "Database folder check";
inline constexpr const char* kSettingFolderCaption = "Database check";
inline constexpr const char* kViewFolderCaption = "RecordView Database folder check";
inline constexpr const char* kChartOpenFolderCaption = "Database check";
inline constexpr const char* kChartFolderCaption = "DrawRecord Database folder check";
inline constexpr const char* kSaveAsError = "Save As Error.";
inline constexpr const char* kErrorCaption = "Error";
inline constexpr const char* kChartErrorCaption = "ERROR";
inline constexpr const char* kCsvCompleted = "Output to CSV completed.";
// %d is the slot number.
inline constexpr const char* kOverwriteQuestion =
    "The Database %d has been used,choose Yes to overwrite it or\n choose No to select other "
    "Database to save data.";
}  // namespace text

}  // namespace records
