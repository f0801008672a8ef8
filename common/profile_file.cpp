#include "common/profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <tuple>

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

// Calls line(raw, ending) for each line of bytes, split on 1-byte units (UTF-8 and the code
// pages, whose trail bytes never take the values of CR or LF) or 2-byte UTF-16 units. The
// ending is empty on an unterminated last line.
template <class LineFn>
void forEachLine(std::string_view bytes, std::size_t unit, bool bigEndian, LineFn&& line) {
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
      line(bytes.substr(start, i - start), bytes.substr(i, endingLength));
      i += endingLength;
      start = i;
    } else {
      i += unit;
    }
  }
  if (start < bytes.size()) line(bytes.substr(start), std::string_view{});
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

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

const std::string& tooLargeText() {
  static const std::string text =
      "larger than " + std::to_string(kMaxProfileFileSize) + " bytes, not a profile file";
  return text;
}

// Why a file is not read, or null for a regular file within the size cap.
const char* refusalOf(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxProfileFileSize) return tooLargeText().c_str();
  return nullptr;
}

enum class Reading { Ok, Missing, Failed };

// Reads a regular file of at most kMaxProfileFileSize bytes; st is what fstat said of the file
// read. The path is looked at before it is opened, so a device is never opened and a FIFO never
// waited on; the open descriptor is looked at again in case the path changed in between.
Reading readProfileBytes(const std::filesystem::path& path, std::string& bytes, struct stat& st,
                         std::string& error) {
  auto failure = [&](const char* reason) {
    error = reason;
    return Reading::Failed;
  };
  if (::stat(path.c_str(), &st) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? Reading::Missing : failure(std::strerror(errno));
  }
  if (const char* refusal = refusalOf(st)) return failure(refusal);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? Reading::Missing : failure(std::strerror(errno));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) return failure(std::strerror(errno));
  if (const char* refusal = refusalOf(st)) return failure(refusal);

  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(std::strerror(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read is held to the same cap.
    if (bytes.size() > kMaxProfileFileSize) return failure(tooLargeText().c_str());
  }
  return Reading::Ok;
}

}  // namespace

ProfileFileStatus profileFileStatus(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? ProfileFileStatus::Missing : ProfileFileStatus::Inaccessible;
  }
  if (!S_ISREG(st.st_mode)) return ProfileFileStatus::NotRegular;
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxProfileFileSize) {
    return ProfileFileStatus::TooLarge;
  }
  return ProfileFileStatus::Regular;
}

ProfileFile ProfileFile::refused(ProfileOptions options, std::string reason) {
  ProfileFile file;
  file.options_ = options;
  file.readError_ = std::move(reason);
  return file;
}

ProfileFile ProfileFile::read(const std::filesystem::path& path, ProfileOptions options) {
  std::string bytes;
  std::string error;
  struct stat st {};
  switch (readProfileBytes(path, bytes, st, error)) {
    case Reading::Ok:
      return parse(bytes, options);
    case Reading::Missing:
      return refused(options, {});
    case Reading::Failed:
      break;
  }
  return refused(options, std::move(error));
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
  if (unit == 2 && bytes.size() % 2 != 0) {
    // Half a code unit at the end (a cut copy, or bytes appended by a tool that does not know
    // the encoding): no text, but kept so the file's bytes survive a rewrite.
    file.partialUnit_ = bytes.substr(bytes.size() - 1);
    bytes.remove_suffix(1);
  }
  // Whole-file check once, so valid files skip the per-line one.
  const bool validUtf8 =
      file.encoding_ == ProfileEncoding::Utf8 ||
      (file.encoding_ == ProfileEncoding::Utf8WithBom && profile_codec::isValidUtf8(bytes));

  const char* codePage = file.codePageForSection({});
  const bool bigEndian = file.encoding_ == ProfileEncoding::Utf16Be;
  forEachLine(bytes, unit, bigEndian, [&](std::string_view raw, std::string_view ending) {
    if (file.firstEnding_.empty()) file.firstEnding_ = ending;
    Line line;
    line.raw = raw;
    line.ending = ending;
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
    // Only an entry's text is needed again (to rewrite its value). Lines that are neither
    // section nor entry are never changed, so a run of them is kept as one: a file of blank
    // lines costs little more memory than its bytes.
    if (line.kind != LineKind::Entry) std::string().swap(line.text);
    const bool passThrough = line.kind != LineKind::Entry && line.kind != LineKind::Section;
    if (passThrough && !file.lines_.empty() && file.lines_.back().kind == LineKind::Other) {
      Line& run = file.lines_.back();
      run.raw += run.ending;
      run.raw += line.raw;
      run.ending = std::move(line.ending);
      return;
    }
    if (passThrough) line.kind = LineKind::Other;
    file.lines_.push_back(std::move(line));
  });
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
  if (!firstEnding_.empty()) return firstEnding_;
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

const char* ProfileFile::codePageAtEnd() const {
  return lines_.empty() ? codePageForSection({}) : lines_.back().codePage;
}

bool ProfileFile::readsBackTheSame() const {
  using Visible = std::vector<std::tuple<LineKind, std::string_view, std::string_view>>;
  auto visible = [](const ProfileFile& file) {
    Visible lines;
    for (const Line& line : file.lines_) {
      if (line.kind == LineKind::Section || line.kind == LineKind::Entry) {
        lines.emplace_back(line.kind, line.name, line.value);
      }
    }
    return lines;
  };
  return visible(parse(bytes(), options_)) == visible(*this);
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
  std::size_t s = findSection(section);
  if (s != npos) {
    std::size_t k = findKey(s, key);
    if (k != npos && lines_[k].value == value) return true;  // same value: leave the line alone
  }
  // Changed on a copy: a legacy file that the change would make pass for UTF-8 reads back with
  // other texts, and is left as it was.
  std::vector<Line> before = lines_;
  if (!applyValue(s, section, key, value, error)) return false;
  if (!readsBackTheSame()) {
    lines_ = std::move(before);
    setError(error, "the file would read back differently after the change");
    return false;
  }
  return true;
}

bool ProfileFile::applyValue(std::size_t s, std::string_view section, std::string_view key,
                             std::string_view value, std::string* error) {
  const std::string cannotEncode = "the file's encoding cannot represent the text";
  if (s != npos) {
    std::size_t k = findKey(s, key);
    if (k != npos) {
      Line& line = lines_[k];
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
  // The header is decoded in the code page in effect before it; the lines after it in its own.
  header.codePage = entry.codePage = codePageForSection(section);
  header.text = "[" + std::string(section) + "]";
  entry.text = std::string(key) + "=" + std::string(value);
  std::optional<std::string> headerRaw = encodeLine(header.text, codePageAtEnd());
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

bool ProfileFile::removeKey(std::string_view section, std::string_view key, std::string* error) {
  std::size_t s = findSection(section);
  if (s == npos) return false;
  std::size_t k = findKey(s, key);
  if (k == npos) return false;
  std::vector<Line> before = lines_;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
  if (!readsBackTheSame()) {
    lines_ = std::move(before);
    setError(error, "the file would read back differently after the change");
    return false;
  }
  return true;
}

std::string ProfileFile::bytes() const {
  std::string out = bom_;
  for (const Line& line : lines_) {
    out += line.raw;
    out += line.ending;
  }
  out += partialUnit_;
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
  ProfileCache::process().clear();
  return true;
}

// --- cache --------------------------------------------------------------------------------

std::shared_ptr<const ProfileFile> ProfileCache::get(const std::filesystem::path& path,
                                                     ProfileOptions options) {
  const std::string name = path.string();
  auto matches = [&](const Entry& entry) {
    return entry.path == name && entry.codePage == options.legacyCodePage;
  };
  auto stampOf = [](const struct stat& st) {
    return Stamp{static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino),
                 static_cast<std::uintmax_t>(st.st_size), nanoseconds(st.st_mtim),
                 nanoseconds(st.st_ctim)};
  };

  struct stat st {};
  const bool readable = ::stat(path.c_str(), &st) == 0 && refusalOf(st) == nullptr;
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), matches);
  if (readable && it != entries_.end() && !it->racy && it->stamp == stampOf(st)) {
    entries_.splice(entries_.begin(), entries_, it);
    return it->file;
  }
  if (it != entries_.end()) entries_.erase(it);
  // Missing, refused or vanished: ProfileFile::read looks again and says why, without reading.
  if (!readable) return std::make_shared<const ProfileFile>(ProfileFile::read(path, options));

  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t readStart = nanoseconds(now);
  std::string bytes;
  std::string error;
  switch (readProfileBytes(path, bytes, st, error)) {
    case Reading::Missing:
      return std::make_shared<const ProfileFile>(ProfileFile::refused(options, {}));
    case Reading::Failed:
      return std::make_shared<const ProfileFile>(ProfileFile::refused(options, std::move(error)));
    case Reading::Ok:
      break;
  }
  ++reads_;
  Entry entry;
  entry.path = name;
  entry.codePage = options.legacyCodePage;
  entry.stamp = stampOf(st);
  entry.racy = entry.stamp.modifiedNs > readStart - kRacyWindowNs;
  entry.file = std::make_shared<const ProfileFile>(ProfileFile::parse(bytes, options));
  entries_.push_front(std::move(entry));
  while (entries_.size() > capacity_) entries_.pop_back();
  return entries_.front().file;
}

void ProfileCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::uint64_t ProfileCache::fileReads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

ProfileCache& ProfileCache::process() {
  static ProfileCache cache;
  return cache;
}

std::string getPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue,
                                    const std::filesystem::path& file, ProfileOptions options) {
  if (std::optional<std::string> value =
          ProfileCache::process().get(file, options)->value(section, key)) {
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
    std::string why;
    if (!profile.removeKey(section, key, &why)) {
      if (why.empty()) return true;  // nothing to delete
      setError(error, std::move(why));
      return false;
    }
  } else if (!profile.setValue(section, key, *value, error)) {
    return false;
  }
  if (profile.exists() && profile.bytes() == before) return true;
  return profile.save(file, error);
}

}  // namespace common
