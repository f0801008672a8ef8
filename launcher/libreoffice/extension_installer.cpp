/*
 * Makes sure one version of an extension is deployed and registered in a connected office, and
 * shows a toolbar in every open spreadsheet window. ensureExtension searches the user, shared and
 * bundled repositories for a package whose identifier and version both match. A registered match
 * ends the search, and a disabled user copy is enabled. Otherwise the .oxt is added to the user
 * repository. Each extension-manager call carries an Approver, which answers every request by
 * choosing its approve continuation. defaultExtensionPackage picks which .oxt to install.
 */
#include "launcher/libreoffice/extension_installer.h"

#include <unistd.h>
#include <com/sun/star/beans/Ambiguous.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/Optional.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/deployment/ExtensionManager.hpp>
#include <com/sun/star/deployment/XPackage.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/ucb/XCommandEnvironment.hpp>
#include <com/sun/star/ucb/XProgressHandler.hpp>
#include <cppuhelper/implbase2.hxx>
#include <cstdlib>
#include <filesystem>

namespace office {

using namespace com::sun::star;

namespace {

// Answers every question of the extension manager with "go ahead" (replace an older version,
// accept the package); the launcher was asked to install exactly this package.
class Approver : public cppu::WeakImplHelper2<ucb::XCommandEnvironment, task::XInteractionHandler> {
 public:
  // Returning itself routes each interaction request of the manager to handle() below.
  uno::Reference<task::XInteractionHandler> SAL_CALL getInteractionHandler() override {
    return this;
  }
  // An empty reference, so no progress is reported.
  uno::Reference<ucb::XProgressHandler> SAL_CALL getProgressHandler() override { return {}; }
  void SAL_CALL handle(const uno::Reference<task::XInteractionRequest>& request) override {
    // The first approve continuation found is selected; a request that offers none returns without
    // any selection.
    for (const auto& continuation : request->getContinuations()) {
      uno::Reference<task::XInteractionApprove> approve(continuation, uno::UNO_QUERY);
      if (approve.is()) {
        approve->select();
        return;
      }
    }
  }
};

bool registered(const uno::Reference<deployment::XPackage>& package,
                const uno::Reference<ucb::XCommandEnvironment>& env) {
  // isRegistered yields an optional, possibly ambiguous flag; an absent or ambiguous state counts
  // as not registered, so only a definite true ends the search.
  auto state = package->isRegistered({}, env);
  return state.IsPresent && !state.Value.IsAmbiguous && state.Value.Value;
}

}  // namespace

ExtensionChange ensureExtension(const OfficeSession& session, const std::string& packagePath,
                                const std::string& identifier, const std::string& version) {
  std::error_code ec;
  // A path that cannot be examined sets ec and also reads as missing.
  if (!std::filesystem::is_regular_file(packagePath, ec))
    throw OfficeError("The extension package is missing: " + packagePath);
  try {
    auto manager = deployment::ExtensionManager::get(session.context());
    uno::Reference<ucb::XCommandEnvironment> env(new Approver);
    const rtl::OUString id = fromUtf8(identifier);
    uno::Reference<deployment::XPackage> disabledForUser;
    // A registered match in any repository returns None at once; only disabled matches in the user
    // repository are remembered, so a disabled shared or bundled copy leads to a fresh user
    // install.
    for (const char* repository : {"user", "shared", "bundled"}) {
      const auto deployed =
          manager->getDeployedExtensions(rtl::OUString::createFromAscii(repository), {}, env);
      for (const auto& package : deployed) {
        if (!package.is()) continue;
        auto packageId = package->getIdentifier();
        if (!packageId.IsPresent || packageId.Value != id) continue;
        // Same identifier with another version is skipped, so 1.2 deployed while 1.3 is wanted
        // ends in addExtension.
        if (toUtf8(package->getVersion()) != version) continue;
        if (registered(package, env)) return ExtensionChange::None;
        if (std::string(repository) == "user") disabledForUser = package;
      }
    }
    if (disabledForUser.is()) {
      manager->enableExtension(disabledForUser, {}, env);
      // If enabling does not leave it registered, the package is added afresh below.
      if (registered(disabledForUser, env)) return ExtensionChange::Enabled;
    }
    // Questions raised by the add are answered by the Approver; a null result or an unregistered
    // package counts as refusal.
    auto added = manager->addExtension(fileUrl(packagePath), {}, "user", {}, env);
    if (!added.is() || !registered(added, env))
      throw OfficeError("The office did not take the extension " + packagePath);
    return ExtensionChange::Installed;
  } catch (const uno::Exception& e) {
    throw OfficeError("The extension cannot be installed: " + toUtf8(e.Message));
  }
}

// Walks every desktop component and keeps only spreadsheet documents. For each one it follows
// model, controller and frame to the frame's layout manager; a missing link skips that document.
int showToolbarInSpreadsheets(const OfficeSession& session, const std::string& resourceUrl) {
  int shown = 0;
  const rtl::OUString url = fromUtf8(resourceUrl);
  auto components = session.desktop()->getComponents()->createEnumeration();
  while (components->hasMoreElements()) {
    uno::Reference<lang::XServiceInfo> info(components->nextElement(), uno::UNO_QUERY);
    if (!info.is() || !info->supportsService("com.sun.star.sheet.SpreadsheetDocument")) continue;
    uno::Reference<frame::XModel> model(info, uno::UNO_QUERY);
    auto controller = model.is() ? model->getCurrentController() : nullptr;
    auto frame = controller.is() ? controller->getFrame() : nullptr;
    uno::Reference<beans::XPropertySet> frameProperties(frame, uno::UNO_QUERY);
    if (!frameProperties.is()) continue;
    uno::Reference<frame::XLayoutManager> layout(frameProperties->getPropertyValue("LayoutManager"),
                                                 uno::UNO_QUERY);
    if (!layout.is()) continue;
    // The toolbar is created only when the frame lacks it, so repeated calls do not create it
    // twice.
    if (!layout->getElement(url).is()) layout->createElement(url);
    // A window counts when showElement reports it shown or the toolbar was already visible.
    if (layout->showElement(url) || layout->isElementVisible(url)) ++shown;
  }
  return shown;
}

std::string defaultExtensionPackage() {
  // An empty environment value is ignored like an unset one.
  if (const char* p = std::getenv("MODEL6284_EXTENSION"); p != nullptr && *p != '\0') return p;
  std::error_code ec;
  // /proc/self/exe names the running program, so /opt/x/bin/launcher looks for
  // /opt/x/share/model6284/meterlog-office.oxt; if the link cannot be read, the fixed /usr/share
  // path is used.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto installed =
      ec ? std::filesystem::path("/usr/share/model6284/meterlog-office.oxt")
         : exe.parent_path().parent_path() / "share/model6284/meterlog-office.oxt";
#ifdef MODEL6284_BUILT_EXTENSION
  // A program run from its build tree takes the package built beside it.
  if (!std::filesystem::exists(installed, ec) &&
      std::filesystem::exists(MODEL6284_BUILT_EXTENSION, ec))
    return MODEL6284_BUILT_EXTENSION;
#endif
  return installed.string();
}

}  // namespace office
