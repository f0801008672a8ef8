#pragma once
// The known-resources file our VISA library's TCP/IP search lists, written for a test and named
// in MODEL6284_VISA_RESOURCES for as long as the fixture lives.

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace sim::testing {

class KnownResources {
 public:
  // `tag` keeps the files of tests running side by side apart.
  KnownResources(const std::string& tag, const std::vector<std::string>& resources)
      : path_(std::filesystem::temp_directory_path() /
              ("known-resources-" + tag + "-" + std::to_string(getpid()))) {
    std::ofstream out(path_);
    for (const std::string& r : resources) out << r << "\n";
    out.close();
    setenv("MODEL6284_VISA_RESOURCES", path_.c_str(), 1);
  }
  ~KnownResources() {
    unsetenv("MODEL6284_VISA_RESOURCES");
    std::filesystem::remove(path_);
  }
  KnownResources(const KnownResources&) = delete;
  KnownResources& operator=(const KnownResources&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sim::testing
