#pragma once
// A shared documents folder with the library's ini file, for tests.

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace meterlog::testing {

// What a shell command prints on standard output.
inline std::string shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
  pclose(p);
  return out;
}

class SharedDocuments {
 public:
  explicit SharedDocuments(const std::string& tag) {
    root = std::filesystem::temp_directory_path() /
           ("meterlog-" + tag + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "Tevra/Counter/6284");
    ini = root / "Tevra/Counter/6284/Tevra6284.ini";
    setenv("MODEL6284_SHARED_DOCUMENTS", root.c_str(), 1);
  }
  ~SharedDocuments() {
    unsetenv("MODEL6284_SHARED_DOCUMENTS");
    std::filesystem::remove_all(root);
  }
  void write(const std::string& text) const { std::ofstream(ini, std::ios::binary) << text; }
  std::string read() const {
    std::ifstream in(ini, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root, ini;
};

}  // namespace meterlog::testing
