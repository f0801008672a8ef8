/*
 * Implements the launcher's word-processor and spreadsheet hosts on a LibreOffice session reached
 * over UNO. Writer and Calc turn host operations into desktop calls: they load files with
 * AsTemplate or Hidden flags, enumerate open documents by service, and store or show them. guarded
 * turns UNO and office errors into HostFailure codes. Calc owns one CalcAddIn whose setInstalled
 * installs the extension and shows its toolbar. LibreOfficeBinding asks its factory for a fresh
 * session for each host it creates, and makeOfficeBinding points that factory at an existing or
 * newly started office.
 */
#include "launcher/libreoffice/libreoffice_binding.h"

#include <com/sun/star/awt/XWindow.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/util/XModifiable.hpp>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "launcher/libreoffice/extension_installer.h"
#include "launcher/office_binding.h"

namespace launcher {

using namespace com::sun::star;
using office::fromUtf8;
using office::toUtf8;

namespace {

// Runs a UNO call, turning its exceptions into the launcher's failures.
template <typename Call>
auto guarded(const char* what, Call&& call) -> decltype(call()) {
  // The return type follows the lambda, so void calls and value-returning calls share this
  // wrapper.
  try {
    return call();
  } catch (const uno::Exception& e) {
    // The operation name prefixes the message, as in "Documents.Add: ..."; OfficeErrors from the
    // session layer become cannot-create-object failures instead.
    throw HostFailure(HostFailure::kAutomationError, std::string(what) + ": " + toUtf8(e.Message));
  } catch (const office::OfficeError& e) {
    throw HostFailure(HostFailure::kCannotCreateObject, e.what());
  }
}

uno::Reference<lang::XComponent> loadDocument(const office::OfficeSession& session,
                                              const rtl::OUString& url, bool asTemplate) {
  // Only the flags that apply are added, so a plain visible load passes an empty argument
  // sequence.
  std::vector<beans::PropertyValue> list;
  // AsTemplate opens a new untitled document based on the file, leaving the template file itself
  // unchanged.
  if (asTemplate)
    list.emplace_back("AsTemplate", 0, uno::Any(true), beans::PropertyState_DIRECT_VALUE);
  // A headless session loads documents hidden, so no window is made for them.
  if (session.headless())
    list.emplace_back("Hidden", 0, uno::Any(true), beans::PropertyState_DIRECT_VALUE);
  uno::Sequence<beans::PropertyValue> args(list.data(), static_cast<sal_Int32>(list.size()));
  // "_blank" asks for a new frame each time; callers treat a null result as failure.
  return session.desktop()->loadComponentFromURL(url, "_blank", 0, args);
}

void checkFile(const std::string& path) {
  std::error_code ec;
  // Checked here so a missing file reports kFileNotFound instead of an office error; a path that
  // cannot be examined also counts as missing.
  if (!std::filesystem::is_regular_file(path, ec))
    throw HostFailure(HostFailure::kFileNotFound, "File not found: " + path);
}

std::vector<uno::Reference<frame::XModel>> documentsOf(const office::OfficeSession& session,
                                                       const char* service) {
  std::vector<uno::Reference<frame::XModel>> out;
  auto components = session.desktop()->getComponents()->createEnumeration();
  while (components->hasMoreElements()) {
    uno::Reference<lang::XServiceInfo> info(components->nextElement(), uno::UNO_QUERY);
    // Components without XServiceInfo are skipped. A match is queried for XModel and can yield a
    // null reference, which callers test with is().
    if (info.is() && info->supportsService(rtl::OUString::createFromAscii(service)))
      out.emplace_back(info, uno::UNO_QUERY);
  }
  return out;
}

void showDocuments(const office::OfficeSession& session,
                   const std::vector<uno::Reference<frame::XModel>>& documents) {
  if (session.headless()) return;  // no windows to show
  for (const auto& model : documents) {
    if (!model.is()) continue;
    auto controller = model->getCurrentController();
    if (!controller.is()) continue;
    auto frame = controller->getFrame();
    // The frame's container window is its top-level window; making it visible is what Visible =
    // true means here.
    if (frame.is() && frame->getContainerWindow().is())
      frame->getContainerWindow()->setVisible(true);
  }
}

constexpr const char* kTextDocument = "com.sun.star.text.TextDocument";
constexpr const char* kSpreadsheetDocument = "com.sun.star.sheet.SpreadsheetDocument";

class Writer : public WordProcessorHost {
 public:
  explicit Writer(std::shared_ptr<office::OfficeSession> s) : session_(std::move(s)) {}

  // The template must be an existing regular file; the new document stays open in the office and
  // is not returned.
  void addDocument(const std::string& templatePath) override {
    checkFile(templatePath);
    auto doc = guarded("Documents.Add", [&] {
      return loadDocument(*session_, office::fileUrl(templatePath), true);
    });
    if (!doc.is())
      throw HostFailure(HostFailure::kAutomationError,
                        "The template cannot be opened: " + templatePath);
  }
  std::string version() override {
    return guarded("Version", [&] { return session_->version(); });
  }
  CommandBar& commandBar(const std::string& name) override {
    // Writer's toolbars are UI configuration of the document, not objects with macro slots by
    // position; the launcher only asks for them from word-processor generation 11, which this
    // office never reports.
    throw HostFailure(HostFailure::kNotSupported, "No command bar " + name + " in LibreOffice");
  }
  // The flag is ignored. A text document is stored in place only if it has a file location, is
  // writable, and is modified or cannot report whether it is.
  void saveDocuments(bool) override {
    guarded("Documents.Save", [&] {
      for (const auto& model : documentsOf(*session_, kTextDocument)) {
        uno::Reference<frame::XStorable> storable(model, uno::UNO_QUERY);
        uno::Reference<util::XModifiable> modifiable(model, uno::UNO_QUERY);
        // Documents without a file of their own would need a file dialog: left unsaved.
        if (storable.is() && storable->hasLocation() && !storable->isReadonly() &&
            (!modifiable.is() || modifiable->isModified()))
          storable->store();
      }
    });
  }
  void setVisible(bool visible) override {
    // Only visible = true acts; hiding does nothing.
    if (!visible) return;
    guarded("Visible", [&] { showDocuments(*session_, documentsOf(*session_, kTextDocument)); });
  }

 private:
  std::shared_ptr<office::OfficeSession> session_;
};

// The add-in workbook is open in Calc already; what makes the logging add-in usable there is the
// suite's extension (the automation object, the toolbar and its dialogs). Installing the add-in
// therefore installs or enables that extension for the user and shows its toolbar.
class CalcAddIn : public AddIn {
 public:
  CalcAddIn(std::shared_ptr<office::OfficeSession> s, ExtensionSource e)
      : session_(std::move(s)), extension_(std::move(e)) {}
  // Uninstalling does nothing. Installing counts None, Enabled and Installed all as success, then
  // shows the toolbar.
  void setInstalled(bool installed) override {
    if (!installed) return;
    try {
      office::ensureExtension(*session_, extension_.packagePath, office::kExtensionIdentifier,
                              extension_.version);
    } catch (const office::OfficeError& e) {
      // Extension failures become automation errors with an "Installed:" prefix, not the
      // cannot-create-object failures guarded would give for OfficeError.
      throw HostFailure(HostFailure::kAutomationError, std::string("Installed: ") + e.what());
    }
    // A window opened before the extension arrived gets the toolbar too; an office without
    // windows (headless) has none to show it in.
    if (!session_->headless())
      guarded("Installed", [&] {
        // The window count is not checked, so no spreadsheet window open is no failure.
        return office::showToolbarInSpreadsheets(*session_, extension_.toolbarResource);
      });
  }

 private:
  std::shared_ptr<office::OfficeSession> session_;
  ExtensionSource extension_;
};

class Calc : public SpreadsheetHost {
 public:
  // addIn_ is declared after session_, so it is built after the session has been moved in and
  // shares that same session.
  Calc(std::shared_ptr<office::OfficeSession> s, std::string addInFolder, ExtensionSource e)
      : session_(std::move(s)),
        addInFolder_(std::move(addInFolder)),
        addIn_(session_, std::move(e)) {}

  void openWorkbook(const std::string& path) override {
    checkFile(path);
    // Opened as the file itself, not as a template, so saving writes back to path.
    auto doc = guarded("workbooks.open",
                       [&] { return loadDocument(*session_, office::fileUrl(path), false); });
    if (!doc.is())
      throw HostFailure(HostFailure::kAutomationError, "The workbook cannot be opened: " + path);
  }
  // Counts every spreadsheet document open in the office, including ones the user opened.
  int workbookCount() override {
    return guarded("workbooks.Count", [&] {
      return static_cast<int>(documentsOf(*session_, kSpreadsheetDocument).size());
    });
  }
  void addWorkbook() override {
    auto doc = guarded("workbooks.Add",
                       [&] { return loadDocument(*session_, "private:factory/scalc", false); });
    if (!doc.is()) throw HostFailure(HostFailure::kAutomationError, "No new workbook");
  }
  AddIn& addAddIn(const std::string& path, bool copyFile) override {
    // With copyFile the add-in file is first copied into the add-in folder, replacing a file of
    // the same name; without it nothing on disk changes. Either way the one CalcAddIn is returned,
    // whatever path names.
    if (copyFile) {
      namespace fs = std::filesystem;
      std::error_code ec;
      fs::create_directories(addInFolder_, ec);
      fs::path target = fs::path(addInFolder_) / fs::path(path).filename();
      // A file already in the add-in folder is not copied onto itself, e.g. path folder/book.xlam
      // with target folder/book.xlam.
      if (fs::absolute(path, ec) != fs::absolute(target, ec))
        fs::copy_file(path, target, fs::copy_options::overwrite_existing, ec);
      // Any error left in ec fails the call with code 1004 and the system's message.
      if (ec)
        throw HostFailure(
            1004, "AddIns.Add cannot copy " + path + " to " + addInFolder_ + ": " + ec.message());
    }
    return addIn_;
  }
  void setVisible(bool visible) override {
    if (!visible) return;
    guarded("Visible",
            [&] { showDocuments(*session_, documentsOf(*session_, kSpreadsheetDocument)); });
  }

 private:
  std::shared_ptr<office::OfficeSession> session_;
  std::string addInFolder_;
  CalcAddIn addIn_;
};

}  // namespace

LibreOfficeBinding::LibreOfficeBinding(SessionFactory sessions, std::string addInFolder,
                                       ExtensionSource extension)
    : sessions_(std::move(sessions)),
      addInFolder_(std::move(addInFolder)),
      extension_(std::move(extension)) {}

// Each call runs the factory anew; office errors and UNO exceptions from connecting or starting
// become cannot-create-object failures.
std::shared_ptr<office::OfficeSession> LibreOfficeBinding::session() {
  try {
    return sessions_();
  } catch (const office::OfficeError& e) {
    throw HostFailure(HostFailure::kCannotCreateObject, e.what());
  } catch (const uno::Exception& e) {
    throw HostFailure(HostFailure::kCannotCreateObject, toUtf8(e.Message));
  }
}

std::unique_ptr<WordProcessorHost> LibreOfficeBinding::createWordProcessor() {
  return std::make_unique<Writer>(session());
}

std::unique_ptr<SpreadsheetHost> LibreOfficeBinding::createSpreadsheet() {
  // Each host gets a session of its own from the factory.
  return std::make_unique<Calc>(session(), addInFolder_, extension_);
}

std::string defaultAddInFolder() {
  // Only non-empty overrides count; an empty variable falls through to the next choice.
  if (const char* f = std::getenv("MODEL6284_ADDIN_FOLDER"); f != nullptr && *f != '\0') return f;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x != '\0')
    return std::string(x) + "/model6284/addins";
  const char* home = std::getenv("HOME");
  // Without HOME the folder is relative to the working directory.
  return std::string(home != nullptr ? home : ".") + "/.local/share/model6284/addins";
}

ExtensionSource defaultExtensionSource() {
  // The version and toolbar resource are fixed when this program is built.
  return {office::defaultExtensionPackage(), MODEL6284_EXTENSION_VERSION,
          MODEL6284_EXTENSION_TOOLBAR};
}

// The program's binding: the office at $MODEL6284_OFFICE_URL when set, else the one a previous
// launch left accepting on our pipe, else a new office that keeps running after we end.
std::unique_ptr<HostBinding> makeOfficeBinding() {
  // Runs in order: a URL from the environment, retried for up to 10 s; then the fixed pipe, tried
  // once; then a new visible office on that pipe, left running on exit so the next launch finds
  // it.
  auto sessions = []() -> std::shared_ptr<office::OfficeSession> {
    if (const char* url = std::getenv("MODEL6284_OFFICE_URL"); url != nullptr && *url != '\0')
      return office::OfficeSession::connect(url, 10000);
    const std::string pipe = "model6284-office";
    // With a timeout of 0, connect tries exactly once, so a missing listener fails at once.
    try {
      return office::OfficeSession::connect(
          "uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext", 0);
    } catch (const office::OfficeError&) {
    }
    office::StartOptions options;
    options.pipeName = pipe;
    options.headless = false;
    options.terminateOnClose = false;
    return office::OfficeSession::start(options);
  };
  return std::make_unique<LibreOfficeBinding>(sessions, defaultAddInFolder(),
                                              defaultExtensionSource());
}

}  // namespace launcher
