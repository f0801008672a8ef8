// The logging engine writing 20 readings from a simulated counter into a live headless Calc
// document through the Calc host: cells and number formats, names and the FREQUENCY array
// evaluated by the office, chart ranges following the rows; then saved as .ods and re-opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/chart2/XChartDocument.hpp>
#include <com/sun/star/chart2/XChartTypeContainer.hpp>
#include <com/sun/star/chart2/XCoordinateSystemContainer.hpp>
#include <com/sun/star/chart2/XDataSeriesContainer.hpp>
#include <com/sun/star/chart2/data/XDataSource.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XEmbeddedObjectSupplier.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <ostream>
#include <set>

#include "common/testing/recording_prompter.h"
#include "launcher/libreoffice/calc_host.h"
#include "launcher/libreoffice/tests/office_fixture.h"
#include "meterlog/application.h"
#include "meterlog/testing/manual_ticker.h"
#include "sim_support.h"
#include "test_support.h"

namespace meterlog::host {
// Readable failures: the kind and the value as text.
inline void PrintTo(const CellValue& v, std::ostream* out) {
  *out << static_cast<int>(v.kind) << ":" << v.asText();
}
}  // namespace meterlog::host

namespace office::calc {
namespace {

using namespace com::sun::star;
using meterlog::host::CellValue;

// Looks up a sheet by its name and throws if the document is not a spreadsheet or has no sheet of
// that name; the reopened document is found this way because its sheet order is not otherwise
// relied on.
uno::Reference<sheet::XSpreadsheet> sheetOf(const uno::Reference<lang::XComponent>& doc,
                                            const char* name) {
  return uno::Reference<sheet::XSpreadsheet>(
      uno::Reference<sheet::XSpreadsheetDocument>(doc, uno::UNO_QUERY_THROW)
          ->getSheets()
          ->getByName(rtl::OUString::createFromAscii(name)),
      uno::UNO_QUERY_THROW);
}

double cellValue(const uno::Reference<sheet::XSpreadsheet>& sheet, int row, int column) {
  // Turns the one-based row and column used throughout the test into the office's zero-based
  // (column, row) order; for example, row 2, column 1 becomes (0, 1), which is cell A2.
  return sheet->getCellByPosition(column - 1, row - 1)->getValue();
}

// The office keeps date codes in upper case.
std::string numberFormatOf(const uno::Reference<lang::XComponent>& doc,
                           const uno::Reference<sheet::XSpreadsheet>& sheet, int row, int column) {
  sal_Int32 key = 0;
  // The cell holds only a number-format key. The key is resolved through the document's own format
  // table, because keys belong to one document and differ between the live and the reopened file.
  uno::Reference<beans::XPropertySet>(sheet->getCellByPosition(column - 1, row - 1),
                                      uno::UNO_QUERY_THROW)
      ->getPropertyValue("NumberFormat") >>= key;
  auto formats =
      uno::Reference<util::XNumberFormatsSupplier>(doc, uno::UNO_QUERY_THROW)->getNumberFormats();
  rtl::OUString text;
  formats->getByKey(key)->getPropertyValue("FormatString") >>= text;
  std::string out = toUtf8(text);
  // Lowercasing lets the expected strings such as "hh:mm:ss.0" match whatever case the office
  // stores the codes in.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The cell ranges every series of the embedded chart `name` on `sheet` draws from ("values-y"
// and "categories" sequences), as the chart itself reports them.
std::set<std::string> chartRanges(const uno::Reference<sheet::XSpreadsheet>& sheet,
                                  const char* name) {
  auto charts =
      uno::Reference<table::XTableChartsSupplier>(sheet, uno::UNO_QUERY_THROW)->getCharts();
  uno::Reference<document::XEmbeddedObjectSupplier> embedded(
      uno::Reference<container::XNameAccess>(charts, uno::UNO_QUERY_THROW)
          ->getByName(rtl::OUString::createFromAscii(name)),
      uno::UNO_QUERY_THROW);
  uno::Reference<chart2::XChartDocument> chart(embedded->getEmbeddedObject(), uno::UNO_QUERY_THROW);
  std::set<std::string> out;
  // Every coordinate system of the first diagram is searched, so ranges from all chart types and
  // series end up in one set; duplicates collapse.
  auto systems = uno::Reference<chart2::XCoordinateSystemContainer>(chart->getFirstDiagram(),
                                                                    uno::UNO_QUERY_THROW)
                     ->getCoordinateSystems();
  for (const auto& system : systems) {
    // Dimension 0, index 0 is the category (x) axis; only charts that take categories from cells
    // give a non-empty reference here.
    auto categories = system->getAxisByDimension(0, 0)->getScaleData().Categories;
    if (categories.is())
      out.insert("categories " + toUtf8(categories->getValues()->getSourceRangeRepresentation()));
    for (const auto& type :
         uno::Reference<chart2::XChartTypeContainer>(system, uno::UNO_QUERY_THROW)->getChartTypes())
      for (const auto& series :
           uno::Reference<chart2::XDataSeriesContainer>(type, uno::UNO_QUERY_THROW)
               ->getDataSeries())
        for (const auto& seq :
             uno::Reference<chart2::data::XDataSource>(series, uno::UNO_QUERY_THROW)
                 ->getDataSequences()) {
          out.insert(toUtf8(seq->getValues()->getSourceRangeRepresentation()));
          // A series label is a separate sequence; the "label " prefix keeps it apart from a value
          // range that names the same cells.
          if (seq->getLabel().is())
            out.insert("label " + toUtf8(seq->getLabel()->getSourceRangeRepresentation()));
        }
  }
  return out;
}

// FREQUENCY computed here: counts of values <= the first bin, then in each (previous, bin].
std::vector<double> frequency(const std::vector<double>& values, const std::vector<double>& bins) {
  // The result has one slot per bin plus a last slot for values above every bin, and it is kept in
  // the bins' original order, not in sorted order.
  std::vector<double> out(bins.size() + 1, 0);
  std::vector<std::size_t> order(bins.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The bins are sorted through an index array so that each value finds the smallest bin at or
  // above it while still being counted in that bin's original slot. For example, with bins {5, 1,
  // 3}, order becomes {1, 2, 0}; a value of 2 lands in slot 2 (the bin 3), and a value of 9 lands
  // in slot 3.
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return bins[a] < bins[b]; });
  for (double v : values) {
    std::size_t slot = bins.size();
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (v <= bins[order[k]]) {
        slot = order[k];
        break;
      }
    }
    out[slot] += 1;
  }
  return out;
}

TEST(CalcHostTest, TwentyReadingsIntoALiveCalcDocumentSavedAndReopened) {
  if (!testing::officeInstalled())
    GTEST_SKIP() << "no LibreOffice installed at " << kOfficeProgramFolder;

  meterlog::testing::SharedDocuments docs("calc-host");
  docs.write("[Information]\nLanguage=English(U.S)\n");
  meterlog::testing::SimulatedCounter counter("127.0.0.211");
  testing::TempFolder folder("calc-host");
  auto session = testing::startTestOffice(folder, "calc-host");
  auto doc = testing::newDocument(*session, "scalc");
  // The first sheet is renamed "Data" because the worksheet lookup, the formulas and every
  // expected range below address it by that name.
  uno::Reference<container::XNamed>(
      uno::Reference<container::XIndexAccess>(
          uno::Reference<sheet::XSpreadsheetDocument>(doc, uno::UNO_QUERY_THROW)->getSheets(),
          uno::UNO_QUERY_THROW)
          ->getByIndex(0),
      uno::UNO_QUERY_THROW)
      ->setName("Data");

  {
    // The host objects live only inside this block, so they are gone before the document is stored
    // and closed.
    CalcApplication calc(*session,
                         uno::Reference<sheet::XSpreadsheetDocument>(doc, uno::UNO_QUERY_THROW));
    calc.addCommandBar("Tevra 6284 Tevra-Link");
    CalcWorksheet& data = calc.workbook().worksheet("Data");
    // Both charts; the strip window (30 points) is wider than the run, so it shows every row.
    data.range("G8").setValue(CellValue::of(30.0));
    data.range("G14").setValue(CellValue::of(8.0));

    common::testing::RecordingPrompter prompter;
    meterlog::testing::ManualTicker ticker;
    meterlog::testing::FixedClock clock;
    meterlog::Application app(meterlog::Platform{&prompter, &ticker, &clock, {}});
    // The engine takes base-class pointers to the host's application and worksheet, so the Calc
    // objects are passed through those interfaces.
    meterlog::host::Application* a = &calc;
    app.SetApp(a);
    meterlog::host::Worksheet* w = &data;
    app.SetSheet(w);
    ViSession rm = 0, session6284 = 0;
    // A negative status means the resource manager or the session to the simulated counter could
    // not be opened, and the test stops there.
    ASSERT_GE(viOpenDefaultRM(&rm), 0);
    ASSERT_GE(viOpen(rm, "TCPIP::127.0.0.211::inst0::INSTR", 0, 0, &session6284), 0);
    app.put_m_wkSesn(session6284);
    app.SetBegin(1);
    app.SetTerimnatingUpon(1);
    // Twenty readings fill rows 2 to 21, which matches the loops and ranges checked below.
    app.SetNumberOfReading(20);
    std::int16_t kind = 3;
    bool inSheet = true;
    app.AddChart(kind, inSheet);
    std::int32_t interval = 100;
    app.StartTimer(interval);
    for (int i = 0; i < 40 && ticker.active(); ++i) {
      // Each tick moves the fixed clock by 0.1 s expressed as a fraction of a day, matching the
      // 100 ms interval. The cap of 40 ticks is twice the 20 readings, so a run that never stops
      // still ends the loop.
      clock.value += 0.1 / 86400;
      ticker.tick();
    }
    EXPECT_FALSE(ticker.active());
    // Any prompt shown during the run counts as a failure, and its text is printed.
    for (const auto& call : prompter.calls()) ADD_FAILURE() << "message: " << call.text;
    EXPECT_EQ(calc.statusBar(), "Ready");
    EXPECT_FALSE(calc.bar("Tevra 6284 Tevra-Link")->controls[7].state.enabled);  // STOP
    viClose(rm);

    auto sheet = data.sheet();
    std::vector<double> readings;
    for (int row = 2; row <= 21; ++row) {
      readings.push_back(cellValue(sheet, row, 2));
      EXPECT_GT(readings.back(), 1.0) << "row " << row;
      // The timestamps in column A step by exactly one tick per row; row 21, for example, must lie
      // 19 × 0.1 / 86400 days after row 2.
      EXPECT_NEAR(cellValue(sheet, row, 1) - cellValue(sheet, 2, 1), (row - 2) * 0.1 / 86400, 1e-9);
    }
    // Column B of row 22 (zero-based 1, 21) must stay empty, which shows that the engine stopped
    // after the twentieth reading.
    EXPECT_EQ(sheet->getCellByPosition(1, 21)->getType(), table::CellContentType_EMPTY);
    EXPECT_EQ(numberFormatOf(doc, sheet, 21, 1), "hh:mm:ss.0");
    EXPECT_EQ(numberFormatOf(doc, sheet, 2, 5), "0.00%");

    // Names evaluated by the office through formulas in Excel syntax.
    data.range("J1").setValue(CellValue::of("=Data!CtrCount"));
    data.range("J2").setValue(CellValue::of("=ROWS(Data!CtryAxis)"));
    data.range("J3").setValue(CellValue::of("=INDEX(Data!CtryAxis,20,1)"));
    data.range("J4").setValue(CellValue::of("=IF(Data!CtrisStripChart,1,0)"));
    data.range("J5").setValue(CellValue::of("=SUM(Data!CtryHisto1Axis)"));
    EXPECT_EQ(data.range("J1").value(), CellValue::of(20.0));
    EXPECT_EQ(data.range("J2").value(), CellValue::of(20.0));
    // The twentieth entry of the y axis name must equal the last reading recorded in B21.
    EXPECT_EQ(data.range("J3").value(), CellValue::of(readings.back()));
    EXPECT_EQ(data.range("J4").value(), CellValue::of(0.0));

    // The FREQUENCY array over the readings and the bins the sheet computed.
    // Automatic limits with 8 bins: the array D2:D9 counts over the bin edges C2:C8, its last
    // cell what lies above them.
    const int R = 8, last = R + 1;
    std::vector<double> bins;
    // Rows 2 to 8 give seven bin edges from column C, so the local frequency yields eight counts
    // to compare against D2 to D9.
    for (int row = 2; row <= R; ++row) bins.push_back(cellValue(sheet, row, 3));
    auto expected = frequency(readings, bins);
    double total = 0;
    for (int row = 2; row <= last; ++row) {
      // Each cell of the array is checked for an error code first, so a formula that failed to
      // evaluate is not mistaken for a count.
      EXPECT_EQ(sheet->getCellByPosition(3, row - 1)->getError(), 0) << "D" << row;
      EXPECT_EQ(cellValue(sheet, row, 4), expected[static_cast<std::size_t>(row - 2)])
          << "D" << row;
      total += cellValue(sheet, row, 4);
    }
    // The sum over the histogram name must equal the counts added up from the array itself. A
    // total above zero rules out an array that evaluated to all zeros.
    EXPECT_EQ(data.range("J5").value(), CellValue::of(total));
    EXPECT_GT(total, 0);
    EXPECT_NEAR(cellValue(sheet, last, 5), 1.0, 1e-12);  // the cumulative share ends at 100 %

    // The strip chart covers every reading; the histogram its bins.
    EXPECT_EQ(chartRanges(sheet, "Chart 1"),
              (std::set<std::string>{"$Data.$B$2:$B$21", "label $Data.$B$1"}));
    // The histogram draws its categories from the bin column and two value series, the counts in D
    // and the shares in E, each over rows 2 to 9.
    EXPECT_EQ(chartRanges(sheet, "Chart 2"),
              (std::set<std::string>{"categories $Data.$C$2:$C$9", "$Data.$D$2:$D$9",
                                     "label $Data.$D$1", "$Data.$E$2:$E$9"}));
  }

  const std::string path = folder.path + "/readings.ods";
  // The document is stored with the office's native spreadsheet filter and then closed, so the
  // checks that follow read only what the file kept.
  testing::storeAs(doc, path, "calc8");
  testing::closeDocument(doc);

  uno::Sequence<beans::PropertyValue> args(1);
  args.getArray()[0].Name = "Hidden";
  // The document is loaded hidden because this office runs headless.
  args.getArray()[0].Value <<= true;
  auto reopened = session->desktop()->loadComponentFromURL(fileUrl(path), "_blank", 0, args);
  ASSERT_TRUE(reopened.is());
  auto sheet = sheetOf(reopened, "Data");
  EXPECT_GT(cellValue(sheet, 21, 2), 1.0);
  // J1 is read back to show that the formula's result of 20 survived the save.
  EXPECT_EQ(cellValue(sheet, 1, 10), 20.0);
  EXPECT_EQ(numberFormatOf(reopened, sheet, 21, 1), "hh:mm:ss.0");
  uno::Reference<sheet::XNamedRanges> names(
      uno::Reference<beans::XPropertySet>(sheet, uno::UNO_QUERY_THROW)
          ->getPropertyValue("NamedRanges"),
      uno::UNO_QUERY_THROW);
  // The four names must still exist after the round trip through the file.
  for (const char* n : {"CtrCount", "CtryAxis", "CtrxHistoAxis", "CtryHisto1Axis"})
    EXPECT_TRUE(names->hasByName(rtl::OUString::createFromAscii(n))) << n;
  EXPECT_EQ(chartRanges(sheet, "Chart 1"),
            (std::set<std::string>{"$Data.$B$2:$B$21", "label $Data.$B$1"}));
  testing::closeDocument(reopened);
}

}  // namespace
}  // namespace office::calc
