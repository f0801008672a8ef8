// LanguageTable look-ups, menu keys, combo lists, the locale choice and the missing-file warning.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/profile_file.h"
#include "common/testing/fifo_guard.h"
#include "common/testing/recording_prompter.h"
#include "language/language_ids.h"
#include "language/language_table.h"
#include "language_test_support.h"

namespace {

using common::Prompter;
using common::testing::RecordingPrompter;
using language::LanguageTable;
using language_test::ScopedEnv;
using language_test::TempDir;
using language_test::writeFile;

// The fixture's English section changes only 581. The Traditional section covers 003 with its
// leading zeros, the shared 514, menu keys 651 and 654, and separator key 653, which no look-up
// asks for. 651 has spaces around '=' and the value, and the test expects them trimmed.
const char kLanguageFile[] =
    "[English(U.S)]\n"
    "581=Frequency\n"
    "[Chinese(Traditional)]\n"
    "003=確定\n"
    "581=頻率\n"
    "514=斜率\n"
    "654=重新整理\n"
    "653=never used: a separator has no text\n"
    "651 = 設定 \n"
    "[Chinese(Simplify)]\n"
    "581=频率\n";

TEST(LanguageText, ReadsTheCurrentLanguageAndFallsBackToEnglish) {
  TempDir dir;
  writeFile(dir / "Tevra6284.ini", kLanguageFile);
  LanguageTable table(dir / "Tevra6284.ini");
  EXPECT_EQ(table.currentLanguage(), "English(U.S)");
  EXPECT_EQ(table.LanguageText("581", "Freq"), "Frequency");
  // 003 is absent from the English section, so the built-in text is returned even though the file
  // exists.
  EXPECT_EQ(table.LanguageText("003", "OK"), "OK");

  table.SetCurrentLanguage("Chinese(Traditional)");
  EXPECT_EQ(table.currentLanguage(), "Chinese(Traditional)");
  struct Case {
    const char* id;
    const char* english;
    const char* expected;
  };
  // Each case passes its own English default; a value in the file replaces any default, and an
  // absent key gives back exactly the default passed.
  for (const Case& c : std::vector<Case>{
           {"581", "Freq", "頻率"},
           {"003", "OK", "確定"},
           {"3", "OK", "OK"},  // the key keeps its zeros
           {"514", "Slope", "斜率"},
           {"514", "Slop", "斜率"},    // one value serves both texts
           {"582", "Ratio", "Ratio"},  // absent key: English
           {"651", "Setting", "設定"},
       }) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(table.LanguageText(c.id, c.english), c.expected);
  }

  // A language with no section in the file falls back to each look-up's default, the same as a
  // missing key.
  table.SetCurrentLanguage("Klingon");
  EXPECT_EQ(table.LanguageText("581", "Freq"), "Freq");  // absent section: English
}

TEST(LanguageText, FollowsTheFileAsItChanges) {
  TempDir dir;
  // The table is built before any file exists; it does not remember the absence, so the file
  // written afterwards is used on the next look-up.
  LanguageTable table(dir / "Tevra6284.ini");
  table.SetCurrentLanguage("Chinese(Simplify)");
  EXPECT_EQ(table.LanguageText("581", "Freq"), "Freq");  // no file: English
  writeFile(dir / "Tevra6284.ini", kLanguageFile);
  EXPECT_EQ(table.LanguageText("581", "Freq"), "频率");
  // The rewrite replaces the whole file, and the look-up returns the new value rather than the
  // earlier one.
  writeFile(dir / "Tevra6284.ini", "[Chinese(Simplify)]\n581=频率计\n");
  EXPECT_EQ(table.LanguageText("581", "Freq"), "频率计");
}

TEST(LanguageText, ReadsTheFileOnceForAllOfStartUpsLookUps) {
  TempDir dir;
  const std::filesystem::path path = dir / "Tevra6284.ini";
  writeFile(path, kLanguageFile);
  // The file is given an age before reading and a different age after the rewrite, so the two
  // versions do not carry the same timestamp.
  language_test::setAge(path, 3600);
  LanguageTable table(path);
  // The read counter is process-wide, so only the difference from this starting value is checked.
  const std::uint64_t start = common::ProfileCache::process().fileReads();
  // Three languages times every id go through one cache, and together they cause exactly one read
  // of the file.
  for (std::string_view language :
       {language::kChineseTraditional, language::kChineseSimplified, language::kEnglish}) {
    table.SetCurrentLanguage(language);
    for (const language::TextId& text : language::allTextIds())
      table.LanguageText(text.id, text.english);
  }
  EXPECT_EQ(common::ProfileCache::process().fileReads() - start, 1u);

  // Edited while the program runs: the next look-up reads it again.
  writeFile(path, "[English(U.S)]\n581=Frequency counter\n");
  language_test::setAge(path, 1800);
  EXPECT_EQ(table.LanguageText("581", "Freq"), "Frequency counter");
  // 003 is not in the new file; it falls back to English without a further read, so the count
  // stays at 2.
  EXPECT_EQ(table.LanguageText("003", "OK"), "OK");
  EXPECT_EQ(common::ProfileCache::process().fileReads() - start, 2u);
}

TEST(MenuKeys, AreBuiltFromPositionsAndSkipSeparators) {
  // Menu 0 gives "6" + "5" + "1" = "651"; position 2 gives "6" + "5" + "4" = "654"; menu 4 gives
  // "6" + "9" + "1" = "691".
  EXPECT_EQ(language::menuTitleKey(0), "651");
  EXPECT_EQ(language::menuEntryKey(0, 2), "654");
  EXPECT_EQ(language::menuTitleKey(4), "691");

  // Titles and entries are flattened into one list, with command id 0 marking a title.
  std::vector<std::tuple<std::string, std::string, int>> menu;
  for (const language::MenuText& m : language::mainMenuTexts()) {
    menu.emplace_back(m.titleKey, std::string(m.titleEnglish), 0);
    for (const language::MenuEntryText& e : m.entries) {
      menu.emplace_back(e.key, std::string(e.english), e.commandId);
    }
  }
  // 653 is absent because position 1 of menu 0 is a separator, so the Refresh entry gets key 654.
  const std::vector<std::tuple<std::string, std::string, int>> expected = {
      {"651", "Setting", 0},
      {"652", "Setting Mode", 32793},
      {"654", "Refresh", 32794},
      {"655", "TCPIP Addresses", 32803},
      {"661", "Record", 0},
      {"662", "View Record", 32795},
      {"663", "Chart Record", 32796},
      {"671", "Operation", 0},
      {"672", "Run Start", 32798},
      {"673", "Run Stop", 32799},
      {"681", "Tool", 0},
      {"682", "Command Control", 32800},
      {"691", "Help", 0},
      {"692", "About", 32801},
  };
  EXPECT_EQ(menu, expected);

  // The entry after the separator is at position 2.
  EXPECT_EQ(language::mainMenuTexts()[0].entries[1].position, 2);
}

TEST(MenuKeys, LookUpThroughTheTable) {
  TempDir dir;
  writeFile(dir / "Tevra6284.ini", kLanguageFile);
  LanguageTable table(dir / "Tevra6284.ini");
  table.SetCurrentLanguage("Chinese(Traditional)");
  const language::MenuText first = language::mainMenuTexts()[0];
  EXPECT_EQ(table.LanguageText(first.entries[1].key, first.entries[1].english), "重新整理");
  // Entry 0's key 652 has no value in the Traditional section, so its English text comes back.
  EXPECT_EQ(table.LanguageText(first.entries[0].key, first.entries[0].english), "Setting Mode");
}

TEST(TextIds, AreCompleteAndConsistent) {
  // Keying by id merges repeated ids, and the set collects every distinct English text given to an
  // id.
  std::map<std::string, std::set<std::string>> defaults;
  for (const language::TextId& t : language::allTextIds()) {
    defaults[std::string(t.id)].insert(std::string(t.english));
  }
  EXPECT_EQ(defaults.size(), 147u);  // 14 menu keys + 134 other ids, 652 in both
  EXPECT_EQ(defaults["514"], (std::set<std::string>{"Slope", "Slop"}));
  EXPECT_EQ(defaults["727"],
            (std::set<std::string>{"No data in file", "Can not found record in Database."}));
  EXPECT_EQ(defaults["728"],
            (std::set<std::string>{"Are you sure you want to delete this record?",
                                   "Are you sure want to delete this Database ?"}));
  EXPECT_EQ(defaults["652"], (std::set<std::string>{"Setting Mode"}));
  EXPECT_EQ(defaults["752"], (std::set<std::string>{""}));
  EXPECT_EQ(defaults["903"],
            (std::set<std::string>{"All Databases have been used.Please open the \"View Record\" "
                                   "dialog\nand delete the used Databases first."}));
  // Ids are text, so "3" and "003" are different keys, and only "003" exists.
  EXPECT_EQ(defaults.count("3"), 0u);
  EXPECT_EQ(defaults.count("003"), 1u);
  EXPECT_EQ(defaults.count("653"), 0u);
  // Only 514, 727 and 728 may have two English texts; every other id must have exactly one.
  for (const auto& [id, texts] : defaults) {
    if (id != "514" && id != "727" && id != "728") {
      EXPECT_EQ(texts.size(), 1u) << id;
    }
  }
}

TEST(ComboLists, GiveEachComboItsEntriesInOrder) {
  using language::TextId;
  using Entries = std::vector<TextId>;
  // The span is copied into a vector so it can be compared with TextId's defaulted operator==.
  auto entries = [](int combo) {
    std::span<const TextId> span = language::comboEntries(combo);
    return Entries(span.begin(), span.end());
  };
  const Entries pos_neg{{"533", "Pos"}, {"534", "Neg"}};
  // These eight combos all share the same two-entry list.
  for (int combo : {1080, 1088, 1019, 1037, 1045, 1115, 1124, 1280}) {
    EXPECT_EQ(entries(combo), pos_neg) << combo;
  }
  EXPECT_EQ(entries(1039),
            (Entries{{"598", "Auto"}, {"533", "Pos"}, {"534", "Neg"}, {"602", "Time"}}));
  EXPECT_EQ(entries(1033), (Entries{{"602", "Time"}, {"600", "Ext"}, {"598", "Auto"}}));
  EXPECT_EQ(entries(1276), entries(1033));
  EXPECT_EQ(entries(1047), (Entries{{"602", "Time"}, {"598", "Auto"}, {"600", "Ext"}}));
  EXPECT_EQ(entries(language::kTotalizeStopList),
            (Entries{{"533", "Pos"}, {"534", "Neg"}, {"602", "Time"}}));
  EXPECT_EQ(entries(1011), (Entries{{"511", "CH1"}, {"512", "CH2"}, {"520", "CH3"}}));
  EXPECT_EQ(entries(1023), (Entries{{"511", "CH1"}, {"512", "CH2"}}));
  EXPECT_EQ(entries(1021), (Entries{{"631", "1_to_2"}}));
  EXPECT_EQ(entries(1110), (Entries{{"807", "None"}, {"602", "Time"}, {"808", "Event"}}));
  EXPECT_EQ(entries(1106), (Entries{{"629", "Go on"}, {"605", "Stop"}}));
  EXPECT_EQ(entries(1073), (Entries{{"531", "Auto"}, {"532", "Absolute"}}));
  // A combo that is not translated yields an empty span, not an error.
  EXPECT_TRUE(entries(1100).empty());  // read speed: numbers, not translated

  // Every entry is an id of the table with the table's English text; no combo is listed twice.
  std::set<std::pair<std::string_view, std::string_view>> table;
  // textIds excludes the menu keys, so a combo entry that used a menu key would fail this check.
  for (const TextId& t : language::textIds()) table.emplace(t.id, t.english);
  std::set<int> seen;
  std::size_t combos = 0;
  for (const language::ComboList& list : language::translatedComboLists()) {
    for (int combo : list.comboIds) {
      // insert reports false for a repeat, which catches a combo listed in two lists.
      EXPECT_TRUE(seen.insert(combo).second) << combo;
      ++combos;
    }
    for (const TextId& entry : list.entries) {
      EXPECT_TRUE(table.count({entry.id, entry.english})) << entry.id << " " << entry.english;
    }
  }
  EXPECT_EQ(combos, 41u);
}

TEST(Locale, PicksTheLanguage) {
  struct Case {
    const char* locale;
    const char* language;
  };
  // Exact matching on the part before '.' or '@' is what sends "zh", "zh_MO" and "zh_TWX" to
  // English, and the empty name as well.
  for (const Case& c : std::vector<Case>{
           {"zh_TW.UTF-8", "Chinese(Traditional)"},
           {"zh_TW", "Chinese(Traditional)"},
           {"zh_TW.Big5", "Chinese(Traditional)"},
           {"zh_HK.UTF-8", "Chinese(Traditional)"},
           {"zh_CN.UTF-8", "Chinese(Simplify)"},
           {"zh_CN.GB18030@stroke", "Chinese(Simplify)"},
           {"zh_SG", "Chinese(Simplify)"},
           {"zh", "English(U.S)"},
           {"zh_MO.UTF-8", "English(U.S)"},
           {"zh_TWX", "English(U.S)"},
           {"ja_JP.UTF-8", "English(U.S)"},
           {"en_US.UTF-8", "English(U.S)"},
           {"C", "English(U.S)"},
           {"POSIX", "English(U.S)"},
           {"", "English(U.S)"},
       }) {
    EXPECT_EQ(language::languageForLocale(c.locale), c.language) << c.locale;
  }
}

TEST(Locale, VariablesArePickedLikeSetlocale) {
  struct Case {
    std::optional<std::string> lcAll, lcMessages, lang;
    const char* expected;
  };
  // std::nullopt unsets a variable and "" sets it empty. In the second case, an empty LC_ALL is
  // passed over for LC_MESSAGES; in the fourth, both empty values are skipped and the result is
  // "C".
  for (const Case& c : std::vector<Case>{
           {"zh_TW.UTF-8", "zh_CN.UTF-8", "en_US.UTF-8", "zh_TW.UTF-8"},
           {"", "zh_CN.UTF-8", "zh_TW.UTF-8", "zh_CN.UTF-8"},
           {std::nullopt, std::nullopt, "zh_HK.UTF-8", "zh_HK.UTF-8"},
           {std::nullopt, "", "", "C"},
           {std::nullopt, std::nullopt, std::nullopt, "C"},
       }) {
    // The scoped variables restore the environment at the end of each iteration, so cases do not
    // leak into each other.
    ScopedEnv all("LC_ALL", c.lcAll);
    ScopedEnv messages("LC_MESSAGES", c.lcMessages);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_EQ(language::messagesLocale(), c.expected);
  }
}

TEST(StartupLanguage, WarnsOncePerCheckWhenTheFileIsMissing) {
  TempDir dir;
  ScopedEnv all("LC_ALL", std::string("zh_TW.UTF-8"));
  LanguageTable table(dir / "Tevra6284.ini");
  RecordingPrompter prompter;

  language::chooseStartupLanguage(table, prompter);
  ASSERT_EQ(prompter.calls().size(), 1u);
  const RecordingPrompter::Call& call = prompter.calls()[0];
  EXPECT_EQ(call.text,
            "Can't find the important file: Tevra6284.ini , Please reinstall\n the application. "
            "Otherwise, the application can't support other \nlanguages except English.");
  EXPECT_EQ(call.caption, "Warming");
  EXPECT_EQ(call.icon, Prompter::Icon::Warning);
  EXPECT_EQ(call.buttons, Prompter::Buttons::Ok);
  // Start-up goes on: the language is chosen and texts come out in English.
  EXPECT_EQ(table.currentLanguage(), "Chinese(Traditional)");
  EXPECT_EQ(table.LanguageText("581", "Freq"), "Freq");

  // The warning keeps no memory of earlier warnings: calling it directly again warns a second
  // time.
  EXPECT_TRUE(language::warnIfLanguageFileMissing(table.filePath(), prompter));
  EXPECT_EQ(prompter.calls().size(), 2u);

  // Once the file exists, start-up shows no warning, and the language taken from LC_ALL now finds
  // Traditional texts.
  writeFile(dir / "Tevra6284.ini", kLanguageFile);
  language::chooseStartupLanguage(table, prompter);
  EXPECT_EQ(prompter.calls().size(), 2u);
  EXPECT_EQ(table.LanguageText("581", "Freq"), "頻率");
}

TEST(StartupLanguage, WhatCannotBeALanguageFileIsTakenAsMissing) {
  TempDir dir;
  ScopedEnv all("LC_ALL", std::string("zh_TW.UTF-8"));
  const std::filesystem::path fifo = dir / "fifo" / "Tevra6284.ini";
  std::filesystem::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path folder = dir / "folder" / "Tevra6284.ini";
  std::filesystem::create_directories(folder);
  const std::filesystem::path large = dir / "large" / "Tevra6284.ini";
  // The file is written first and then enlarged past common::kMaxProfileFileSize, so it is a real
  // file refused only for its size.
  writeFile(large, kLanguageFile);  // a real file, but far too long
  std::filesystem::resize_file(large, common::kMaxProfileFileSize + 1);

  for (const std::filesystem::path& path : {fifo, folder, large}) {
    SCOPED_TRACE(path.parent_path().filename().string());
    LanguageTable table(path);
    RecordingPrompter prompter;
    // Opening a FIFO for reading blocks until a writer appears; this checks that start-up and the
    // look-ups finish without ever opening it.
    EXPECT_TRUE(common::testing::returnsWithoutWaitingOn(fifo, [&] {
      language::chooseStartupLanguage(table, prompter);
      EXPECT_EQ(table.LanguageText("581", "Freq"), "Freq");
      EXPECT_EQ(table.LanguageText("003", "OK"), "OK");
    }));
    ASSERT_EQ(prompter.calls().size(), 1u);
    EXPECT_EQ(prompter.calls()[0].text, language::kMissingFileText);
    EXPECT_EQ(prompter.calls()[0].caption, "Warming");
    // Even when the file is refused, the locale's language is still chosen.
    EXPECT_EQ(table.currentLanguage(), "Chinese(Traditional)");
  }
}

TEST(StartupLanguage, OtherFailuresToReachTheFileShowNothing) {
  TempDir dir;
  writeFile(dir / "plain-file", "x");
  RecordingPrompter prompter;
  // A path through a regular file fails with "not a directory", not "no such file".
  EXPECT_FALSE(language::warnIfLanguageFileMissing(dir / "plain-file" / "Tevra6284.ini", prompter));
  EXPECT_TRUE(prompter.calls().empty());
}

TEST(StartupLanguage, EnglishForOtherLocalesEvenWithOnlyChineseSections) {
  TempDir dir;
  writeFile(dir / "Tevra6284.ini", "[Chinese(Simplify)]\n581=频率\n");
  ScopedEnv all("LC_ALL", std::string("de_DE.UTF-8"));
  LanguageTable table(dir / "Tevra6284.ini");
  // The language set here is replaced by the one from the locale. de_DE gives English, and with no
  // English section the built-in texts come back.
  table.SetCurrentLanguage("Chinese(Simplify)");
  RecordingPrompter prompter;
  language::chooseStartupLanguage(table, prompter);
  // The file exists and is regular, so nothing is shown.
  EXPECT_TRUE(prompter.calls().empty());
  EXPECT_EQ(table.currentLanguage(), "English(U.S)");
  EXPECT_EQ(table.LanguageText("581", "Freq"), "Freq");
}

}  // namespace
