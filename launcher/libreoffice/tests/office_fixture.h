#pragma once
// A headless office of the test's own (private pipe and user profile under /tmp), or a skip with
// the reason when no office is installed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <filesystem>
#include <memory>
#include <string>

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
