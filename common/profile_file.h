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
// A UTF-16 file with an odd number of bytes ends in half a code unit. That byte belongs to no
// line: it is kept, and stays the file's last byte when lines are added, so new lines stay on
// code-unit boundaries.
//
// Only regular files of at most kMaxProfileFileSize bytes are read. Anything else (a directory,
// FIFO, socket or device, or a larger file) is refused without being read: it gives the caller's
// defaults, a reason in readError(), and writing to it is refused. A FIFO never blocks: the
// file is looked at before it is opened, and opened without waiting.
//
// Writing keeps every line it does not change byte for byte (comments, blank and unknown lines,
// other sections, line endings, the byte-order mark) and writes a changed or new line in the
// encoding of the file (in a legacy file: the code page of its section). A change whose result
// would read back differently (a text the encoding maps to another text, or a legacy file that
// would then pass for UTF-8) is refused. Files are replaced through a temporary file and a
// rename, so a crash leaves either the old or the new file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The largest profile file read. Language and settings files are a few kilobytes: the shipped
// one is under 8 KiB, and every text in ten languages in UTF-16 would stay under 256 KiB. The
// cap keeps a wrong path (a log, an image, a disk image) from costing time and memory: the
// worst file under it (nothing but short key lines) parses in a fraction of a second into some
// 50 MB, once.
inline constexpr std::uintmax_t kMaxProfileFileSize = 1024 * 1024;

// What a path holds, as far as profile reading is concerned. Looks, never opens.
enum class ProfileFileStatus {
  Regular,       // a regular file of at most kMaxProfileFileSize bytes (maybe unreadable)
  Missing,       // no such file (ENOENT)
  NotRegular,    // a directory, FIFO, socket or device
  TooLarge,      // a regular file larger than kMaxProfileFileSize
  Inaccessible,  // the path cannot be looked at (permissions, a file used as a folder, ...)
};
ProfileFileStatus profileFileStatus(const std::filesystem::path& path);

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
  // but cannot be read or is refused (see above) also gives an empty profile, with the reason in
  // readError().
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
  // Deletes the first matching key of the first matching section; false when there was none, or
  // (with a reason in *error) when the file without that line would read back differently.
  bool removeKey(std::string_view section, std::string_view key, std::string* error = nullptr);

  // The whole file as bytes in its encoding.
  std::string bytes() const;
  // Replaces path with bytes() through a temporary file in the same folder and a rename. An
  // existing file keeps its permissions; a symbolic link keeps pointing at the rewritten file.
  // Clears ProfileCache::process(), so the next look-up reads what was written.
  bool save(const std::filesystem::path& path, std::string* error = nullptr) const;

 private:
  friend class ProfileCache;

  enum class LineKind { Blank, Comment, Section, Entry, Other };
  struct Line {
    std::string raw;     // the bytes in the file, without the line ending
    std::string ending;  // the line ending's bytes as in the file ("" on an unterminated last line)
    std::string text;    // raw decoded to UTF-8 (entries only; kept for rewriting the value)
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
  // setValue's change, without the read-back check; s is the section's header or npos.
  bool applyValue(std::size_t s, std::string_view section, std::string_view key,
                  std::string_view value, std::string* error);
  // The code page in effect after the last line (legacy files): a new section header is decoded
  // in it.
  const char* codePageAtEnd() const;
  // True when bytes() parses back to the same sections and entries as lines_.
  bool readsBackTheSame() const;
  static ProfileFile refused(ProfileOptions options, std::string reason);

  std::vector<Line> lines_;
  std::string bom_;
  std::string partialUnit_;  // UTF-16: the odd last byte, kept at the end of the file
  std::string firstEnding_;  // the file's first line ending, used for new lines
  ProfileEncoding encoding_ = ProfileEncoding::Utf8;
  ProfileOptions options_;
  bool exists_ = false;
  std::string readError_;
};

// Parsed profile files by path, read again only when the file changed. Every get() looks at the
// file (one stat) and re-reads it when its device, inode, size, modification or status-change
// time differ from the read it holds. A file modified within kRacyWindow before it was read may
// still change within the same timestamp tick (or the 2 s ticks of FAT), so such a read is not
// trusted: the next get() reads the file again. Refused and missing files are never opened.
// Thread-safe. Holds at most `capacity` files; the least recently used goes first.
class ProfileCache {
 public:
  static constexpr std::int64_t kRacyWindowNs = 2'000'000'000;

  explicit ProfileCache(std::size_t capacity = 4) : capacity_(capacity == 0 ? 1 : capacity) {}
  ProfileCache(const ProfileCache&) = delete;
  ProfileCache& operator=(const ProfileCache&) = delete;

  std::shared_ptr<const ProfileFile> get(const std::filesystem::path& path,
                                         ProfileOptions options = {});
  // Forgets every file; the next get() of each reads it.
  void clear();
  // How many times a file's bytes were read, for tests and diagnostics.
  std::uint64_t fileReads() const;

  // The cache behind getPrivateProfileString.
  static ProfileCache& process();

 private:
  struct Stamp {
    std::uintmax_t device = 0, inode = 0, size = 0;
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    std::string path;
    LegacyCodePage codePage = LegacyCodePage::BySection;
    Stamp stamp;
    bool racy = false;
    std::shared_ptr<const ProfileFile> file;
  };

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
  std::uint64_t reads_ = 0;
};

// Calls shaped like the Windows private-profile functions, on a file path. Reads go through
// ProfileCache::process(), writes read the file afresh and clear that cache.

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
