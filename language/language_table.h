#pragma once
// Language look-up of the front panel: the text of an id in the section of the current language
// of Tevra6284.ini, or the built-in English text when the file, the section or the key is
// missing. The language comes from the locale at every start and may be changed for the rest of
// the run; the choice is never stored.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/prompter.h"

namespace language {

inline constexpr std::string_view kEnglish = "English(U.S)";
inline constexpr std::string_view kChineseSimplified = "Chinese(Simplify)";
inline constexpr std::string_view kChineseTraditional = "Chinese(Traditional)";

inline constexpr std::string_view kLanguageFileName = "Tevra6284.ini";

class LanguageTable {
 public:
  // Looks texts up in file; the current language starts as English.
  explicit LanguageTable(std::filesystem::path file);

  // The value of key id in the current language's section, else englishDefault. The file is
  // looked at every call and read again only when it changed (common::ProfileCache), so an
  // edited file shows at the next look-up. A file that is not a regular file or is larger than
  // common::kMaxProfileFileSize is never read: every text is English then.
  std::string LanguageText(std::string_view id, std::string_view englishDefault) const;

  void SetCurrentLanguage(std::string_view name);
  std::string currentLanguage() const;

  const std::filesystem::path& filePath() const { return file_; }

 private:
  const std::filesystem::path file_;
  mutable std::mutex mutex_;
  std::string language_;
};

// The program's one table (its current language is process-wide), bound on first use to
// findLanguageFile().
LanguageTable& processLanguageTable();

// --- where the file is --------------------------------------------------------------------

struct LanguageFileSearch {
  std::string overrideFile;   // $MODEL6284_LANGUAGE_FILE
  std::string xdgConfigHome;  // $XDG_CONFIG_HOME
  std::string home;           // $HOME
  // The installed folder beside the program, the configured install folder, the build tree's.
  std::vector<std::filesystem::path> dataDirs;
};

// The data folders to search, first match wins: `fromProgram` (the installed data folder as seen
// from the program's folder, e.g. "../share/model6284") resolved against the folder of
// `program`, then `installed` and `built`. An empty program path (unknown) skips the first;
// a folder already listed is not listed twice.
std::vector<std::filesystem::path> languageDataDirs(const std::filesystem::path& program,
                                                    const std::filesystem::path& fromProgram,
                                                    const std::filesystem::path& installed,
                                                    const std::filesystem::path& built);

// The running program's file (/proc/self/exe), or an empty path when it cannot be told.
std::filesystem::path runningProgramPath();

// The search as this process sees it: environment, then the data folders of languageDataDirs
// for the running program and this build's install and build folders.
LanguageFileSearch languageFileSearch();

// The file to read: the override when set (even when missing, so the user hears about it), else
// the first that exists of $XDG_CONFIG_HOME/model6284/Tevra6284.ini (XDG_CONFIG_HOME defaults
// to ~/.config) and Tevra6284.ini in each data folder; when none exists, the installed one.
std::filesystem::path findLanguageFile(const LanguageFileSearch& search);
std::filesystem::path findLanguageFile();

// The warning shown when the language file is missing.
inline constexpr std::string_view kMissingFileText =
    "Can't find the important file: Tevra6284.ini , Please reinstall\n the application. "
    "Otherwise, the application can't support other \nlanguages except English.";
inline constexpr std::string_view kMissingFileCaption = "Warming";

// Shows the warning (exclamation icon, OK) when file does not exist or is refused as a language
// file (not a regular file, or larger than common::kMaxProfileFileSize); any other failure to
// look at the file shows nothing. Returns true when it warned.
bool warnIfLanguageFileMissing(const std::filesystem::path& file, common::Prompter& prompter);

// --- which language -----------------------------------------------------------------------

// The language for a locale name such as "zh_TW.UTF-8": zh_TW and zh_HK give Chinese(Traditional),
// zh_CN and zh_SG give Chinese(Simplify), anything else English(U.S).
std::string_view languageForLocale(std::string_view locale);

// The locale that messages follow, picked as setlocale does: LC_ALL, else LC_MESSAGES, else
// LANG (empty variables skipped); "C" when none is set.
std::string messagesLocale();

// Start-up: warn once if the table's file is missing, then take the language from the locale.
void chooseStartupLanguage(LanguageTable& table, common::Prompter& prompter);

}  // namespace language
