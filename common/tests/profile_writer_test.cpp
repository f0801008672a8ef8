// Writing profile files: only the touched line changes, sections and keys are created where a
// reader expects them, and the file keeps its encoding.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/profile_file.h"
#include "profile_test_support.h"

namespace {

using common::ProfileFile;
using common::writePrivateProfileString;
using profile_test::encode;
using profile_test::readFile;
using profile_test::TempDir;
using profile_test::writeFile;

const std::string kOriginal =
    "; settings written by hand\r\n"
    "\r\n"
    "[Main]\r\n"
    "Key = old value   \r\n"
    "other=1\r\n"
    "garbage line\r\n"
    "\r\n"
    "; the next section\r\n"
    "[ Second ]\r\n"
    "a=1\r\n"
    "[main]\r\n"
    "Key=duplicate section\r\n";

struct WriteCase {
  const char* name;
  const char* section;
  const char* key;
  std::optional<std::string> value;  // nullopt deletes
  std::string expected;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) throw std::runtime_error("test text lacks " + from);
  return text.replace(at, from.size(), to);
}

TEST(ProfileWrite, ChangesOnlyTheTouchedLine) {
  const std::vector<WriteCase> cases = {
      {"replace keeps spelling and spacing before the value", "MAIN", "key", "new",
       replaced(kOriginal, "Key = old value   \r\n", "Key = new\r\n")},
      {"add key after the section's last key", "Main", "added", "v",
       replaced(kOriginal, "other=1\r\n", "other=1\r\nadded=v\r\n")},
      {"add key to a spaced section name", "second", "b", "2",
       replaced(kOriginal, "a=1\r\n", "a=1\r\nb=2\r\n")},
      {"replace in a section matched case-insensitively", "SECOND", "A", "2",
       replaced(kOriginal, "a=1\r\n", "a=2\r\n")},
      {"new section at the end", "Third", "k", "v value", kOriginal + "[Third]\r\nk=v value\r\n"},
      {"delete a key", "Main", "OTHER", std::nullopt, replaced(kOriginal, "other=1\r\n", "")},
      {"empty value", "Main", "other", "", replaced(kOriginal, "other=1\r\n", "other=\r\n")},
      {"utf-8 text", "Main", "频率", "頻率",
       replaced(kOriginal, "other=1\r\n", "other=1\r\n频率=頻率\r\n")},
  };
  TempDir dir;
  std::filesystem::path path = dir / "settings.ini";
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(path, kOriginal);
    std::string error;
    ASSERT_TRUE(writePrivateProfileString(c.section, c.key, c.value, path, &error)) << error;
    EXPECT_EQ(readFile(path), c.expected);
    EXPECT_EQ(ProfileFile::read(path).value(c.section, c.key), c.value);
  }
}

TEST(ProfileWrite, UnterminatedLastLineStaysUnterminated) {
  ProfileFile file = ProfileFile::parse("[A]\nx=1");
  ASSERT_TRUE(file.setValue("A", "y", "2"));
  EXPECT_EQ(file.bytes(), "[A]\nx=1\ny=2");
  ASSERT_TRUE(file.setValue("B", "z", "3"));
  EXPECT_EQ(file.bytes(), "[A]\nx=1\ny=2\n[B]\nz=3");
}

TEST(ProfileWrite, CreatesAMissingFile) {
  TempDir dir;
  std::filesystem::path path = dir / "new.ini";
  ASSERT_TRUE(writePrivateProfileString("Information", "Language", "English(U.S)", path));
  EXPECT_EQ(readFile(path), "[Information]\nLanguage=English(U.S)\n");

  std::string error;
  EXPECT_FALSE(writePrivateProfileString("S", "k", "v", dir / "no-dir" / "x.ini", &error));
  EXPECT_FALSE(error.empty());
}

TEST(ProfileWrite, RefusesWhatALineCannotHold) {
  TempDir dir;
  std::filesystem::path path = dir / "settings.ini";
  writeFile(path, kOriginal);
  struct Bad {
    const char* section;
    const char* key;
    const char* value;
  };
  for (const Bad& bad : std::vector<Bad>{{"Ma]in", "k", "v"},
                                         {"", "k", "v"},
                                         {" Main", "k", "v"},
                                         {"Main", "k=j", "v"},
                                         {"Main", "", "v"},
                                         {"Main", " k", "v"},
                                         {"Main", ";k", "v"},
                                         {"Main", "[k", "v"},
                                         {"Main", "k", "two\nlines"},
                                         {"Main", "k", "cr\rhere"},
                                         {"Main", "k", "\xFF not utf-8"}}) {
    SCOPED_TRACE(std::string(bad.section) + "/" + bad.key + "/" + bad.value);
    std::string error;
    EXPECT_FALSE(
        writePrivateProfileString(bad.section, bad.key, std::string(bad.value), path, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(path), kOriginal);
  }
}

TEST(ProfileWrite, DeletingAnAbsentKeyLeavesTheFileAlone) {
  TempDir dir;
  std::filesystem::path path = dir / "settings.ini";
  writeFile(path, kOriginal);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  EXPECT_TRUE(writePrivateProfileString("Main", "absent", std::nullopt, path));
  EXPECT_TRUE(writePrivateProfileString("Absent", "Key", std::nullopt, path));
  EXPECT_TRUE(writePrivateProfileString("Main", "Key", std::string("old value"), path));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // never replaced
  EXPECT_EQ(readFile(path), kOriginal);
}

TEST(ProfileWrite, ReplacesThroughATemporaryFileKeepingModeAndLinks) {
  TempDir dir;
  std::filesystem::path real = dir / "real.ini";
  std::filesystem::path link = dir / "link.ini";
  writeFile(real, "[S]\nk=1\n");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink("real.ini", link);

  ASSERT_TRUE(writePrivateProfileString("S", "k", "2", link));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(readFile(real), "[S]\nk=2\n");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"link.ini", "real.ini"}));  // no temporary left
}

// --- encodings are kept -------------------------------------------------------------------

const std::string kUnicodeText =
    "; 语言文件\r\n"
    "[Chinese(Simplify)]\r\n"
    "581=频率\r\n"
    "\r\n"
    "[Chinese(Traditional)]\r\n"
    "581=頻率\r\n";

TEST(ProfileWrite, Utf16FilesStayUtf16) {
  for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
    SCOPED_TRACE(encoding);
    TempDir dir;
    std::filesystem::path path = dir / "lang.ini";
    writeFile(path, encode("\xEF\xBB\xBF" + kUnicodeText, encoding));
    ASSERT_TRUE(writePrivateProfileString("Chinese(Simplify)", "582", "比率", path));
    ASSERT_TRUE(writePrivateProfileString("Chinese(Traditional)", "581", "頻率計", path));
    ASSERT_TRUE(writePrivateProfileString("English(U.S)", "581", "Freq", path));
    std::string expected = replaced(kUnicodeText, "581=频率\r\n", "581=频率\r\n582=比率\r\n");
    expected = replaced(expected, "581=頻率\r\n", "581=頻率計\r\n");
    expected += "[English(U.S)]\r\n581=Freq\r\n";
    EXPECT_EQ(readFile(path), encode("\xEF\xBB\xBF" + expected, encoding));
  }
}

TEST(ProfileWrite, Utf8BomIsKept) {
  TempDir dir;
  std::filesystem::path path = dir / "lang.ini";
  writeFile(path, "\xEF\xBB\xBF" + kUnicodeText);
  ASSERT_TRUE(writePrivateProfileString("Chinese(Simplify)", "581", "频率计", path));
  EXPECT_EQ(readFile(path),
            "\xEF\xBB\xBF" + replaced(kUnicodeText, "581=频率\r\n", "581=频率计\r\n"));
}

TEST(ProfileWrite, LegacyFileKeepsEachSectionsCodePage) {
  TempDir dir;
  std::filesystem::path path = dir / "legacy.ini";
  const std::string simplified = encode("[Chinese(Simplify)]\r\n581=频率\r\n", "GBK");
  const std::string traditional = encode("[Chinese(Traditional)]\r\n581=頻率\r\n", "BIG5");
  writeFile(path, simplified + traditional);

  ASSERT_TRUE(writePrivateProfileString("Chinese(Traditional)", "583", "週期", path));
  ASSERT_TRUE(writePrivateProfileString("Chinese(Simplify)", "583", "周期", path));
  EXPECT_EQ(readFile(path), simplified + encode("583=周期\r\n", "GBK") + traditional +
                                encode("583=週期\r\n", "BIG5"));
  ProfileFile file = ProfileFile::read(path);
  EXPECT_EQ(file.encoding(), common::ProfileEncoding::LegacyCodePage);
  EXPECT_EQ(file.value("Chinese(Traditional)", "583"), "週期");
  EXPECT_EQ(file.value("Chinese(Simplify)", "583"), "周期");

  // A simplified-only character has no Big5 code: refused, file untouched.
  const std::string before = readFile(path);
  std::string error;
  EXPECT_FALSE(writePrivateProfileString("Chinese(Traditional)", "584", "设置", path, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(readFile(path), before);
}

// A UTF-16 file of an odd length ends in half a code unit. Lines written after it used to start
// on an odd byte, so every key added to the file read back as other characters.
TEST(ProfileWrite, Utf16FileWithAnOddLastByteKeepsEveryKeyReadable) {
  struct Case {
    const char* name;
    std::string text;     // the file's text before the odd byte, with its mark
    std::string oddByte;  // appended after the encoded text
    std::vector<std::pair<std::string, std::string>> oldKeys;  // "section/key", value
  };
  const std::vector<std::pair<std::string, std::string>> unicodeKeys = {
      {"Chinese(Simplify)/581", "频率"}, {"Chinese(Traditional)/581", "頻率"}};
  const std::vector<Case> cases = {
      {"odd byte after the last line", kUnicodeText, "X", unicodeKeys},
      {"odd byte after an unterminated last line",
       kUnicodeText + "582=比率",
       std::string(1, '\0'),
       {{"Chinese(Simplify)/581", "频率"}, {"Chinese(Traditional)/582", "比率"}}},
      {"nothing but the mark and an odd byte", "", "\xFF", {}},
  };
  // An existing section's new key goes in the middle, a new section at the end, and an existing
  // key is changed.
  const std::vector<std::pair<std::string, std::string>> written = {
      {"Chinese(Simplify)/583", "周期"},
      {"English(U.S)/581", "Freq"},
      {"Chinese(Traditional)/581", "頻率計"},
  };
  auto split = [](const std::string& name) {
    std::size_t slash = name.find('/');
    return std::pair{name.substr(0, slash), name.substr(slash + 1)};
  };
  TempDir dir;
  const std::filesystem::path path = dir / "lang.ini";
  for (const char* encoding : {"UTF-16LE", "UTF-16BE"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(encoding) + ": " + c.name);
      writeFile(path, encode("\xEF\xBB\xBF" + c.text, encoding) + c.oddByte);
      for (const auto& [name, value] : written) {
        auto [section, key] = split(name);
        std::string error;
        ASSERT_TRUE(writePrivateProfileString(section, key, value, path, &error)) << error;
      }
      ProfileFile file = ProfileFile::read(path);
      EXPECT_EQ(file.encoding(), std::string(encoding) == "UTF-16LE"
                                     ? common::ProfileEncoding::Utf16Le
                                     : common::ProfileEncoding::Utf16Be);
      std::vector<std::pair<std::string, std::string>> expected = c.oldKeys;
      for (const auto& w : written) {
        std::erase_if(expected, [&](const auto& old) { return old.first == w.first; });
        expected.push_back(w);
      }
      for (const auto& [name, value] : expected) {
        auto [section, key] = split(name);
        EXPECT_EQ(file.value(section, key), value) << name;
      }
      // The stray byte is kept, at the end where it cannot shift any line.
      const std::string bytes = readFile(path);
      EXPECT_EQ(bytes.size() % 2, 1u);
      EXPECT_EQ(bytes.back(), c.oddByte.back());
    }
  }
}

// Changes whose result a reader would take differently are refused and leave the file as it
// was; the rest of a legacy file keeps its code page.
TEST(ProfileWrite, LegacyFileChangesReadBackAsWritten) {
  // "\xB0\xA1" is GBK and not UTF-8; "\xC2\xA1" is GBK and happens to be UTF-8 too. Without
  // the first line the file would pass for UTF-8 and b would change its text.
  const std::string ambiguous = "[S]\r\na=\xB0\xA1\r\nb=\xC2\xA1\r\n";
  const std::string bAsGbk = ProfileFile::parse(ambiguous).value("S", "b").value();
  ASSERT_EQ(bAsGbk, profile_test::decode("\xC2\xA1", "GBK"));

  struct Refused {
    const char* name;
    const char* key;
    std::optional<std::string> value;
  };
  TempDir dir;
  const std::filesystem::path path = dir / "legacy.ini";
  for (const Refused& c :
       std::vector<Refused>{{"delete the only non-UTF-8 line", "a", std::nullopt},
                            {"replace it with ASCII", "a", "1"}}) {
    SCOPED_TRACE(c.name);
    writeFile(path, ambiguous);
    std::string error;
    EXPECT_FALSE(writePrivateProfileString("S", c.key, c.value, path, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readFile(path), ambiguous);
    EXPECT_EQ(common::getPrivateProfileString("S", "b", "", path), bAsGbk);
  }

  // Turning a legacy file into plain ASCII changes no text: allowed.
  writeFile(path, "[S]\r\na=\xB0\xA1\r\n");
  ASSERT_TRUE(writePrivateProfileString("S", "a", "1", path));
  EXPECT_EQ(readFile(path), "[S]\r\na=1\r\n");

  // A new section's name is read in the code page of the section before it, and its keys in
  // its own.
  const std::string traditional = encode("[Chinese(Traditional)]\r\n581=頻率\r\n", "BIG5");
  writeFile(path, traditional);
  std::string error;
  ASSERT_TRUE(writePrivateProfileString("設定", "name", "设置", path, &error)) << error;
  EXPECT_EQ(readFile(path),
            traditional + encode("[設定]\r\n", "BIG5") + encode("name=设置\r\n", "GBK"));
  ProfileFile file = ProfileFile::read(path);
  EXPECT_EQ(file.value("設定", "name"), "设置");
  EXPECT_EQ(file.value("Chinese(Traditional)", "581"), "頻率");
}

}  // namespace
