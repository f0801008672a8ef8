/*
 * Looks up translated front-panel texts and decides which language file and which language a run
 * uses. LanguageTable keeps the file path, fixed at construction, and a mutex-guarded current
 * language; each look-up copies the language out, then asks the profile reader for that section
 * and key. findLanguageFile picks the file in this order: the override variable, the user's config
 * folder, then the data folders from languageDataDirs. processLanguageTable binds the single
 * process-wide table to that file on first use. chooseStartupLanguage first checks whether the
 * file can be used, then sets the language from the locale.
 */
#include "language/language_table.h"

#include <cstdlib>

#include "common/profile_file.h"

#ifndef MODEL6284_DATADIR_FROM_BINDIR
#error "MODEL6284_DATADIR_FROM_BINDIR must name the data folder relative to the programs' folder"
#endif
#ifndef MODEL6284_INSTALL_DATADIR
#error "MODEL6284_INSTALL_DATADIR must name the installed data folder"
#endif
#ifndef MODEL6284_BUILD_DATADIR
#error "MODEL6284_BUILD_DATADIR must name the build tree's data folder"
#endif

namespace language {

namespace {

// An unset variable and one set to an empty value both come back as "", so callers only need to
// test empty().
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

// Until SetCurrentLanguage is called, every look-up uses the English section.
LanguageTable::LanguageTable(std::filesystem::path file)
    : file_(std::move(file)), language_(kEnglish) {}

// The language is copied out under the lock, and the lock is released before the file is touched,
// so the mutex is never held while the file is read.
std::string LanguageTable::LanguageText(std::string_view id,
                                        std::string_view englishDefault) const {
  // The parsed file is kept and read again only when it changed, so start-up's hundreds of
  // look-ups read it once and an edited file still shows in the next window opened.
  return common::getPrivateProfileString(currentLanguage(), id, englishDefault, file_);
}

// The mutex makes this write and currentLanguage's read consistent across threads; currentLanguage
// returns a copy, never a reference into the guarded string.
void LanguageTable::SetCurrentLanguage(std::string_view name) {
  std::lock_guard lock(mutex_);
  language_ = name;
}

std::string LanguageTable::currentLanguage() const {
  std::lock_guard lock(mutex_);
  return language_;
}

// The function-local static is built once, on the first call, so the search uses the environment
// of that moment; later changes to the environment do not move the table to another file.
LanguageTable& processLanguageTable() {
  static LanguageTable table(findLanguageFile());
  return table;
}

std::vector<std::filesystem::path> languageDataDirs(const std::filesystem::path& program,
                                                    const std::filesystem::path& fromProgram,
                                                    const std::filesystem::path& installed,
                                                    const std::filesystem::path& built) {
  std::vector<std::filesystem::path> dirs;
  // Folders are compared after lexical normalisation. For example, program
  // /usr/local/bin/model6284-ap with "../share/model6284" becomes /usr/local/share/model6284; if
  // that equals the installed folder, it is listed only once.
  auto add = [&dirs](const std::filesystem::path& dir) {
    std::filesystem::path clean = dir.lexically_normal();
    for (const auto& known : dirs)
      if (known == clean) return;
    dirs.push_back(std::move(clean));
  };
  // An empty program path has an empty parent, so the folder would resolve against the working
  // directory; it is skipped instead.
  if (!program.empty()) add(program.parent_path() / fromProgram);
  add(installed);
  add(built);
  return dirs;
}

std::filesystem::path runningProgramPath() {
  std::error_code ec;
  // The error_code overload does not throw; without /proc, or when the link cannot be read, the
  // result is an empty path.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

LanguageFileSearch languageFileSearch() {
  return LanguageFileSearch{environment("MODEL6284_LANGUAGE_FILE"), environment("XDG_CONFIG_HOME"),
                            environment("HOME"),
                            languageDataDirs(runningProgramPath(), MODEL6284_DATADIR_FROM_BINDIR,
                                             MODEL6284_INSTALL_DATADIR, MODEL6284_BUILD_DATADIR)};
}

std::filesystem::path findLanguageFile(const LanguageFileSearch& search) {
  namespace fs = std::filesystem;
  // The override is returned without checking that it exists.
  if (!search.overrideFile.empty()) return search.overrideFile;

  std::vector<fs::path> candidates;
  // Relative XDG paths are invalid and ignored, as the XDG rules say.
  if (!search.xdgConfigHome.empty() && fs::path(search.xdgConfigHome).is_absolute()) {
    candidates.push_back(fs::path(search.xdgConfigHome) / "model6284" / kLanguageFileName);
  } else if (!search.home.empty()) {
    candidates.push_back(fs::path(search.home) / ".config" / "model6284" / kLanguageFileName);
  }
  // The user file, when there is one, is always the first candidate, ahead of every data folder.
  for (const fs::path& dir : search.dataDirs) candidates.push_back(dir / kLanguageFileName);

  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    // The error_code overload makes a candidate that cannot be examined count as absent rather
    // than throwing.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  // With nothing found, the first data folder's path is returned, so the missing-file warning
  // concerns the file a reinstall would restore.
  if (!search.dataDirs.empty()) return search.dataDirs.front() / kLanguageFileName;
  // This is reached only with no data folders: the user path, or the bare file name (relative to
  // the working directory) when neither XDG_CONFIG_HOME nor HOME is usable.
  return candidates.empty() ? fs::path(kLanguageFileName) : candidates.front();
}

std::filesystem::path findLanguageFile() {
  return findLanguageFile(languageFileSearch());
}

bool warnIfLanguageFileMissing(const std::filesystem::path& file, common::Prompter& prompter) {
  // What cannot be a language file (a folder, FIFO or device, or something far too large) is
  // never read, so the texts come out in English just as without a file: say so the same way.
  switch (common::profileFileStatus(file)) {
    case common::ProfileFileStatus::Missing:
    case common::ProfileFileStatus::NotRegular:
    case common::ProfileFileStatus::TooLarge:
      break;
    case common::ProfileFileStatus::Regular:
    // Inaccessible covers failures such as a path that runs through a regular file; the warning is
    // not shown for these.
    case common::ProfileFileStatus::Inaccessible:
      return false;
  }
  prompter.message(std::string(kMissingFileText), std::string(kMissingFileCaption),
                   common::Prompter::Icon::Warning, common::Prompter::Buttons::Ok);
  return true;
}

std::string_view languageForLocale(std::string_view locale) {
  // "language_TERRITORY" ends at the codeset or modifier: zh_TW.UTF-8, zh_CN.GB18030@pinyin.
  std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  // Matches are exact, so "zh", "zh_TWX" and "zh_MO" all fall through to English.
  if (name == "zh_TW" || name == "zh_HK") return kChineseTraditional;
  if (name == "zh_CN" || name == "zh_SG") return kChineseSimplified;
  return kEnglish;
}

std::string messagesLocale() {
  // The first non-empty variable wins; an empty one is skipped just as if it were unset.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = environment(variable);
    if (!value.empty()) return value;
  }
  return "C";
}

void chooseStartupLanguage(LanguageTable& table, common::Prompter& prompter) {
  // The warning's result is ignored: start-up continues, and the language below is set whether or
  // not the file exists.
  warnIfLanguageFileMissing(table.filePath(), prompter);
  table.SetCurrentLanguage(languageForLocale(messagesLocale()));
}

}  // namespace language
