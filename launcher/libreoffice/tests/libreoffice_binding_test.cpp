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

#include "common/testing/recording_prompter.h"
#include "launcher/libreoffice/tests/office_fixture.h"
#include "launcher/loader.h"

namespace launcher {
namespace {

using namespace com::sun::star;
using office::testing::TempFolder;

class LibreOfficeLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!office::testing::officeInstalled())
      GTEST_SKIP() << "LibreOffice is not installed (scripts/setup installs it)";
    session_ = office::testing::startTestOffice(folder_, "launch");
    binding_ =
        std::make_unique<LibreOfficeBinding>([this] { return session_; }, folder_.path + "/addins");
  }

  std::vector<uno::Reference<frame::XModel>> documents(const char* service) {
    std::vector<uno::Reference<frame::XModel>> out;
    auto e = session_->desktop()->getComponents()->createEnumeration();
    while (e->hasMoreElements()) {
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
  ASSERT_TRUE(documents("com.sun.star.text.TextDocument").empty());

  LoadResult result = load(dot, *binding_, prompter_);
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
  EXPECT_FALSE(uno::Reference<frame::XStorable>(writers[0], uno::UNO_QUERY_THROW)->hasLocation());
}

TEST_F(LibreOfficeLaunch, AddInWorkbookOpensInCalcAndIsCopiedToTheAddInFolder) {
  const std::string xla = folder_.path + "/Tevra6284.xla";
  {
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
  EXPECT_TRUE(std::filesystem::exists(folder_.path + "/addins/Tevra6284.xla"));
}

TEST_F(LibreOfficeLaunch, MissingWorkbookIsReportedWithItsNumber) {
  LoadResult result = load(folder_.path + "/absent.xla", *binding_, prompter_);
  EXPECT_EQ(result.outcome, LoadResult::Outcome::Failed);
  ASSERT_EQ(prompter_.calls().size(), 1u);
  EXPECT_EQ(prompter_.calls()[0].text,
            "Error Num: 53\nFile not found: " + folder_.path + "/absent.xla\n");
  EXPECT_TRUE(documents("com.sun.star.sheet.SpreadsheetDocument").empty());
}

}  // namespace
}  // namespace launcher
