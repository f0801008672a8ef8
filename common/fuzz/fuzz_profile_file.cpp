// Arbitrary bytes as a profile file, in every encoding: parsing never crashes and gives the
// file's bytes back unchanged; a key written (or deleted) reads back as a reader sees it, and
// every other key keeps its value; a refused change leaves the bytes alone.
//
// Input: byte 0 chooses the byte-order mark put in front (bits 0-1: none, UTF-8, UTF-16LE,
// UTF-16BE), the legacy code page (bits 2-3) and set or delete (bit 4); bytes 1-3 are the
// lengths (mod 32) of the section, key and value that follow; the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/profile_file.h"

namespace {

using common::ProfileFile;

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// What a reader gives for a written value: blanks around it dropped, then one pair of
// matching quotes.
std::string asRead(std::string_view value) {
  constexpr std::string_view kBlanks = " \t\v\f";
  std::size_t first = value.find_first_not_of(kBlanks);
  value = first == std::string_view::npos
              ? std::string_view{}
              : value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

using Snapshot = std::map<std::pair<std::string, std::string>, std::string>;

Snapshot snapshot(const ProfileFile& file) {
  Snapshot values;
  for (const std::string& section : file.sectionNames()) {
    for (const std::string& key : file.keyNames(section)) {
      values[{lowerAscii(section), lowerAscii(key)}] = file.value(section, key).value();
    }
  }
  return values;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t mode = data[0];
  std::size_t lengths[3] = {data[1] % 32u, data[2] % 32u, data[3] % 32u};
  std::string_view rest(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::string_view fields[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t n = lengths[i] < rest.size() ? lengths[i] : rest.size();
    fields[i] = rest.substr(0, n);
    rest.remove_prefix(n);
  }
  static constexpr std::string_view kBoms[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
  static constexpr common::LegacyCodePage kPages[] = {
      common::LegacyCodePage::BySection, common::LegacyCodePage::Gbk, common::LegacyCodePage::Big5,
      common::LegacyCodePage::BySection};
  const std::string bytes = std::string(kBoms[mode & 3u]) + std::string(rest);
  const common::ProfileOptions options{kPages[(mode >> 2) & 3u]};

  ProfileFile file = ProfileFile::parse(bytes, options);
  check(file.bytes() == bytes);
  const Snapshot before = snapshot(file);
  for (const auto& [name, value] : before) check(file.hasSection(name.first));

  const std::string section(fields[0]);
  const std::string key(fields[1]);
  const bool remove = (mode & 16u) != 0;
  std::string error;
  const bool changed = remove ? file.removeKey(section, key, &error)
                              : file.setValue(section, key, fields[2], &error);
  if (!changed) {
    check(file.bytes() == bytes);
    return 0;
  }

  ProfileFile again = ProfileFile::parse(file.bytes(), options);
  check(again.bytes() == file.bytes());
  Snapshot after = snapshot(again);
  const std::pair<std::string, std::string> written{lowerAscii(section), lowerAscii(key)};
  if (!remove) {
    check(again.value(section, key) == asRead(fields[2]));
  }
  // Deleting uncovers a later duplicate of the key, if any; writing changes only the key.
  Snapshot expected = before;
  expected.erase(written);
  after.erase(written);
  check(after == expected);
  return 0;
}
