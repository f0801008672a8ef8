// The .xlsx file of a histogram layout: re-read with unzip, it holds the names, the array
// formula, the A1 formulas and two charts that refer to the names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <regex>

#include "common/testing/recording_prompter.h"
#include "meterlog/application.h"
#include "meterlog/chart_xml.h"
#include "meterlog/formula_eval.h"
#include "meterlog/memory_host.h"
#include "meterlog/module1.h"
#include "meterlog/xlsx_writer.h"
#include "test_support.h"

namespace meterlog {
namespace {

TEST(R1C1ToA1, TableOfCases) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"=SUM(R2C4:R11C4)", "=SUM($D$2:$D$11)"},
      {"=Data!R1C2", "=Data!$B$1"},
      {"=R10C5+R11C4/SUM(R2C4:R11C4)", "=$E$10+$D$11/SUM($D$2:$D$11)"},
      {"=Data!CtrPoints<=Data!CtrCount", "=Data!CtrPoints<=Data!CtrCount"},
      {"=OFFSET(B1,COUNT(B2:B11),0)", "=OFFSET(B1,COUNT(B2:B11),0)"},
      {"=R2C27", "=$AA$2"},
  };
  for (const Case& c : cases) EXPECT_EQ(r1c1ToA1(c.in), c.out) << c.in;
}

// The evaluator behind the stored results, on the functions and notations the layouts use.
TEST(FormulaEvaluator, TableOfCases) {
  memory::MemoryWorkbook book;
  auto& sheet = book.addSheet("Data");
  sheet.range("A1").setValue(host::CellValue::of(std::string("Time")));
  sheet.range("B1").setValue(host::CellValue::of(std::string("x")));
  const double xs[] = {3, 1, 4, 1, 5};
  for (int i = 0; i < 5; ++i) sheet.cells(i + 2, 2).setValue(host::CellValue::of(xs[i]));
  sheet.range("C2").setValue(host::CellValue::of(std::string("=B2*2")));
  sheet.range("D2").setValue(host::CellValue::of(1.0));
  sheet.range("D3").setValue(host::CellValue::of(3.0));
  sheet.range("D4").setValue(host::CellValue::of(3.0));
  sheet.names().add("Data!Two", "=Data!R3C2");
  sheet.names().add("Data!Win", "=OFFSET(Data!R2C1,1,1,2,1)");
  sheet.names().add("Data!Big", "=Data!Two<Data!R4C2");
  formula::Evaluator eval(book);
  struct Case {
    const char* formula;
    double number;      // when error is empty and text is empty
    const char* text;   // a text result
    const char* error;  // an error result
  } cases[] = {
      {"=1+2*3", 7, "", ""},
      {"=-2^2", 4, "", ""},
      {"=(1+2)*3 - 1", 8, "", ""},
      {"=7/0", 0, "", "#DIV/0!"},
      {"=IF(1<2,10,1/0)", 10, "", ""},
      {"=IF(B2>B3,\"a\",\"b\")", 0, "a", ""},
      {"=IF(Data!Big,1,2)", 1, "", ""},
      {"=COUNT(B1:B6)", 5, "", ""},
      {"=COUNTA(A1:B100)", 7, "", ""},
      {"=SUM(R2C2:R6C2)", 14, "", ""},
      {"=MIN(B2:B6)", 1, "", ""},
      {"=MAX(B2:B6)", 5, "", ""},
      {"=AVERAGE(B2:B6)", 2.8, "", ""},
      {"=STDEV(B2:B6)", std::sqrt(3.2), "", ""},
      {"=SUM(B2:OFFSET(B1,COUNT(B2:B1048576),0))", 14, "", ""},
      {"=Data!Two+C2", 7, "", ""},
      {"=SUM(Data!Win)", 5, "", ""},
      {"=C2 >= 6", 1, "", ""},
      {"=\"a\"&1", 0, "a1", ""},
      {"=FOO(1)", 0, "", "#NAME?"},
      {"=OFFSET(B2,-5,0)", 0, "", "#REF!"},
      {"=Data!Nowhere", 0, "", "#NAME?"},
  };
  for (const Case& c : cases) {
    formula::Value v = eval.evaluate(sheet, c.formula);
    if (v.kind == formula::Value::Kind::Reference) v = eval.cell(*v.sheet, v.r1, v.c1);
    if (*c.error) {
      EXPECT_EQ(v.kind, formula::Value::Kind::Error) << c.formula;
      EXPECT_EQ(v.text, c.error) << c.formula;
    } else if (*c.text) {
      EXPECT_EQ(v.text, c.text) << c.formula;
    } else {
      EXPECT_TRUE(v.kind == formula::Value::Kind::Number || v.kind == formula::Value::Kind::Bool)
          << c.formula << " " << v.text;
      EXPECT_NEAR(v.number, c.number, 1e-12) << c.formula;
    }
  }
  // FREQUENCY: up to each edge, above the last; of equal edges the first counts.
  auto counts = [&](const char* f) {
    std::vector<double> out;
    for (const auto& e : eval.evaluate(sheet, f).array) out.push_back(e.number);
    return out;
  };
  EXPECT_EQ(counts("=FREQUENCY(B2:B6,D2:D3)"), (std::vector<double>{2, 1, 2}));
  EXPECT_EQ(counts("=FREQUENCY(B2:B6,D2:D4)"), (std::vector<double>{2, 1, 0, 2}));
  // A name's OFFSET window is a plain range.
  formula::Value win = eval.name(sheet, "Win");
  EXPECT_EQ(win.kind, formula::Value::Kind::Reference);
  EXPECT_EQ(a1Range(win), "Data!$B$3:$B$4");
}

// Lays out and builds the charts of `kind` on a sheet "Data" with ten readings.
struct Book {
  explicit Book(std::int16_t kind) : docs("xlsx") {
    docs.write("[Information]\n");
    excel.addCommandBar("Tevra 6284 Tevra-Link");
    auto& sheet = excel.workbook.addSheet("Data");
    host::Application* a = &excel;
    app.SetApp(a);
    host::Worksheet* w = &sheet;
    app.SetSheet(w);
    app.SetTerimnatingUpon(1);
    app.SetNumberOfReading(10);
    const bool both = kind == 3;
    sheet.range("G8").setValue(host::CellValue::of(5.0));                   // points (kind 3)
    sheet.range(both ? "G14" : "G10").setValue(host::CellValue::of(10.0));  // bins
    bool inSheet = false;
    app.AddChart(kind, inSheet);
    if (kind != 2) module1::BuildStripChart(true);
    module1::BuildHistogram(true);
    for (int r = 2; r <= 11; ++r) {
      sheet.cells(r, 1).setValue(host::CellValue::date(47000 + r / 86400.0));
      sheet.cells(r, 1).setNumberFormat("hh:mm:ss.0");
      sheet.cells(r, 2).setValue(host::CellValue::of(1e6 + r));
    }
    // What the engine leaves after these ten readings: the count and the extremes.
    sheet.range("G4").setValue(host::CellValue::of(10.0));
    sheet.range(both ? "G11" : "G7").setValue(host::CellValue::of(1e6 + 2));
    sheet.range(both ? "G12" : "G8").setValue(host::CellValue::of(1e6 + 11));
    path =
        std::filesystem::temp_directory_path() / ("meterlog-" + std::to_string(getpid()) + ".xlsx");
  }
  ~Book() { std::filesystem::remove(path); }
  testing::SharedDocuments docs;
  common::testing::RecordingPrompter prompter;
  memory::MemoryApplication excel{"12.0"};
  Application app{Platform{&prompter, nullptr, nullptr, {}}};
  std::filesystem::path path;
};

// Both charts: the strip chart's axis names are longer than libxlsxwriter takes (128
// characters) and still reach the file whole, next to the histogram's names and array formula.
TEST(XlsxFile, BothChartsWorkbookHoldsTheLongNamesWholeAndTwoCharts) {
  if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is missing";
  Book book(3);
  ASSERT_TRUE(book.prompter.calls().empty());
  const std::string path = book.path.string();
  std::string error;
  ASSERT_TRUE(saveXlsx(book.excel.workbook, path, &error)) << error;
  EXPECT_NE(testing::shell("unzip -tq " + path).find("No errors detected"), std::string::npos);

  std::string workbook = testing::shell("unzip -p " + path + " xl/workbook.xml");
  const char* names[] = {
      ("<definedName name=\"CtryAxis\" localSheetId=\"0\">IF(Data!CtrisStripChart,"
       "OFFSET(Data!$A$2,Data!CtrCount-Data!CtrPoints,1,Data!CtrPoints,1),"
       "OFFSET(Data!$A$2,0,1,Data!CtrCount,1))</definedName>"),
      ("<definedName name=\"CtrxAxis\" localSheetId=\"0\">IF(Data!CtrisStripChart,"
       "OFFSET(Data!$A$2,Data!CtrCount-Data!CtrPoints,0,Data!CtrPoints,1),"
       "OFFSET(Data!$A$2,0,0,Data!CtrCount,1))</definedName>"),
      ("<definedName name=\"CtrisStripChart\" localSheetId=\"0\">"
       "Data!CtrPoints&lt;=Data!CtrCount</definedName>"),
      "<definedName name=\"CtrCount\" localSheetId=\"0\">Data!$G$4</definedName>",
      "<definedName name=\"CtrPoints\" localSheetId=\"0\">Data!$G$8</definedName>",
      "<definedName name=\"CtrBinSize\" localSheetId=\"0\">Data!$G$13</definedName>",
      "<definedName name=\"CtryHisto1Axis\" localSheetId=\"0\">Data!$D$2:$D$11</definedName>",
  };
  for (const char* n : names)
    EXPECT_NE(workbook.find(n), std::string::npos) << n << "\n" << workbook;
  EXPECT_EQ(workbook.find("#REF!"), std::string::npos) << workbook;

  std::string data = testing::shell("unzip -p " + path + " xl/worksheets/sheet1.xml");
  EXPECT_NE(data.find("t=\"array\" ref=\"D2:D11\""), std::string::npos) << data;
  std::string list = testing::shell("unzip -l " + path);
  for (const char* part : {"xl/charts/chart1.xml", "xl/charts/chart2.xml",
                           "xl/chartsheets/sheet1.xml", "xl/chartsheets/sheet2.xml"})
    EXPECT_NE(list.find(part), std::string::npos) << part << "\n" << list;
  // The strip chart shows the last five of ten readings against their time stamps.
  std::string charts = testing::shell("unzip -p " + path + " 'xl/charts/chart*.xml'");
  EXPECT_NE(charts.find("<c:cat><c:numRef><c:f>Data!$A$7:$A$11</c:f>"), std::string::npos)
      << charts;
  EXPECT_NE(charts.find("<c:val><c:numRef><c:f>Data!$B$7:$B$11</c:f>"), std::string::npos);
  EXPECT_NE(charts.find("<c:f>Data!$D$2:$D$11</c:f>"), std::string::npos);
  EXPECT_NE(charts.find("<c:f>Data!$E$2:$E$11</c:f>"), std::string::npos);
}

// With LibreOffice at hand, the file opens and converts (skipped where it is not installed).
TEST(XlsxFile, BothChartsWorkbookOpensInLibreOffice) {
  if (system("command -v libreoffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no LibreOffice";
  Book book(3);
  std::string error;
  ASSERT_TRUE(saveXlsx(book.excel.workbook, book.path, &error)) << error;
  auto out = book.path.parent_path() / ("meterlog-lo-" + std::to_string(getpid()));
  testing::shell("libreoffice --headless --convert-to ods --outdir " + out.string() + " " +
                 book.path.string() + " >/dev/null 2>&1");
  auto ods = out / book.path.filename().replace_extension(".ods");
  EXPECT_TRUE(std::filesystem::exists(ods));
  std::string content = testing::shell("unzip -p " + ods.string() + " content.xml");
  EXPECT_NE(content.find("table:name=\"CtryAxis\""), std::string::npos);
  std::filesystem::remove_all(out);
}

TEST(XlsxFile, HistogramWorkbookHoldsNamesArrayFormulaAndTheChart) {
  if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is missing";
  Book book(2);
  ASSERT_TRUE(book.prompter.calls().empty());
  const auto& path = book.path;
  std::string error;
  ASSERT_TRUE(saveXlsx(book.excel.workbook, path, &error)) << error;
  if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is missing";
  std::string workbook = testing::shell("unzip -p " + path.string() + " xl/workbook.xml");
  EXPECT_NE(workbook.find("name=\"CtrCount\" localSheetId=\"0\">Data!$G$4<"), std::string::npos)
      << workbook;
  EXPECT_NE(workbook.find("name=\"CtrBinSize\" localSheetId=\"0\">Data!$G$9<"), std::string::npos);
  EXPECT_NE(workbook.find("name=\"CtrxHistoAxis\" localSheetId=\"0\">Data!$C$2:$C$11<"),
            std::string::npos);
  std::string data = testing::shell("unzip -p " + path.string() + " xl/worksheets/sheet1.xml");
  EXPECT_NE(data.find("t=\"array\" ref=\"D2:D11\""), std::string::npos) << data;
  EXPECT_NE(data.find("FREQUENCY(B2:OFFSET(B1,COUNT(B2:B11),0),C2:OFFSET(C1,9,0))"),
            std::string::npos);
  EXPECT_NE(data.find("<f>$E$2+$D$3/SUM($D$2:$D$11)</f>"), std::string::npos);
  std::string list = testing::shell("unzip -l " + path.string());
  EXPECT_NE(list.find("xl/charts/chart1.xml"), std::string::npos) << list;
  EXPECT_NE(list.find("xl/chartsheets/sheet1.xml"), std::string::npos);
}

// Every formula carries its result: the bins between the extremes, one reading in each, the
// cumulative shares up to 100 %; the array's other cells hold their elements.
TEST(XlsxFile, FormulasCarryTheirResults) {
  if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is missing";
  Book book(2);
  std::string error;
  ASSERT_TRUE(saveXlsx(book.excel.workbook, book.path, &error)) << error;
  std::string data = testing::shell("unzip -p " + book.path.string() + " xl/worksheets/sheet1.xml");
  auto cached = [&](const std::string& cell) {
    std::smatch m;
    std::regex re("<c r=\"" + cell + "\"[^>]*>(?:<f[^<]*</f>)?<v>([^<]*)</v>");
    return std::regex_search(data, m, re) ? std::stod(m[1]) : -1;
  };
  EXPECT_NEAR(cached("G9"), 0.9, 1e-9);        // bin size
  EXPECT_NEAR(cached("C2"), 1e6 + 2.9, 1e-6);  // first edge: minimum + bin size
  EXPECT_NEAR(cached("C10"), 1e6 + 10.1, 1e-6);
  EXPECT_NEAR(cached("C11"), 1e6 + 10.1, 1e-6);  // the last edge repeats: "above" it
  for (int r = 2; r <= 11; ++r) {
    EXPECT_EQ(cached("D" + std::to_string(r)), 1) << r;
    EXPECT_NEAR(cached("E" + std::to_string(r)), (r - 1) / 10.0, 1e-12) << r;
  }
}

// A result that is an error is stored as one: with no readings the shares divide by zero.
TEST(XlsxFile, ErrorResultsAreStoredAsErrors) {
  if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is missing";
  testing::SharedDocuments docs("xlsx-empty");
  docs.write("[Information]\n");
  common::testing::RecordingPrompter prompter;
  memory::MemoryApplication excel{"12.0"};
  excel.addCommandBar("Tevra 6284 Tevra-Link");
  auto& sheet = excel.workbook.addSheet("Data");
  Application app{Platform{&prompter, nullptr, nullptr, {}}};
  host::Application* a = &excel;
  app.SetApp(a);
  host::Worksheet* w = &sheet;
  app.SetSheet(w);
  sheet.range("G10").setValue(host::CellValue::of(4.0));
  std::int16_t kind = 2;
  bool inSheet = false;
  app.AddChart(kind, inSheet);
  auto path = std::filesystem::temp_directory_path() /
              ("meterlog-empty-" + std::to_string(getpid()) + ".xlsx");
  std::string error;
  ASSERT_TRUE(saveXlsx(excel.workbook, path, &error)) << error;
  std::string data = testing::shell("unzip -p " + path.string() + " xl/worksheets/sheet1.xml");
  std::filesystem::remove(path);
  EXPECT_TRUE(std::regex_search(
      data, std::regex("<c r=\"E2\"[^>]* t=\"e\"><f>[^<]*</f><v>#DIV/0!</v></c>")))
      << data;
  EXPECT_TRUE(std::regex_search(data, std::regex("<c r=\"D5\"><v>0</v></c>"))) << data;
}

// The histogram's chart part: columns of the counts on the first axes and the cumulative share
// as a line on a second value axis at the right, in one plot area, with the axis
// titles, category labels turned 60 degrees and placed low.
TEST(XlsxFile, HistogramChartCombinesColumnsAndALineOnTheSecondAxis) {
  if (system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is missing";
  Book book(2);
  std::string error;
  ASSERT_TRUE(saveXlsx(book.excel.workbook, book.path, &error)) << error;
  std::string chart = testing::shell("unzip -p " + book.path.string() + " xl/charts/chart1.xml");
  if (system("command -v xmllint >/dev/null 2>&1") == 0) {
    EXPECT_EQ(system(("unzip -p " + book.path.string() +
                      " xl/charts/chart1.xml | xmllint --noout - 2>/dev/null")
                         .c_str()),
              0);
  }
  auto at = [&](const std::string& what) { return chart.find(what); };
  const auto npos = std::string::npos;
  // Element order is that of the schema: both chart groups, then the four axes.
  std::size_t bar = at("<c:barChart>"), line = at("<c:lineChart>"), firstAxis = at("<c:catAx>");
  ASSERT_NE(bar, npos) << chart;
  ASSERT_NE(line, npos);
  EXPECT_LT(bar, line);
  EXPECT_LT(line, firstAxis);
  EXPECT_EQ(chart.find("<c:plotArea>", at("</c:plotArea>")), npos);  // one plot area
  std::string bars = chart.substr(bar, line - bar), lines = chart.substr(line, firstAxis - line);
  EXPECT_NE(bars.find("<c:cat><c:numRef><c:f>Data!$C$2:$C$11</c:f>"), npos) << bars;
  EXPECT_NE(bars.find("<c:val><c:numRef><c:f>Data!$D$2:$D$11</c:f>"), npos);
  EXPECT_NE(bars.find("<c:tx><c:strRef><c:f>Data!$D$1</c:f>"), npos);
  EXPECT_NE(bars.find("<c:axId val=\"50010001\"/><c:axId val=\"50010002\"/>"), npos);
  EXPECT_NE(lines.find("<c:tx><c:v>Cumulative</c:v></c:tx>"), npos) << lines;
  EXPECT_NE(lines.find("<c:val><c:numRef><c:f>Data!$E$2:$E$11</c:f>"), npos);
  EXPECT_NE(lines.find("<c:axId val=\"50010003\"/><c:axId val=\"50010004\"/>"), npos);
  std::string axes = chart.substr(firstAxis);
  EXPECT_TRUE(std::regex_search(
      axes, std::regex("<c:valAx><c:axId val=\"50010004\"/>.*<c:axPos val=\"r\"/>"
                       ".*<a:t>Cumulative%</a:t>.*<c:crosses val=\"max\"/>.*</c:valAx>")))
      << axes;
  EXPECT_TRUE(std::regex_search(
      axes, std::regex("<c:catAx><c:axId val=\"50010001\"/>.*<a:t>Bin Range</a:t>.*"
                       "<c:tickLblPos val=\"low\"/><c:txPr><a:bodyPr rot=\"-3600000\"")));
  EXPECT_NE(axes.find("<a:t>Samples</a:t>"), npos);
}

}  // namespace
}  // namespace meterlog
