#include "common/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/profile_codec.h"

namespace common {

namespace {

constexpr std::size_t npos = std::string::npos;
constexpr std::string_view kBlanks = " \t\v\f";
constexpr std::string_view kTraditionalSection = "Chinese(Traditional)";
constexpr const char* kGbk = "CP936";
constexpr const char* kBig5 = "CP950";

std::string_view trim(std::string_view s) {
  std::size_t first = s.find_first_not_of(kBlanks);
  if (first == npos) return {};
  std::size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string stripQuotes(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

void setError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

bool hasLineBreakOrNul(std::string_view s) {
  return s.find_first_of("\r\n") != npos || s.find('\0') != npos;
}

// One line's bytes and its ending, found on 1-byte units (UTF-8 and the code pages, whose trail
// bytes never take the values of CR or LF) or 2-byte UTF-16 units.
struct RawLine {
  std::string raw;
  std::string ending;
};

std::vector<RawLine> splitLines(std::string_view bytes, std::size_t unit, bool bigEndian) {
  std::vector<RawLine> lines;
  auto codeUnit = [&](std::size_t i) -> unsigned {
    if (unit == 1) return static_cast<unsigned char>(bytes[i]);
    auto b0 = static_cast<unsigned char>(bytes[i]);
    auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (b0 << 8u) | b1 : (b1 << 8u) | b0;
  };
  std::size_t start = 0;
  std::size_t i = 0;
  while (i + unit <= bytes.size()) {
    unsigned u = codeUnit(i);
    if (u == '\n' || u == '\r') {
      std::size_t endingLength = unit;
      if (u == '\r' && i + 2 * unit <= bytes.size() && codeUnit(i + unit) == '\n') {
        endingLength = 2 * unit;
      }
      lines.push_back({std::string(bytes.substr(start, i - start)),
                       std::string(bytes.substr(i, endingLength))});
      i += endingLength;
      start = i;
    } else {
      i += unit;
    }
  }
  if (start < bytes.size()) lines.push_back({std::string(bytes.substr(start)), {}});
  return lines;
}

mode_t currentUmask() {
  // Read without calling umask(), which would change it for other threads for a moment.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Umask:", 0) == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
  }
  return 022;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

ProfileFile ProfileFile::read(const std::filesystem::path& path, ProfileOptions options) {
  ProfileFile file;
  file.options_ = options;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) file.readError_ = std::strerror(errno);
    return file;
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      file.readError_ = std::strerror(errno);
      ::close(fd);
      return file;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return parse(bytes, options);
}

ProfileFile ProfileFile::parse(std::string_view bytes, ProfileOptions options) {
  ProfileFile file;
  file.options_ = options;
  file.exists_ = true;

  std::size_t unit = 1;
  const char* utf16 = nullptr;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    file.encoding_ = ProfileEncoding::Utf8WithBom;
    file.bom_ = bytes.substr(0, 3);
  } else if (bytes.starts_with("\xFF\xFE")) {
    file.encoding_ = ProfileEncoding::Utf16Le;
    file.bom_ = bytes.substr(0, 2);
    unit = 2;
    utf16 = "UTF-16LE";
  } else if (bytes.starts_with("\xFE\xFF")) {
    file.encoding_ = ProfileEncoding::Utf16Be;
    file.bom_ = bytes.substr(0, 2);
    unit = 2;
    utf16 = "UTF-16BE";
  } else if (profile_codec::isValidUtf8(bytes)) {
    file.encoding_ = ProfileEncoding::Utf8;
  } else {
    file.encoding_ = ProfileEncoding::LegacyCodePage;
  }
  bytes.remove_prefix(file.bom_.size());
  // Whole-file check once, so valid files skip the per-line one.
  const bool validUtf8 =
      file.encoding_ == ProfileEncoding::Utf8 ||
      (file.encoding_ == ProfileEncoding::Utf8WithBom && profile_codec::isValidUtf8(bytes));

  const char* codePage = file.codePageForSection({});
  for (RawLine& raw : splitLines(bytes, unit, file.encoding_ == ProfileEncoding::Utf16Be)) {
    Line line;
    line.raw = std::move(raw.raw);
    line.ending = std::move(raw.ending);
    switch (file.encoding_) {
      case ProfileEncoding::Utf8:
      case ProfileEncoding::Utf8WithBom:
        // A BOM-marked file is taken as UTF-8 even where it is not; stray bytes then show as
        // U+FFFD instead of passing invalid UTF-8 on.
        line.text = validUtf8 || profile_codec::isValidUtf8(line.raw)
                        ? line.raw
                        : profile_codec::decodeToUtf8(line.raw, "UTF-8", 1);
        break;
      case ProfileEncoding::Utf16Le:
      case ProfileEncoding::Utf16Be:
        line.text = profile_codec::decodeToUtf8(line.raw, utf16, 2);
        break;
      case ProfileEncoding::LegacyCodePage:
        line.codePage = codePage;
        line.text = profile_codec::decodeToUtf8(line.raw, codePage, 1);
        break;
    }
    file.classify(line);
    if (line.kind == LineKind::Section) {
      codePage = file.codePageForSection(line.name);
      line.codePage = codePage;
    }
    file.lines_.push_back(std::move(line));
  }
  return file;
}

void ProfileFile::classify(Line& line) const {
  line.kind = LineKind::Other;
  line.name.clear();
  line.value.clear();
  line.valueOffset = 0;
  const std::string_view text = line.text;
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == npos) {
    line.kind = LineKind::Blank;
    return;
  }
  if (text[first] == ';') {
    line.kind = LineKind::Comment;
    return;
  }
  if (text[first] == '[') {
    std::size_t close = text.find(']', first + 1);
    if (close == npos) return;
    line.kind = LineKind::Section;
    line.name = trim(text.substr(first + 1, close - first - 1));
    return;
  }
  std::size_t equals = text.find('=', first);
  if (equals == npos) return;
  std::string_view key = trim(text.substr(first, equals - first));
  if (key.empty()) return;
  line.kind = LineKind::Entry;
  line.name = key;
  std::size_t valueStart = text.find_first_not_of(kBlanks, equals + 1);
  line.valueOffset = valueStart == npos ? text.size() : valueStart;
  line.value = trim(text.substr(line.valueOffset));
}

const char* ProfileFile::codePageForSection(std::string_view section) const {
  switch (options_.legacyCodePage) {
    case LegacyCodePage::Gbk:
      return kGbk;
    case LegacyCodePage::Big5:
      return kBig5;
    case LegacyCodePage::BySection:
      break;
  }
  return sameName(section, kTraditionalSection) ? kBig5 : kGbk;
}

std::optional<std::string> ProfileFile::encodeLine(std::string_view text,
                                                   const char* codePage) const {
  switch (encoding_) {
    case ProfileEncoding::Utf8:
    case ProfileEncoding::Utf8WithBom:
      return std::string(text);
    case ProfileEncoding::Utf16Le:
      return profile_codec::convert(text, "UTF-8", "UTF-16LE");
    case ProfileEncoding::Utf16Be:
      return profile_codec::convert(text, "UTF-8", "UTF-16BE");
    case ProfileEncoding::LegacyCodePage:
      return profile_codec::convert(text, "UTF-8", codePage);
  }
  return std::nullopt;
}

std::string ProfileFile::defaultEnding() const {
  for (const Line& line : lines_) {
    if (!line.ending.empty()) return line.ending;
  }
  return encodeLine("\n", kGbk).value_or("\n");
}

std::size_t ProfileFile::findSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::Section && sameName(lines_[i].name, section)) return i;
  }
  return npos;
}

std::size_t ProfileFile::findKey(std::size_t s, std::string_view key) const {
  for (std::size_t i = s + 1; i < lines_.size() && lines_[i].kind != LineKind::Section; ++i) {
    if (lines_[i].kind == LineKind::Entry && sameName(lines_[i].name, key)) return i;
  }
  return npos;
}

std::optional<std::string> ProfileFile::value(std::string_view section,
                                              std::string_view key) const {
  std::size_t s = findSection(section);
  if (s == npos) return std::nullopt;
  std::size_t k = findKey(s, key);
  if (k == npos) return std::nullopt;
  return stripQuotes(lines_[k].value);
}

std::string ProfileFile::value(std::string_view section, std::string_view key,
                               std::string_view defaultValue) const {
  return value(section, key).value_or(std::string(defaultValue));
}

bool ProfileFile::hasSection(std::string_view section) const {
  return findSection(section) != npos;
}

std::vector<std::string> ProfileFile::sectionNames() const {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::Section && findSection(lines_[i].name) == i) {
      names.push_back(lines_[i].name);
    }
  }
  return names;
}

std::vector<std::string> ProfileFile::keyNames(std::string_view section) const {
  std::vector<std::string> names;
  std::size_t s = findSection(section);
  if (s == npos) return names;
  for (std::size_t i = s + 1; i < lines_.size() && lines_[i].kind != LineKind::Section; ++i) {
    if (lines_[i].kind == LineKind::Entry && findKey(s, lines_[i].name) == i) {
      names.push_back(lines_[i].name);
    }
  }
  return names;
}

void ProfileFile::insertLine(std::size_t at, Line line) {
  std::string eol = defaultEnding();
  if (at > 0 && at == lines_.size() && lines_[at - 1].ending.empty()) {
    // Appending after an unterminated last line: end it, and leave the new last line
    // unterminated as the file was.
    lines_[at - 1].ending = eol;
    line.ending.clear();
  } else {
    line.ending = eol;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

bool ProfileFile::setValue(std::string_view section, std::string_view key, std::string_view value,
                           std::string* error) {
  if (section.empty() || trim(section) != section || section.find(']') != npos ||
      hasLineBreakOrNul(section) || !profile_codec::isValidUtf8(section)) {
    setError(error, "invalid section name");
    return false;
  }
  if (key.empty() || trim(key) != key || key.find('=') != npos || key.front() == '[' ||
      key.front() == ';' || hasLineBreakOrNul(key) || !profile_codec::isValidUtf8(key)) {
    setError(error, "invalid key name");
    return false;
  }
  if (hasLineBreakOrNul(value) || !profile_codec::isValidUtf8(value)) {
    setError(error, "invalid value");
    return false;
  }
  const std::string cannotEncode = "the file's encoding cannot represent the text";

  std::size_t s = findSection(section);
  if (s != npos) {
    std::size_t k = findKey(s, key);
    if (k != npos) {
      Line& line = lines_[k];
      if (line.value == value) return true;  // same value: leave the line as it is
      std::string text = line.text.substr(0, line.valueOffset) + std::string(value);
      std::optional<std::string> raw = encodeLine(text, line.codePage);
      if (!raw) {
        setError(error, cannotEncode);
        return false;
      }
      line.text = std::move(text);
      line.raw = std::move(*raw);
      classify(line);
      return true;
    }
    std::size_t last = s;
    for (std::size_t i = s + 1; i < lines_.size() && lines_[i].kind != LineKind::Section; ++i) {
      if (lines_[i].kind == LineKind::Entry) last = i;
    }
    Line line;
    line.codePage =
        lines_[s].codePage != nullptr ? lines_[s].codePage : codePageForSection(lines_[s].name);
    line.text = std::string(key) + "=" + std::string(value);
    std::optional<std::string> raw = encodeLine(line.text, line.codePage);
    if (!raw) {
      setError(error, cannotEncode);
      return false;
    }
    line.raw = std::move(*raw);
    classify(line);
    insertLine(last + 1, std::move(line));
    return true;
  }

  Line header;
  Line entry;
  header.codePage = entry.codePage = codePageForSection(section);
  header.text = "[" + std::string(section) + "]";
  entry.text = std::string(key) + "=" + std::string(value);
  std::optional<std::string> headerRaw = encodeLine(header.text, header.codePage);
  std::optional<std::string> entryRaw = encodeLine(entry.text, entry.codePage);
  if (!headerRaw || !entryRaw) {
    setError(error, cannotEncode);
    return false;
  }
  header.raw = std::move(*headerRaw);
  entry.raw = std::move(*entryRaw);
  classify(header);
  classify(entry);
  insertLine(lines_.size(), std::move(header));
  insertLine(lines_.size(), std::move(entry));
  return true;
}

bool ProfileFile::removeKey(std::string_view section, std::string_view key) {
  std::size_t s = findSection(section);
  if (s == npos) return false;
  std::size_t k = findKey(s, key);
  if (k == npos) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
  return true;
}

std::string ProfileFile::bytes() const {
  std::string out = bom_;
  for (const Line& line : lines_) {
    out += line.raw;
    out += line.ending;
  }
  return out;
}

bool ProfileFile::save(const std::filesystem::path& path, std::string* error) const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(target, ec)) {
    fs::path resolved = fs::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";

  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  const mode_t mode = existed ? (old.st_mode & 07777) : (0666 & ~currentUmask());

  std::string tempName = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(tempName.data());
  if (fd < 0) {
    setError(error, std::string("cannot create a temporary file: ") + std::strerror(errno));
    return false;
  }
  auto fail = [&](const char* what) {
    setError(error, std::string(what) + ": " + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    ::unlink(tempName.c_str());
    return false;
  };
  if (!writeAll(fd, bytes())) return fail("cannot write the temporary file");
  if (::fchmod(fd, mode) != 0) return fail("cannot set the file mode");
  if (existed && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
    // Keeps the owner when root edits another user's file; failure only changes the owner.
    [[maybe_unused]] int ignored = ::fchown(fd, old.st_uid, old.st_gid);
  }
  if (::fsync(fd) != 0) return fail("cannot flush the temporary file");
  if (::close(fd) != 0) {
    fd = -1;
    return fail("cannot close the temporary file");
  }
  fd = -1;
  if (::rename(tempName.c_str(), target.c_str()) != 0) return fail("cannot replace the file");
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

std::string getPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue,
                                    const std::filesystem::path& file, ProfileOptions options) {
  if (std::optional<std::string> value = ProfileFile::read(file, options).value(section, key)) {
    return *value;
  }
  std::size_t end = defaultValue.find_last_not_of(kBlanks);
  return std::string(defaultValue.substr(0, end == npos ? 0 : end + 1));
}

std::size_t getPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, char* buffer, std::size_t size,
                                    const std::filesystem::path& file, ProfileOptions options) {
  if (buffer == nullptr || size == 0) return 0;
  std::string text = getPrivateProfileString(section, key, defaultValue, file, options);
  std::size_t n = profile_codec::utf8PrefixLength(text, size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

bool writePrivateProfileString(std::string_view section, std::string_view key,
                               std::optional<std::string_view> value,
                               const std::filesystem::path& file, std::string* error,
                               ProfileOptions options) {
  ProfileFile profile = ProfileFile::read(file, options);
  if (!profile.readError().empty()) {
    setError(error, "cannot read " + file.string() + ": " + profile.readError());
    return false;
  }
  const std::string before = profile.bytes();
  if (!value) {
    if (!profile.removeKey(section, key)) return true;
  } else if (!profile.setValue(section, key, *value, error)) {
    return false;
  }
  if (profile.exists() && profile.bytes() == before) return true;
  return profile.save(file, error);
}

}  // namespace common
