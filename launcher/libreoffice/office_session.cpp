/*
 * Connects the launcher to a LibreOffice process over a UNO bridge, either one already listening
 * at a URL or one it forks with an accept pipe. connect bootstraps the local UNO environment once
 * per process, retries resolving the remote component context every 100 ms until a deadline, and
 * builds the desktop from it. start launches soffice in a session of its own, connects with the
 * given timeout and records the child pid. The destructor ends and reaps that child only when
 * asked to. The UTF-8, OUString and file-URL helpers used by the other files are here too.
 */
#include "launcher/libreoffice/office_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/configuration/theDefaultProvider.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <filesystem>
#include <mutex>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>
#include <thread>
#include <vector>

namespace office {

using namespace com::sun::star;

std::string toUtf8(const rtl::OUString& text) {
  rtl::OString s = rtl::OUStringToOString(text, RTL_TEXTENCODING_UTF8);
  // The explicit length keeps embedded NUL characters that a C-string copy would cut off.
  return std::string(s.getStr(), static_cast<std::size_t>(s.getLength()));
}

rtl::OUString fromUtf8(const std::string& text) {
  return rtl::OStringToOUString(rtl::OString(text.c_str(), static_cast<sal_Int32>(text.size())),
                                RTL_TEXTENCODING_UTF8);
}

rtl::OUString fileUrl(const std::string& path) {
  std::error_code ec;
  // A relative path becomes absolute against the working directory; if that fails, the path goes
  // on as given, and the conversion throws for what it cannot turn into a file URL.
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  rtl::OUString url;
  if (osl::FileBase::getFileURLFromSystemPath(fromUtf8(ec ? path : absolute.string()), url) !=
      osl::FileBase::E_None)
    throw OfficeError("not a file path: " + path);
  return url;
}

namespace {

// The local UNO environment, once per process. The office's API types must be known before
// bootstrapping, or the first remote call with an office type crashes the client.
uno::Reference<uno::XComponentContext> localContext() {
  static std::once_flag once;
  static uno::Reference<uno::XComponentContext> context;
  std::call_once(once, [] {
    // The extra types must be set before the bootstrap below reads them. If bootstrapping throws,
    // call_once leaves the flag unset, so a later connect tries again.
    rtl::Bootstrap::set("URE_MORE_TYPES", fromUtf8(std::string("file://") + kOfficeProgramFolder +
                                                   "/types/offapi.rdb"));
    context = cppu::defaultBootstrap_InitialComponentContext();
  });
  return context;
}

}  // namespace

std::unique_ptr<OfficeSession> OfficeSession::connect(const std::string& unoUrl, int timeoutMs) {
  uno::Reference<uno::XComponentContext> local;
  try {
    local = localContext();
  } catch (const uno::Exception& e) {
    throw OfficeError("UNO bootstrap failed: " + toUtf8(e.Message));
  }
  auto resolver = bridge::UnoUrlResolver::create(local);
  // A timeout of 0 puts the deadline in the past, so exactly one attempt is made.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string last;
  for (;;) {
    try {
      uno::Reference<uno::XComponentContext> remote(resolver->resolve(fromUtf8(unoUrl)),
                                                    uno::UNO_QUERY_THROW);
      std::unique_ptr<OfficeSession> session(new OfficeSession);
      session->context_ = remote;
      session->desktop_ = frame::Desktop::create(remote);
      return session;
    } catch (const uno::Exception& e) {
      // Only the last failure's message reaches the final error.
      last = toUtf8(e.Message);
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw OfficeError("cannot connect to the office at " + unoUrl + ": " + last);
}

std::unique_ptr<OfficeSession> OfficeSession::start(const StartOptions& options) {
  const std::string soffice = std::string(kOfficeProgramFolder) + "/soffice";
  // Checked before forking, so a missing program gives a direct error rather than a child that
  // exits with 127.
  if (access(soffice.c_str(), X_OK) != 0) throw OfficeError("no office at " + soffice);
  std::vector<std::string> args = {soffice, "--norestore", "--nologo", "--nolockcheck",
                                   "--accept=pipe,name=" + options.pipeName + ";urp;"};
  if (options.headless) {
    args.push_back("--headless");
    args.push_back("--invisible");
    args.push_back("--nodefault");
  }
  if (!options.profileFolder.empty())
    args.push_back("-env:UserInstallation=" + toUtf8(fileUrl(options.profileFolder)));
  std::vector<char*> argv;
  // argv points into the strings of args, which stay alive until execv replaces the child.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw OfficeError("cannot start the office");
  if (pid == 0) {
    // A session of its own, so the office outlives us when asked to and our signals miss it.
    setsid();
    if (!options.outputFile.empty()) {
      // Output is appended so earlier output is kept; if the file cannot be opened, the child
      // keeps the inherited stdout and stderr.
      int fd = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
    }
    execv(argv[0], argv.data());
    // _exit rather than exit, so a child whose exec failed runs none of the parent's atexit
    // handlers or stdio flushes.
    _exit(127);
  }
  std::unique_ptr<OfficeSession> session;
  try {
    session = connect("uno:pipe,name=" + options.pipeName + ";urp;StarOffice.ComponentContext",
                      options.connectTimeoutMs);
  } catch (...) {
    // An office that never accepts is killed and reaped so no stray process is left, then the
    // connect error is rethrown.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    throw;
  }
  session->child_ = pid;
  session->terminateOnClose_ = options.terminateOnClose;
  session->headless_ = options.headless;
  return session;
}

OfficeSession::~OfficeSession() {
  // Only a session holding a non-negative child pid ends its office.
  if (child_ < 0) return;
  if (!terminateOnClose_) return;  // left running on purpose; reaped by init once we end
  try {
    // terminate can fail when the office is already gone; the error is ignored and the wait below
    // decides.
    desktop_->terminate();
  } catch (const uno::Exception&) {
  }
  // Remote references are dropped before waiting, so nothing here still holds the office's
  // objects.
  desktop_.clear();
  context_.clear();
  // Give it time to shut down cleanly, then make sure.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(child_, nullptr, WNOHANG) == child_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
}

std::string OfficeSession::version() const {
  try {
    // The product version is read from the configuration node /org.openoffice.Setup/Product, key
    // ooSetupVersion. A missing key throws and becomes an OfficeError; a value that is not a
    // string leaves v empty.
    auto provider = configuration::theDefaultProvider::get(context_);
    beans::PropertyValue path;
    path.Name = "nodepath";
    path.Value <<= rtl::OUString("/org.openoffice.Setup/Product");
    uno::Sequence<uno::Any> args(1);
    args.getArray()[0] <<= path;
    uno::Reference<container::XNameAccess> product(
        provider->createInstanceWithArguments("com.sun.star.configuration.ConfigurationAccess",
                                              args),
        uno::UNO_QUERY_THROW);
    rtl::OUString v;
    product->getByName("ooSetupVersion") >>= v;
    return toUtf8(v);
  } catch (const uno::Exception& e) {
    throw OfficeError("cannot read the office version: " + toUtf8(e.Message));
  }
}

}  // namespace office
