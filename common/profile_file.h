#pragma once
// Private-profile (ini) files with the semantics programs written for Windows expect:
//   - "[name]" opens a section (blanks around the name allowed), "key=value" lines follow;
//   - section and key names compare case-insensitively (ASCII), the first matching section and
//     the first matching key in it win, later duplicates are ignored;
//   - keys and values are trimmed of blanks; a value enclosed in a pair of matching single or
//     double quotes loses them when read;
//   - lines starting with ';', lines without '=' and anything else unexpected are ignored;
//   - a missing file, section or key gives the caller's default.
//
// Encodings on reading:
//   - a byte-order mark selects UTF-8, UTF-16 LE or UTF-16 BE;
//   - without a mark, a file that is valid UTF-8 is UTF-8;
//   - otherwise it is a legacy code-page file from an older system. Such files were read in the
//     code page of the system that displayed them, and the program shows the
//     "Chinese(Traditional)" section only on Big5 systems and the rest on GBK ones, so by default
//     each section is decoded in its own code page: the section named "Chinese(Traditional)" as
//     Big5 (CP950), every other line as GBK (CP936). A caller that knows better forces one code
//     page for the whole file with LegacyCodePage::Gbk or ::Big5. Bytes the code page cannot
//     decode read as U+FFFD.
// Texts handed in and out are UTF-8.
//
// Writing keeps every line it does not change byte for byte (comments, blank and unknown lines,
// other sections, line endings, the byte-order mark) and writes a changed or new line in the
// encoding of the file (in a legacy file: the code page of its section). Files are replaced
// through a temporary file and a rename, so a crash leaves either the old or the new file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

enum class ProfileEncoding { Utf8, Utf8WithBom, Utf16Le, Utf16Be, LegacyCodePage };

enum class LegacyCodePage {
  BySection,  // "Chinese(Traditional)" as Big5 (CP950), everything else as GBK (CP936)
  Gbk,        // the whole file as GBK (CP936)
  Big5,       // the whole file as Big5 (CP950)
};

struct ProfileOptions {
  LegacyCodePage legacyCodePage = LegacyCodePage::BySection;
};

class ProfileFile {
 public:
  ProfileFile() = default;

  // Reads a file. A missing file gives an empty profile (exists() is false); a file that exists
  // but cannot be read also gives an empty profile, with the reason in readError().
  static ProfileFile read(const std::filesystem::path& path, ProfileOptions options = {});
  // Takes the bytes of a file.
  static ProfileFile parse(std::string_view bytes, ProfileOptions options = {});

  bool exists() const { return exists_; }
  const std::string& readError() const { return readError_; }
  ProfileEncoding encoding() const { return encoding_; }

  // The value of key in section (first match of each), or nullopt.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  std::string value(std::string_view section, std::string_view key,
                    std::string_view defaultValue) const;
  bool hasSection(std::string_view section) const;
  // The names of the sections in file order, duplicates included once.
  std::vector<std::string> sectionNames() const;
  // The keys of the first matching section in file order, duplicates included once.
  std::vector<std::string> keyNames(std::string_view section) const;

  // Sets key in section: replaces the value of the first matching key, else adds the key after
  // the last key of the first matching section, else appends the section and the key at the end
  // of the file. Fails (with a reason in *error) for names or values a profile line cannot hold
  // (line breaks, ']' in a section name, '=' in a key, blanks around names) and for text the
  // file's encoding cannot represent; the profile is unchanged then.
  bool setValue(std::string_view section, std::string_view key, std::string_view value,
                std::string* error = nullptr);
  // Deletes the first matching key of the first matching section; false when there was none.
  bool removeKey(std::string_view section, std::string_view key);

  // The whole file as bytes in its encoding.
  std::string bytes() const;
  // Replaces path with bytes() through a temporary file in the same folder and a rename. An
  // existing file keeps its permissions; a symbolic link keeps pointing at the rewritten file.
  bool save(const std::filesystem::path& path, std::string* error = nullptr) const;

 private:
  enum class LineKind { Blank, Comment, Section, Entry, Other };
  struct Line {
    std::string raw;     // the bytes in the file, without the line ending
    std::string ending;  // the line ending's bytes as in the file ("" on an unterminated last line)
    std::string text;    // raw decoded to UTF-8
    LineKind kind = LineKind::Other;
    std::string name;                // section name or key, trimmed
    std::string value;               // entry value, trimmed
    std::size_t valueOffset = 0;     // where the value starts in text
    const char* codePage = nullptr;  // legacy files: the code page of this line
  };

  void classify(Line& line) const;
  const char* codePageForSection(std::string_view section) const;
  std::optional<std::string> encodeLine(std::string_view text, const char* codePage) const;
  std::string defaultEnding() const;
  // Index of the first matching section header, or npos.
  std::size_t findSection(std::string_view section) const;
  // Index of the first matching key line after section header index s, or npos.
  std::size_t findKey(std::size_t s, std::string_view key) const;
  void insertLine(std::size_t at, Line line);

  std::vector<Line> lines_;
  std::string bom_;
  ProfileEncoding encoding_ = ProfileEncoding::Utf8;
  ProfileOptions options_;
  bool exists_ = false;
  std::string readError_;
};

// Calls shaped like the Windows private-profile functions, on a file path. The file is read at
// every call.

// The value, or defaultValue with its trailing blanks removed.
std::string getPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue,
                                    const std::filesystem::path& file, ProfileOptions options = {});

// Copies the value (or the default) into buffer, cut to at most size - 1 bytes and
// NUL-terminated, and returns the number of bytes copied. The cut never splits a UTF-8 sequence,
// so a cut text may be a few bytes shorter than size - 1. With size 0 nothing is written.
std::size_t getPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, char* buffer, std::size_t size,
                                    const std::filesystem::path& file, ProfileOptions options = {});

// Sets key in section (see ProfileFile::setValue) and rewrites the file, creating it when
// missing. A null value deletes the key; deleting a key that is not there leaves the file alone.
bool writePrivateProfileString(std::string_view section, std::string_view key,
                               std::optional<std::string_view> value,
                               const std::filesystem::path& file, std::string* error = nullptr,
                               ProfileOptions options = {});

}  // namespace common
