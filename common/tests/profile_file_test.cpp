// Reading profile files: lookup rules on a table of cases, repeated over line endings and
// encodings, legacy code pages, and the buffer-shaped read.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/profile_file.h"
#include "profile_test_support.h"

namespace {

using common::LegacyCodePage;
using common::ProfileEncoding;
using common::ProfileFile;
using common::ProfileOptions;
using profile_test::encode;
using profile_test::readFile;
using profile_test::TempDir;
using profile_test::writeFile;

// Lines of a file that exercises every lookup rule; joined with each line ending under test.
const std::vector<std::string> kRuleLines = {
    "orphan=before any section",
    "; comment=not a key",
    "[Main]",
    "Key=Value",
    "  spaced key   =   spaced value   ",
    "\ttabbed\t=\tTabbed Value\t",
    "NoEquals line",
    "; commented=yes",
    "dup=first",
    "DUP=second",
    "empty=",
    "quoted=\"  kept blanks  \"",
    "single='x'",
    "halfquote=\"abc",
    "inner=a=b",
    "频率=Frequency",
    "chinese= 频率 測量 ",
    "[ Blank Name ]",
    "x = 1",
    "[Broken",
    "y=belongs to Blank Name",
    "[main]",
    "late=only in the duplicate section",
    "Key=duplicate section value",
    "[Other]",
    "dup=other",
    "=no key",
};

struct LookupCase {
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

const std::vector<LookupCase> kLookups = {
    {"Main", "Key", "Value"},
    {"MAIN", "KEY", "Value"},
    {"main", "spaced key", "spaced value"},
    {"Main", "tabbed", "Tabbed Value"},
    {"Main", "dup", "first"},
    {"Main", "empty", ""},
    {"Main", "quoted", "  kept blanks  "},
    {"Main", "single", "x"},
    {"Main", "halfquote", "\"abc"},
    {"Main", "inner", "a=b"},
    {"Main", "频率", "Frequency"},
    {"Main", "chinese", "频率 測量"},
    {"Blank Name", "x", "1"},
    {"Blank Name", "y", "belongs to Blank Name"},
    {"Other", "dup", "other"},
    {"Main", "late", std::nullopt},
    {"Main", "NoEquals line", std::nullopt},
    {"Main", "; commented", std::nullopt},
    {"Main", "commented", std::nullopt},
    {"Main", "orphan", std::nullopt},
    {"Main", "missing", std::nullopt},
    {"Missing", "Key", std::nullopt},
    {"Broken", "y", std::nullopt},
    {"Other", "", std::nullopt},
};

struct Variant {
  const char* name;
  const char* ending;
  const char* bom;       // as UTF-8 text, encoded with the file
  const char* encoding;  // iconv name
  ProfileEncoding expected;
};

const Variant kVariants[] = {
    {"utf8-lf", "\n", "", "UTF-8", ProfileEncoding::Utf8},
    {"utf8-crlf", "\r\n", "", "UTF-8", ProfileEncoding::Utf8},
    {"utf8-cr", "\r", "", "UTF-8", ProfileEncoding::Utf8},
    {"utf8-bom-crlf", "\r\n", "\xEF\xBB\xBF", "UTF-8", ProfileEncoding::Utf8WithBom},
    {"utf16le-bom-crlf", "\r\n", "\xEF\xBB\xBF", "UTF-16LE", ProfileEncoding::Utf16Le},
    {"utf16be-bom-lf", "\n", "\xEF\xBB\xBF", "UTF-16BE", ProfileEncoding::Utf16Be},
};

std::string join(const std::vector<std::string>& lines, const std::string& ending) {
  std::string text;
  for (const std::string& line : lines) text += line + ending;
  return text;
}

TEST(ProfileRead, LookupRulesHoldForEveryEncodingAndLineEnding) {
  TempDir dir;
  for (const Variant& variant : kVariants) {
    SCOPED_TRACE(variant.name);
    std::filesystem::path path = dir / (std::string(variant.name) + ".ini");
    writeFile(path, encode(variant.bom + join(kRuleLines, variant.ending), variant.encoding));
    ProfileFile file = ProfileFile::read(path);
    ASSERT_TRUE(file.exists());
    EXPECT_EQ(file.encoding(), variant.expected);
    for (const LookupCase& c : kLookups) {
      SCOPED_TRACE(std::string(c.section) + "/" + c.key);
      EXPECT_EQ(file.value(c.section, c.key), c.expected);
    }
    EXPECT_EQ(file.sectionNames(), (std::vector<std::string>{"Main", "Blank Name", "Other"}));
    EXPECT_EQ(file.keyNames("main"),
              (std::vector<std::string>{"Key", "spaced key", "tabbed", "dup", "empty", "quoted",
                                        "single", "halfquote", "inner", "频率", "chinese"}));
  }
}

TEST(ProfileRead, MissingOrUnreadableFileGivesDefaults) {
  TempDir dir;
  ProfileFile missing = ProfileFile::read(dir / "absent.ini");
  EXPECT_FALSE(missing.exists());
  EXPECT_TRUE(missing.readError().empty());
  EXPECT_EQ(missing.value("Main", "Key", "fallback"), "fallback");
  EXPECT_EQ(ProfileFile::read(dir / "no-such-dir" / "x.ini").readError(), "");

  // A folder where the file should be is an error to report, not a missing file.
  ProfileFile folder = ProfileFile::read(dir.path());
  EXPECT_FALSE(folder.readError().empty());
  EXPECT_EQ(folder.value("Main", "Key"), std::nullopt);

  // The Windows-shaped call removes the default's trailing blanks.
  EXPECT_EQ(common::getPrivateProfileString("Main", "Key", "  def  \t", dir / "absent.ini"),
            "  def");
}

TEST(ProfileRead, EmptyFileAndKeysOutsideSections) {
  ProfileFile empty = ProfileFile::parse("");
  EXPECT_TRUE(empty.exists());
  EXPECT_EQ(empty.value("", "k"), std::nullopt);
  ProfileFile orphan = ProfileFile::parse("k=v\n");
  EXPECT_EQ(orphan.value("", "k"), std::nullopt);
  EXPECT_TRUE(orphan.sectionNames().empty());
}

// --- legacy code pages --------------------------------------------------------------------

const std::string kSimplifiedText = "设置频率测量";
const std::string kTraditionalText = "設定頻率量測";

TEST(ProfileRead, GbkFileIsDecodedAsGbk) {
  TempDir dir;
  std::filesystem::path path = dir / "gbk.ini";
  writeFile(path, encode("[Chinese(Simplify)]\r\n581=" + kSimplifiedText +
                             "\r\n[English(U.S)]\r\n581=Freq\r\n",
                         "GBK"));
  ProfileFile file = ProfileFile::read(path);
  EXPECT_EQ(file.encoding(), ProfileEncoding::LegacyCodePage);
  EXPECT_EQ(file.value("Chinese(Simplify)", "581"), kSimplifiedText);
  EXPECT_EQ(file.value("English(U.S)", "581"), "Freq");
}

TEST(ProfileRead, Big5FileIsDecodedAsBig5InTheTraditionalSection) {
  TempDir dir;
  std::filesystem::path path = dir / "big5.ini";
  writeFile(path, encode("[Chinese(Traditional)]\n581=" + kTraditionalText + "\n", "BIG5"));
  EXPECT_EQ(ProfileFile::read(path).value("chinese(traditional)", "581"), kTraditionalText);
}

TEST(ProfileRead, MixedFileDecodesEachSectionInItsCodePage) {
  // Files from older systems may carry each Chinese section in the code page it was shown in.
  std::string bytes = encode("[Chinese(Simplify)]\n581=" + kSimplifiedText + "\n", "GBK") +
                      encode("[Chinese(Traditional)]\n581=" + kTraditionalText + "\n", "BIG5") +
                      encode("[Chinese(Simplify)]\n582=after\n", "GBK");
  ProfileFile file = ProfileFile::parse(bytes);
  EXPECT_EQ(file.value("Chinese(Simplify)", "581"), kSimplifiedText);
  EXPECT_EQ(file.value("Chinese(Traditional)", "581"), kTraditionalText);
}

TEST(ProfileRead, HintForcesOneCodePageForTheWholeFile) {
  std::string bytes = encode("[Settings]\nname=" + kTraditionalText + "\n", "BIG5");
  EXPECT_EQ(
      ProfileFile::parse(bytes, ProfileOptions{LegacyCodePage::Big5}).value("Settings", "name"),
      kTraditionalText);
  // Taken as GBK by default (the section is not the traditional one), the text comes out wrong.
  EXPECT_NE(ProfileFile::parse(bytes).value("Settings", "name"), kTraditionalText);

  std::string gbkInTraditional =
      encode("[Chinese(Traditional)]\nname=" + kSimplifiedText + "\n", "GBK");
  EXPECT_EQ(ProfileFile::parse(gbkInTraditional, ProfileOptions{LegacyCodePage::Gbk})
                .value("Chinese(Traditional)", "name"),
            kSimplifiedText);
}

TEST(ProfileRead, UndecodableBytesBecomeReplacementCharacters) {
  std::string bytes =
      encode("[Chinese(Traditional)]\nv=" + kTraditionalText, "BIG5") + "\xFF" + "x\n";
  EXPECT_EQ(ProfileFile::parse(bytes).value("Chinese(Traditional)", "v"),
            kTraditionalText + "\xEF\xBF\xBDx");
}

// --- buffer-shaped read -------------------------------------------------------------------

struct TruncationCase {
  const char* name;
  std::string value;  // empty: key absent, the default is used
  std::string defaultValue;
  std::size_t size;
  std::string expected;
};

TEST(ProfileRead, BufferReadCutsToSizeMinusOne) {
  const std::string longAscii(300, 'a');
  std::string longChinese = "x";
  for (int i = 0; i < 100; ++i) longChinese += "频";  // 1 + 300 bytes
  std::string chinese85;
  for (int i = 0; i < 85; ++i) chinese85 += "频";  // 255 bytes, exactly fits

  const std::vector<TruncationCase> cases = {
      {"ascii cut at 255", longAscii, "", 256, std::string(255, 'a')},
      {"short value whole", "abc", "", 256, "abc"},
      {"exact fit", std::string(255, 'b'), "", 256, std::string(255, 'b')},
      {"utf8 never split", longChinese, "", 256, longChinese.substr(0, 253)},
      {"utf8 on a boundary", chinese85 + "z", "", 256, chinese85},
      {"default cut too", "", longAscii, 256, std::string(255, 'a')},
      {"size one gives empty", "abc", "", 1, ""},
  };

  TempDir dir;
  std::filesystem::path path = dir / "long.ini";
  for (const TruncationCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, c.value.empty() ? "[Info]\n" : "[Info]\nkey=" + c.value + "\n");
    std::vector<char> buffer(c.size + 8, '#');
    std::size_t n =
        common::getPrivateProfileString("Info", "key", c.defaultValue, buffer.data(), c.size, path);
    EXPECT_EQ(n, c.expected.size());
    EXPECT_EQ(std::string(buffer.data()), c.expected);
    EXPECT_EQ(buffer[c.size], '#');  // nothing written past the buffer
  }

  char untouched = '#';
  EXPECT_EQ(common::getPrivateProfileString("Info", "key", "x", &untouched, 0, path), 0u);
  EXPECT_EQ(untouched, '#');
}

}  // namespace
