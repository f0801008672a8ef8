#pragma once
// Helpers for the record tests: a temporary record folder, slot files written directly with
// SQLite (independently of the code under test), a settable clock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"
#include "records/day_number.h"
#include "records/slot_reader.h"

namespace records::testing {

// A fresh folder under the system's temporary directory, removed with everything in it, whose
// path never contains "DB" (the folder rule of the record files looks for it).
class TempFolder {
 public:
  explicit TempFolder(const std::string& name = "records");
  const std::filesystem::path& path() const { return folder_->path(); }

 private:
  std::optional<common::testing::TempDir> folder_;
};

// Restores the process's current directory when it goes out of scope.
class CurrentDirectoryGuard {
 public:
  CurrentDirectoryGuard() : saved_(std::filesystem::current_path()) {}
  ~CurrentDirectoryGuard() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

class FixedClock : public LocalClock {
 public:
  explicit FixedClock(LocalTime t = LocalTime{2010, 11, 8, 14, 3, 27}) : time(t) {}
  LocalTime now() const override { return time; }
  LocalTime time;
};

std::filesystem::path slotFile(const std::filesystem::path& folder, int slot);

// Writes a record file with the given stamp (none when stamps is empty) and readings, in one
// transaction, the way the store lays it out.
void writeSlot(const std::filesystem::path& file, const std::vector<double>& stamps,
               const std::vector<Reading>& readings);
// Readings 0.5, 1.5, ... (value i + 0.5 at time of day i seconds).
std::vector<Reading> countingReadings(std::int64_t n);

// Everything in a record file, read with plain SQLite.
struct SlotContents {
  std::vector<double> stamps;
  std::vector<Reading> readings;
};
SlotContents readSlot(const std::filesystem::path& file);
// Runs SQL on a file (to build odd files); fails the test on an error.
void execSql(const std::filesystem::path& file, const std::string& sql);

// Runs `body` in a child process that cannot create files in `folder`: the folder is made
// read-only for the time, and a root process also gives up root in the child (root ignores
// permission bits). The child's result text is returned; nullopt when no such child could be
// arranged (the caller then skips).
std::optional<std::string> withoutWriteAccess(const std::filesystem::path& folder,
                                              const std::function<std::string()>& body);

std::string fileBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace records::testing
