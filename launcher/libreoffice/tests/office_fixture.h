#pragma once
// A headless office of the test's own (private pipe and user profile under /tmp), or a skip with
// the reason when no office is installed.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/libreoffice/office_session.h"

namespace office::testing {

inline bool officeInstalled() {
  return access((std::string(kOfficeProgramFolder) + "/soffice").c_str(), X_OK) == 0;
}

// A folder removed at the end, with the office's user profile inside.
struct TempFolder {
  explicit TempFolder(const std::string& tag)
      : path("/tmp/model6284-" + tag + "-" + std::to_string(getpid())) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

inline std::shared_ptr<OfficeSession> startTestOffice(const TempFolder& folder,
                                                      const std::string& tag) {
  StartOptions options;
  options.pipeName = "model6284-test-" + tag + "-" + std::to_string(getpid());
  options.profileFolder = folder.path + "/profile";
  options.headless = true;
  return OfficeSession::start(options);
}

// An office started with a new profile resets the profile's extension registrations on its first
// start (it has no record of the office build yet), so a profile is prepared by one start of
// its own before unopkg installs into it.
inline void prepareProfile(const std::string& profileFolder, const std::string& pipeName) {
  StartOptions options;
  options.pipeName = pipeName;
  options.profileFolder = profileFolder;
  OfficeSession::start(options).reset();
}

// unopkg refuses to install for root into a user profile, so as root it runs as "nobody"
// (the profile folder is made writable for it). Returns unopkg's exit status and its output.
inline int runUnopkg(const std::vector<std::string>& arguments, const std::string& profileFolder,
                     std::string& output) {
  const std::string unopkg = std::string(kOfficeProgramFolder) + "/unopkg";
  const std::string outFile = profileFolder + ".unopkg.out";
  const bool root = geteuid() == 0;
  if (root) {
    std::filesystem::create_directories(profileFolder);
    std::filesystem::permissions(std::filesystem::path(profileFolder).parent_path(),
                                 std::filesystem::perms::all);
    std::filesystem::permissions(profileFolder, std::filesystem::perms::all);
    if (chown(profileFolder.c_str(), 65534, 65534) != 0) return -1;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(profileFolder))
      if (lchown(entry.path().c_str(), 65534, 65534) != 0) return -1;
  }
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    setenv("HOME", profileFolder.c_str(), 1);
    std::vector<std::string> args = {unopkg};
    args.insert(args.end(), arguments.begin(), arguments.end());
    args.push_back("-env:UserInstallation=" + toUtf8(fileUrl(profileFolder)));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(outFile);
  std::stringstream text;
  text << in.rdbuf();
  output = text.str();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A new hidden document of `factory` ("scalc", "swriter").
inline com::sun::star::uno::Reference<com::sun::star::lang::XComponent> newDocument(
    OfficeSession& session, const char* factory) {
  using namespace com::sun::star;
  uno::Sequence<beans::PropertyValue> args(1);
  args.getArray()[0].Name = "Hidden";
  args.getArray()[0].Value <<= true;
  return session.desktop()->loadComponentFromURL(
      "private:factory/" + rtl::OUString::createFromAscii(factory), "_blank", 0, args);
}

inline void storeAs(const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& doc,
                    const std::string& path, const char* filter) {
  using namespace com::sun::star;
  uno::Sequence<beans::PropertyValue> args(1);
  args.getArray()[0].Name = "FilterName";
  args.getArray()[0].Value <<= rtl::OUString::createFromAscii(filter);
  uno::Reference<frame::XStorable>(doc, uno::UNO_QUERY_THROW)->storeToURL(fileUrl(path), args);
}

inline void closeDocument(
    const com::sun::star::uno::Reference<com::sun::star::lang::XComponent>& doc) {
  using namespace com::sun::star;
  uno::Reference<util::XCloseable>(doc, uno::UNO_QUERY_THROW)->close(true);
}

}  // namespace office::testing
