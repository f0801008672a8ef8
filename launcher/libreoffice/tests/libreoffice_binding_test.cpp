// The launcher against a real headless LibreOffice: a Word template opened as a new Writer
// document, an add-in workbook opened in Calc and copied to the add-in folder, and a missing
// file reported.
#include "launcher/libreoffice/libreoffice_binding.h"

#include <gtest/gtest.h>

#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/text/XText.hpp>
#include <com/sun/star/text/XTextDocument.hpp>
#include <filesystem>
#include <vector>

#include <com/sun/star/deployment/ExtensionManager.hpp>
#include <com/sun/star/deployment/XPackage.hpp>
#include <cstdlib>
#include <fstream>

#include "common/testing/recording_prompter.h"
#include "launcher/libreoffice/extension_installer.h"
#include "launcher/libreoffice/tests/office_fixture.h"
#include "launcher/loader.h"

namespace launcher {
namespace {

using namespace com::sun::star;
using office::testing::TempFolder;

// An extension package with our identifier and one empty item of configuration data, so the
// installing steps are tested apart from what the real extension contains.
std::string makeExtension(const std::string& folder, const std::string& version) {
  namespace fs = std::filesystem;
  // Each version gets its own folder, so the 1.0.0 and 1.1.0 packages can be built side by side in
  // one test.
  const fs::path root = fs::path(folder) / ("extension-" + version);
  fs::create_directories(root / "META-INF");
  std::ofstream(root / "description.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<description xmlns=\"http://openoffice.org/extensions/description/2006\">\n"
         "  <identifier value=\""
      << office::kExtensionIdentifier << "\"/>\n  <version value=\"" << version
      << "\"/>\n</description>\n";
  std::ofstream(root / "Empty.xcu")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<oor:component-data xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "oor:name=\"Addons\" oor:package=\"org.openoffice.Office\"/>\n";
  // The manifest declares Empty.xcu as configuration data, which gives the package one entry the
  // office registers when it installs the package.
  std::ofstream(root / "META-INF/manifest.xml")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<manifest:manifest xmlns:manifest=\"http://openoffice.org/2001/manifest\">\n"
         "  <manifest:file-entry manifest:full-path=\"Empty.xcu\" "
         "manifest:media-type=\"application/vnd.sun.star.configuration-data\"/>\n"
         "</manifest:manifest>\n";
  const std::string package = folder + "/meterlog-" + version + ".oxt";
  // The archive is made from inside the package folder, so description.xml and META-INF sit at the
  // top of the zip, where the office expects them.
  const std::string zip = "cd '" + root.string() + "' && '" CMAKE_COMMAND "' -E tar cf '" +
                          package + "' --format=zip description.xml Empty.xcu META-INF";
  // A failed zip step is recorded, but the path is still returned, so the steps that follow fail
  // on the missing package rather than here.
  if (std::system(zip.c_str()) != 0) ADD_FAILURE() << zip;
  return package;
}

class LibreOfficeLaunch : public ::testing::Test {
 protected:
  // Without an installed office, every test in this fixture is skipped before an office is
  // started.
  void SetUp() override {
    if (!office::testing::officeInstalled())
      GTEST_SKIP() << "LibreOffice is not installed (scripts/setup installs it)";
    session_ = office::testing::startTestOffice(folder_, "launch");
    // The binding reaches the office through a callback that returns the shared session. It is
    // given the add-in folder and a 1.0.0 package to install.
    binding_ = std::make_unique<LibreOfficeBinding>(
        [this] { return session_; }, folder_.path + "/addins",
        ExtensionSource{makeExtension(folder_.path, "1.0.0"), "1.0.0",
                        "private:resource/toolbar/addon_test"});
  }

  // The versions of our extension deployed for the user, with whether each is enabled.
  std::vector<std::pair<std::string, bool>> userExtensions() {
    std::vector<std::pair<std::string, bool>> out;
    auto manager = deployment::ExtensionManager::get(session_->context());
    for (const auto& p : manager->getDeployedExtensions("user", {}, {})) {
      // Packages that are not ours, and empty references, are skipped.
      if (!p.is() || office::toUtf8(p->getIdentifier().Value) != office::kExtensionIdentifier)
        continue;
      auto registered = p->isRegistered({}, {});
      out.emplace_back(office::toUtf8(p->getVersion()),
                       registered.IsPresent && registered.Value.Value);
    }
    return out;
  }

  // Lists the open components that support `service`, such as the text or spreadsheet document
  // service, by walking every component the desktop holds.
  std::vector<uno::Reference<frame::XModel>> documents(const char* service) {
    std::vector<uno::Reference<frame::XModel>> out;
    auto e = session_->desktop()->getComponents()->createEnumeration();
    while (e->hasMoreElements()) {
      // A plain query is used instead of one that throws, because a component without service
      // information is simply left out.
      uno::Reference<lang::XServiceInfo> info(e->nextElement(), uno::UNO_QUERY);
      if (info.is() && info->supportsService(rtl::OUString::createFromAscii(service)))
        out.emplace_back(info, uno::UNO_QUERY);
    }
    return out;
  }

  TempFolder folder_{"launch"};
  std::shared_ptr<office::OfficeSession> session_;
  std::unique_ptr<LibreOfficeBinding> binding_;
  common::testing::RecordingPrompter prompter_;
};

TEST_F(LibreOfficeLaunch, TemplateOpensAsANewWriterDocument) {
  // The template is first created as a Writer document, saved with the Word 97 template filter and
  // then closed, so no Writer document is open before the launcher runs.
  const std::string dot = folder_.path + "/Tevra6284.dot";
  {
    auto doc =
        session_->desktop()->loadComponentFromURL("private:factory/swriter", "_blank", 0, {});
    uno::Reference<text::XTextDocument>(doc, uno::UNO_QUERY_THROW)
        ->getText()
        ->setString("Model 6284 template body");
    office::testing::storeAs(doc, dot, "MS Word 97 Vorlage");
    office::testing::closeDocument(doc);
  }
  // This makes sure that the single document expected below is one the launcher opened.
  ASSERT_TRUE(documents("com.sun.star.text.TextDocument").empty());

  LoadResult result = load(dot, *binding_, prompter_);
  // The prompt's text is printed only when the check fails, and the list is then not empty.
  EXPECT_TRUE(prompter_.calls().empty()) << prompter_.calls()[0].text;
  EXPECT_EQ(result.outcome, LoadResult::Outcome::Opened);
  EXPECT_EQ(result.label, "Open " + dot);

  auto writers = documents("com.sun.star.text.TextDocument");
  ASSERT_EQ(writers.size(), 1u);
  // A new document from the template: it has the template's text but no file of its own.
  EXPECT_EQ(office::toUtf8(uno::Reference<text::XTextDocument>(writers[0], uno::UNO_QUERY_THROW)
                               ->getText()
                               ->getString()),
            "Model 6284 template body");
  // The new document has no location, which shows it was created from the template rather than
  // opened as the template file.
  EXPECT_FALSE(uno::Reference<frame::XStorable>(writers[0], uno::UNO_QUERY_THROW)->hasLocation());
}

TEST_F(LibreOfficeLaunch, AddInWorkbookOpensInCalcAndIsCopiedToTheAddInFolder) {
  const std::string xla = folder_.path + "/Tevra6284.xla";
  {
    // The add-in is created as a Calc workbook with a known value in A1 and saved with the Excel
    // 97 filter.
    auto doc = office::testing::newDocument(*session_, "scalc");
    uno::Reference<sheet::XSpreadsheetDocument> book(doc, uno::UNO_QUERY_THROW);
    uno::Reference<container::XIndexAccess> sheets(book->getSheets(), uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XSpreadsheet> first(sheets->getByIndex(0), uno::UNO_QUERY_THROW);
    first->getCellByPosition(0, 0)->setValue(6284);
    office::testing::storeAs(doc, xla, "MS Excel 97");
    office::testing::closeDocument(doc);
  }

  LoadResult result = load(xla, *binding_, prompter_);
  EXPECT_TRUE(prompter_.calls().empty()) << prompter_.calls()[0].text;
  EXPECT_EQ(result.outcome, LoadResult::Outcome::Opened);

  auto books = documents("com.sun.star.sheet.SpreadsheetDocument");
  ASSERT_EQ(books.size(), 1u);
  // Calc takes the add-in as a template: its content in a new, untitled workbook.
  uno::Reference<container::XIndexAccess> sheets(
      uno::Reference<sheet::XSpreadsheetDocument>(books[0], uno::UNO_QUERY_THROW)->getSheets(),
      uno::UNO_QUERY_THROW);
  uno::Reference<sheet::XSpreadsheet> first(sheets->getByIndex(0), uno::UNO_QUERY_THROW);
  EXPECT_EQ(first->getCellByPosition(0, 0)->getValue(), 6284);
  // The add-in must also appear in the add-in folder handed to the binding in SetUp.
  EXPECT_TRUE(std::filesystem::exists(folder_.path + "/addins/Tevra6284.xla"));
  // Marking the add-in installed put the logging extension into the office for the user.
  EXPECT_EQ(userExtensions(), (std::vector<std::pair<std::string, bool>>{{"1.0.0", true}}));
}

TEST_F(LibreOfficeLaunch, TheExtensionIsInstalledOnceEnabledWhenDisabledAndReplacedByAnother) {
  const std::string v1 = makeExtension(folder_.path, "1.0.0");
  const std::string v2 = makeExtension(folder_.path, "1.1.0");
  using office::ExtensionChange;
  using Deployed = std::vector<std::pair<std::string, bool>>;
  // Installing the same package twice must give Installed and then None, which shows that an
  // identical version is left alone.
  EXPECT_EQ(office::ensureExtension(*session_, v1, office::kExtensionIdentifier, "1.0.0"),
            ExtensionChange::Installed);
  EXPECT_EQ(office::ensureExtension(*session_, v1, office::kExtensionIdentifier, "1.0.0"),
            ExtensionChange::None);
  EXPECT_EQ(userExtensions(), (Deployed{{"1.0.0", true}}));

  auto manager = deployment::ExtensionManager::get(session_->context());
  // Our package is disabled through the extension manager directly, so the next call must notice
  // the disabled state and enable the package again.
  for (const auto& p : manager->getDeployedExtensions("user", {}, {}))
    if (p.is() && office::toUtf8(p->getIdentifier().Value) == office::kExtensionIdentifier)
      manager->disableExtension(p, {}, {});
  EXPECT_EQ(userExtensions(), (Deployed{{"1.0.0", false}}));
  // The call's result is Enabled rather than Installed, so the package that is already deployed is
  // reused.
  EXPECT_EQ(office::ensureExtension(*session_, v1, office::kExtensionIdentifier, "1.0.0"),
            ExtensionChange::Enabled);
  EXPECT_EQ(userExtensions(), (Deployed{{"1.0.0", true}}));

  // Another version of the suite brings its own package: it replaces the old one.
  EXPECT_EQ(office::ensureExtension(*session_, v2, office::kExtensionIdentifier, "1.1.0"),
            ExtensionChange::Installed);
  EXPECT_EQ(userExtensions(), (Deployed{{"1.1.0", true}}));

  // A package file that does not exist must throw an OfficeError and must not report a change.
  EXPECT_THROW(office::ensureExtension(*session_, folder_.path + "/absent.oxt",
                                       office::kExtensionIdentifier, "1.0.0"),
               office::OfficeError);
}

TEST_F(LibreOfficeLaunch, MissingWorkbookIsReportedWithItsNumber) {
  // Loading a missing add-in must fail with a single prompt that gives error number 53 and the
  // path, and it must leave no workbook open.
  LoadResult result = load(folder_.path + "/absent.xla", *binding_, prompter_);
  EXPECT_EQ(result.outcome, LoadResult::Outcome::Failed);
  ASSERT_EQ(prompter_.calls().size(), 1u);
  EXPECT_EQ(prompter_.calls()[0].text,
            "Error Num: 53\nFile not found: " + folder_.path + "/absent.xla\n");
  EXPECT_TRUE(documents("com.sun.star.sheet.SpreadsheetDocument").empty());
}

}  // namespace
}  // namespace launcher
