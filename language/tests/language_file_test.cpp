// Where the language file is found, and the file the project ships.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/profile_codec.h"
#include "common/profile_file.h"
#include "language/language_ids.h"
#include "language/language_table.h"
#include "language_test_support.h"

namespace {

using language_test::ScopedEnv;
using language_test::TempDir;
using language_test::writeFile;
namespace fs = std::filesystem;

TEST(LanguageFileSearch, FollowsTheLookUpOrder) {
  TempDir dir;
  const fs::path xdg = dir / "xdg";
  const fs::path home = dir / "home";
  const fs::path installed = dir / "share";
  const fs::path built = dir / "build-share";
  const fs::path xdgFile = xdg / "model6284" / "Tevra6284.ini";
  const fs::path homeFile = home / ".config" / "model6284" / "Tevra6284.ini";

  language::LanguageFileSearch search{"", xdg.string(), home.string(), {installed, built}};
  // Nothing exists: the installed path, so the warning names what a reinstall restores.
  EXPECT_EQ(language::findLanguageFile(search), installed / "Tevra6284.ini");

  writeFile(built / "Tevra6284.ini", "[x]\n");
  EXPECT_EQ(language::findLanguageFile(search), built / "Tevra6284.ini");
  writeFile(installed / "Tevra6284.ini", "[x]\n");
  EXPECT_EQ(language::findLanguageFile(search), installed / "Tevra6284.ini");
  writeFile(homeFile, "[x]\n");
  EXPECT_EQ(language::findLanguageFile(search), installed / "Tevra6284.ini");  // XDG set: not HOME
  writeFile(xdgFile, "[x]\n");
  EXPECT_EQ(language::findLanguageFile(search), xdgFile);

  // Without XDG_CONFIG_HOME (or with a relative one) the user's folder is ~/.config.
  search.xdgConfigHome = "";
  EXPECT_EQ(language::findLanguageFile(search), homeFile);
  search.xdgConfigHome = "relative/path";
  EXPECT_EQ(language::findLanguageFile(search), homeFile);

  // The override wins, even when it names no file.
  search.overrideFile = (dir / "mine.ini").string();
  EXPECT_EQ(language::findLanguageFile(search), dir / "mine.ini");
}

TEST(LanguageFileSearch, ReadsTheEnvironment) {
  TempDir dir;
  ScopedEnv file("MODEL6284_LANGUAGE_FILE", (dir / "mine.ini").string());
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").string());
  ScopedEnv home("HOME", (dir / "home").string());
  language::LanguageFileSearch search = language::languageFileSearch();
  EXPECT_EQ(search.overrideFile, (dir / "mine.ini").string());
  EXPECT_EQ(search.xdgConfigHome, (dir / "xdg").string());
  EXPECT_EQ(search.home, (dir / "home").string());
  // This test program's own "../share/model6284" comes first, then the configured and the
  // build tree's folders.
  ASSERT_EQ(search.dataDirs.size(), 3u);
  EXPECT_EQ(search.dataDirs[0],
            (language::runningProgramPath().parent_path().parent_path() / "share" / "model6284"));
  EXPECT_EQ(search.dataDirs[1].filename(), "model6284");
  EXPECT_EQ(language::findLanguageFile(), dir / "mine.ini");
}

TEST(LanguageFileSearch, InstalledDataIsFoundFromTheProgramsFolder) {
  const fs::path installed = "/usr/local/share/model6284";
  const fs::path built = "/src/build/share/model6284";
  struct Case {
    fs::path program;
    std::vector<fs::path> dirs;
  };
  const Case cases[] = {
      // Installed under another prefix than the configured one: that tree's own folder first.
      {"/opt/m/bin/model6284-ap", {"/opt/m/share/model6284", installed, built}},
      // Installed where it was configured for: listed once.
      {"/usr/local/bin/model6284-ap", {installed, built}},
      // Program unknown: the configured folders only.
      {"", {installed, built}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.string());
    EXPECT_EQ(language::languageDataDirs(c.program, "../share/model6284", installed, built),
              c.dirs);
  }

  // The moved tree's file is the one read, ahead of the configured prefix's and the build's.
  TempDir dir;
  writeFile(dir / "prefix" / "share" / "model6284" / "Tevra6284.ini", "[x]\n");
  writeFile(dir / "configured" / "Tevra6284.ini", "[x]\n");
  writeFile(dir / "built" / "Tevra6284.ini", "[x]\n");
  language::LanguageFileSearch search{
      "", (dir / "xdg").string(), "",
      language::languageDataDirs(dir / "prefix" / "bin" / "model6284-ap", "../share/model6284",
                                 dir / "configured", dir / "built")};
  EXPECT_EQ(language::findLanguageFile(search),
            dir / "prefix" / "share" / "model6284" / "Tevra6284.ini");
}

TEST(LanguageFileSearch, ABuildTreeProgramFindsTheShippedFile) {
  TempDir dir;
  ScopedEnv file("MODEL6284_LANGUAGE_FILE", std::nullopt);
  ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").string());
  fs::path found = language::findLanguageFile();
  ASSERT_TRUE(fs::is_regular_file(found)) << found;
  language::LanguageTable table(found);
  table.SetCurrentLanguage("Chinese(Simplify)");
  EXPECT_EQ(table.LanguageText("581", "Freq"), "频率");
}

// --- the shipped file -----------------------------------------------------------------------

const char* const kLanguages[] = {"English(U.S)", "Chinese(Simplify)", "Chinese(Traditional)"};

common::ProfileFile shippedFile() {
  return common::ProfileFile::read(MODEL6284_LANGUAGE_FILE_SOURCE);
}

TEST(ShippedLanguageFile, IsUtf8WithoutAMark) {
  common::ProfileFile file = shippedFile();
  ASSERT_TRUE(file.exists()) << MODEL6284_LANGUAGE_FILE_SOURCE;
  EXPECT_EQ(file.encoding(), common::ProfileEncoding::Utf8);
}

TEST(ShippedLanguageFile, HasEveryIdInEveryLanguage) {
  common::ProfileFile file = shippedFile();
  std::set<std::string> ids;
  for (const language::TextId& t : language::allTextIds()) ids.emplace(t.id);
  for (const char* language : kLanguages) {
    SCOPED_TRACE(language);
    std::vector<std::string> keys = file.keyNames(language);
    std::set<std::string> present(keys.begin(), keys.end());
    EXPECT_EQ(present, ids);
    for (const std::string& id : ids) {
      std::optional<std::string> value = file.value(language, id);
      ASSERT_TRUE(value.has_value()) << id;
      EXPECT_EQ(value->empty(), id == "752") << id;  // only 752 is empty, as in English
    }
  }
}

TEST(ShippedLanguageFile, EnglishSectionMatchesTheBuiltInTexts) {
  common::ProfileFile file = shippedFile();
  // Where one value serves two texts, or the text holds a line break a profile line cannot, the
  // file says it in one line that fits every place.
  const std::set<std::string> rewritten = {"514", "727", "728", "903"};
  for (const language::TextId& t : language::allTextIds()) {
    if (rewritten.count(std::string(t.id))) continue;
    EXPECT_EQ(file.value("English(U.S)", t.id), std::string(t.english)) << t.id;
  }
  EXPECT_EQ(file.value("English(U.S)", "514"), "Slope");
}

TEST(ShippedLanguageFile, ChineseSectionsUseTheirScriptAndKeepTechnicalTokens) {
  common::ProfileFile file = shippedFile();
  // Simplified texts must fit GB2312 (simplified characters), traditional ones Big5 (which has
  // no simplified forms): a character of the wrong script fails the conversion.
  const std::pair<const char*, const char*> scripts[] = {{"Chinese(Simplify)", "GB2312"},
                                                         {"Chinese(Traditional)", "BIG5"}};
  const std::map<std::string, std::vector<std::string>> tokens = {
      {"511", {"CH1"}},
      {"512", {"CH2"}},
      {"520", {"CH3"}},
      {"518", {"x10"}},
      {"519", {"100k"}},
      {"538", {"AC"}},
      {"539", {"DC"}},
      {"540", {"1M"}},
      {"541", {"50"}},
      {"594", {"1to2"}},
      {"596", {"CH1"}},
      {"608", {"*OUT"}},
      {"631", {"1_to_2"}},
      {"632", {"1_to_3"}},
      {"633", {"2_to_1"}},
      {"634", {"3_to_1"}},
      {"635", {"Vpp"}},
      {"636", {"Vmax"}},
      {"637", {"Vmin"}},
      {"638", {"Vc"}},
      {"655", {"TCPIP"}},
      {"715", {"CSV"}},
      {"768", {"(-5.125)", "5.125"}},
      {"769", {"(-51.25)", "51.25"}},
      {"802", {"N"}},
  };
  for (const auto& [language, charset] : scripts) {
    SCOPED_TRACE(language);
    std::size_t same = 0;
    for (const language::TextId& t : language::allTextIds()) {
      std::string value = file.value(language, t.id).value_or("");
      EXPECT_TRUE(common::profile_codec::convert(value, "UTF-8", charset).has_value())
          << t.id << " " << value;
      if (auto it = tokens.find(std::string(t.id)); it != tokens.end()) {
        for (const std::string& token : it->second) {
          EXPECT_NE(value.find(token), std::string::npos) << t.id << " " << value;
        }
      } else if (value == file.value("English(U.S)", t.id)) {
        ++same;
      }
    }
    EXPECT_EQ(same, 1u);  // only the empty 752 reads like the English
  }
}

}  // namespace
