// Reading profile files once: look-ups read a file again only when it changed, writes are seen
// by the next look-up, and what cannot be a profile file is refused without being read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/profile_file.h"
#include "common/testing/fifo_guard.h"
#include "common/testing/file_age.h"
#include "profile_test_support.h"

namespace {

namespace fs = std::filesystem;
using common::ProfileCache;
using common::ProfileFile;
using common::ProfileFileStatus;
using profile_test::TempDir;
using profile_test::writeFile;

using common::testing::setAge;

std::optional<std::string> lookUp(const fs::path& path) {
  return ProfileCache::process().get(path)->value("S", "k");
}

std::uint64_t reads() {
  return ProfileCache::process().fileReads();
}

TEST(ProfileCache, ReadsAFileOnceAndAgainOnlyWhenItChanged) {
  TempDir dir;
  const fs::path path = dir / "lang.ini";
  writeFile(path, "[S]\nk=one\n");
  setAge(path, 3600);
  const std::uint64_t start = reads();
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(lookUp(path), "one");
    EXPECT_EQ(common::getPrivateProfileString("S", "k", "", path), "one");
  }
  EXPECT_EQ(reads() - start, 1u);

  struct Change {
    const char* name;
    std::function<void()> apply;
    std::optional<std::string> expected;
    std::uint64_t reads;  // files read for the two look-ups after the change
  };
  const std::vector<Change> changes = {
      {"rewritten in place with the same size",
       [&] {
         writeFile(path, "[S]\nk=two\n");
         setAge(path, 3000);
       },
       "two", 1},
      {"replaced through a rename, same size and time",
       [&] {
         writeFile(dir / "new.ini", "[S]\nk=six\n");
         setAge(dir / "new.ini", 3000);
         fs::rename(dir / "new.ini", path);
       },
       "six", 1},
      {"written through the profile calls",
       [&] {
         ASSERT_TRUE(common::writePrivateProfileString("S", "k", "seven", path));
         setAge(path, 2000);
       },
       "seven", 1},
      {"removed", [&] { fs::remove(path); }, std::nullopt, 0},
      {"back again",
       [&] {
         writeFile(path, "[S]\nk=ten\n");
         setAge(path, 1000);
       },
       "ten", 1},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    change.apply();
    const std::uint64_t before = reads();
    EXPECT_EQ(lookUp(path), change.expected);
    EXPECT_EQ(lookUp(path), change.expected);
    EXPECT_EQ(reads() - before, change.reads);
  }
}

TEST(ProfileCache, AFileChangedJustBeforeItWasReadIsReadAgain) {
  // Two writes within one timestamp tick leave the same size and times; a read that close to the
  // last change is not trusted.
  TempDir dir;
  const fs::path path = dir / "lang.ini";
  writeFile(path, "[S]\nk=one\n");
  struct stat first {};
  ASSERT_EQ(::stat(path.c_str(), &first), 0);
  ProfileCache cache;
  EXPECT_EQ(cache.get(path)->value("S", "k"), "one");

  writeFile(path, "[S]\nk=two\n");
  const timespec times[2] = {first.st_atim, first.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(cache.get(path)->value("S", "k"), "two");
  EXPECT_EQ(cache.fileReads(), 2u);

  setAge(path, 3600);
  cache.get(path);
  cache.get(path);
  EXPECT_EQ(cache.fileReads(), 3u);
}

TEST(ProfileCache, KeepsTheMostRecentlyUsedFiles) {
  TempDir dir;
  ProfileCache cache(2);
  for (const char* name : {"a.ini", "b.ini", "c.ini"}) {
    writeFile(dir / name, std::string("[S]\nk=") + name + "\n");
    setAge(dir / name, 3600);
  }
  for (const char* name : {"a.ini", "b.ini", "a.ini", "c.ini", "a.ini"}) {
    EXPECT_EQ(cache.get(dir / name)->value("S", "k"), name);
  }
  EXPECT_EQ(cache.fileReads(), 3u);  // b was dropped for c; a stayed
  cache.get(dir / "b.ini");
  EXPECT_EQ(cache.fileReads(), 4u);
}

// --- refused files ------------------------------------------------------------------------

struct Refusal {
  const char* name;
  fs::path path;
  ProfileFileStatus status;
  bool writable;  // in the scratch folder: a write is tried and must be refused
};

TEST(ProfileRead, RefusesWhatCannotBeAProfileFileWithoutWaiting) {
  TempDir dir;
  const fs::path fifo = dir / "fifo.ini";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir / "folder.ini");
  // A valid start, so reading it would find the key.
  const fs::path large = dir / "large.ini";
  writeFile(large, "[S]\nk=v\n");
  fs::resize_file(large, common::kMaxProfileFileSize + 1);

  std::vector<Refusal> cases = {
      {"fifo", fifo, ProfileFileStatus::NotRegular, true},
      {"folder", dir / "folder.ini", ProfileFileStatus::NotRegular, true},
      {"larger than the cap", large, ProfileFileStatus::TooLarge, true},
  };
  for (const char* device : {"/dev/null", "/dev/zero"}) {
    struct stat st {};
    if (::stat(device, &st) == 0 && S_ISCHR(st.st_mode)) {
      cases.push_back({device, device, ProfileFileStatus::NotRegular, false});
    }
  }
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common::profileFileStatus(c.path), c.status);
    const std::uintmax_t sizeBefore =
        c.status == ProfileFileStatus::TooLarge ? fs::file_size(c.path) : 0;
    EXPECT_TRUE(common::testing::returnsWithoutWaitingOn(fifo, [&] {
      ProfileFile file = ProfileFile::read(c.path);
      EXPECT_FALSE(file.exists());
      EXPECT_FALSE(file.readError().empty());
      EXPECT_EQ(file.value("S", "k"), std::nullopt);
      EXPECT_EQ(common::getPrivateProfileString("S", "k", "default", c.path), "default");
      if (c.writable) {
        std::string error;
        EXPECT_FALSE(common::writePrivateProfileString("S", "k", "w", c.path, &error));
        EXPECT_NE(error.find(file.readError()), std::string::npos) << error;
      }
    }));
    EXPECT_EQ(common::profileFileStatus(c.path), c.status);  // left as it was
    if (sizeBefore != 0) {
      EXPECT_EQ(fs::file_size(c.path), sizeBefore);
    }
  }
}

TEST(ProfileRead, AFileAtTheCapIsRead) {
  TempDir dir;
  const fs::path path = dir / "full.ini";
  writeFile(path, "[S]\nk=v\n");
  fs::resize_file(path, common::kMaxProfileFileSize);
  EXPECT_EQ(common::profileFileStatus(path), ProfileFileStatus::Regular);
  EXPECT_EQ(ProfileFile::read(path).value("S", "k"), "v");
  EXPECT_EQ(common::getPrivateProfileString("S", "k", "", path), "v");
}

TEST(ProfileRead, StatusOfMissingAndUnreachablePaths) {
  TempDir dir;
  writeFile(dir / "plain", "x");
  EXPECT_EQ(common::profileFileStatus(dir / "absent.ini"), ProfileFileStatus::Missing);
  EXPECT_EQ(common::profileFileStatus(dir / "plain" / "x.ini"), ProfileFileStatus::Inaccessible);
  EXPECT_EQ(common::profileFileStatus(dir / "plain"), ProfileFileStatus::Regular);
}

}  // namespace
