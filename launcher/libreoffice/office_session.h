#pragma once
// A connection to a LibreOffice process over UNO: to one already accepting connections, or to
// one we start (headless for tests, with its own user profile folder).

#include <sys/types.h>

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <memory>
#include <stdexcept>
#include <string>

namespace office {

class OfficeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct StartOptions {
  std::string pipeName;       // the office accepts "pipe,name=<pipeName>;urp;"
  std::string profileFolder;  // -env:UserInstallation when not empty
  bool headless = true;
  bool terminateOnClose = true;  // false: the office keeps running after we are gone
  int connectTimeoutMs = 60000;
  std::string outputFile;  // the office's standard output and error go here when not empty
};

class OfficeSession {
 public:
  // Connects to an office accepting at `unoUrl`, e.g.
  // "uno:pipe,name=model6284-office;urp;StarOffice.ComponentContext". Throws OfficeError.
  static std::unique_ptr<OfficeSession> connect(const std::string& unoUrl, int timeoutMs);
  // Starts soffice and connects to it. Throws OfficeError.
  static std::unique_ptr<OfficeSession> start(const StartOptions& options);

  ~OfficeSession();
  OfficeSession(const OfficeSession&) = delete;
  OfficeSession& operator=(const OfficeSession&) = delete;

  const com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext>& context() const {
    return context_;
  }
  const com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2>& desktop() const {
    return desktop_;
  }
  // True for an office we started headless: documents then load hidden, as a headless Calc
  // cannot lay out a document window (it aborts).
  bool headless() const { return headless_; }
  // The office's version, e.g. "7.4" (the product's setup version).
  std::string version() const;

 private:
  OfficeSession() = default;
  com::sun::star::uno::Reference<com::sun::star::uno::XComponentContext> context_;
  com::sun::star::uno::Reference<com::sun::star::frame::XDesktop2> desktop_;
  pid_t child_ = -1;
  bool terminateOnClose_ = false;
  bool headless_ = false;
};

// UTF-8 <-> UNO strings, and a local path to a file URL (relative paths against the current
// folder).
std::string toUtf8(const rtl::OUString& text);
rtl::OUString fromUtf8(const std::string& text);
rtl::OUString fileUrl(const std::string& path);

// The program folder of the office we link against.
inline constexpr const char* kOfficeProgramFolder = "/usr/lib/libreoffice/program";

}  // namespace office
