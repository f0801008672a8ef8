// The .xlsx file of a histogram layout: re-read with unzip, it holds the names, the array
// formula, the A1 formulas and two charts that refer to the names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>

#include "common/testing/recording_prompter.h"
#include "meterlog/application.h"
#include "meterlog/memory_host.h"
#include "meterlog/module1.h"
#include "meterlog/xlsx_writer.h"
#include "test_support.h"

namespace meterlog {
namespace {

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0) out.append(buffer.data(), n);
  pclose(p);
  return out;
}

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
    sheet.range("G8").setValue(host::CellValue::of(20.0));                  // points (kind 3)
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
  EXPECT_NE(run("unzip -tq " + path).find("No errors detected"), std::string::npos);

  std::string workbook = run("unzip -p " + path + " xl/workbook.xml");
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

  std::string data = run("unzip -p " + path + " xl/worksheets/sheet1.xml");
  EXPECT_NE(data.find("t=\"array\" ref=\"D2:D11\""), std::string::npos) << data;
  std::string list = run("unzip -l " + path);
  for (const char* part : {"xl/charts/chart1.xml", "xl/charts/chart2.xml",
                           "xl/chartsheets/sheet1.xml", "xl/chartsheets/sheet2.xml"})
    EXPECT_NE(list.find(part), std::string::npos) << part << "\n" << list;
  std::string charts = run("unzip -p " + path + " 'xl/charts/chart*.xml'");
  EXPECT_NE(charts.find("<c:f>Data!CtryAxis</c:f>"), std::string::npos) << charts;
  EXPECT_NE(charts.find("<c:f>Data!CtryHisto1Axis</c:f>"), std::string::npos);
  EXPECT_NE(charts.find("<c:f>Data!CtryHisto2Axis</c:f>"), std::string::npos);
}

// With LibreOffice at hand, the file opens and converts (skipped where it is not installed).
TEST(XlsxFile, BothChartsWorkbookOpensInLibreOffice) {
  if (system("command -v libreoffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "no LibreOffice";
  Book book(3);
  std::string error;
  ASSERT_TRUE(saveXlsx(book.excel.workbook, book.path, &error)) << error;
  auto out = book.path.parent_path() / ("meterlog-lo-" + std::to_string(getpid()));
  run("libreoffice --headless --convert-to ods --outdir " + out.string() + " " +
      book.path.string() + " >/dev/null 2>&1");
  auto ods = out / book.path.filename().replace_extension(".ods");
  EXPECT_TRUE(std::filesystem::exists(ods));
  std::string content = run("unzip -p " + ods.string() + " content.xml");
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
  std::string workbook = run("unzip -p " + path.string() + " xl/workbook.xml");
  EXPECT_NE(workbook.find("name=\"CtrCount\" localSheetId=\"0\">Data!$G$4<"), std::string::npos)
      << workbook;
  EXPECT_NE(workbook.find("name=\"CtrBinSize\" localSheetId=\"0\">Data!$G$9<"), std::string::npos);
  EXPECT_NE(workbook.find("name=\"CtrxHistoAxis\" localSheetId=\"0\">Data!$C$2:$C$11<"),
            std::string::npos);
  std::string data = run("unzip -p " + path.string() + " xl/worksheets/sheet1.xml");
  EXPECT_NE(data.find("t=\"array\" ref=\"D2:D11\""), std::string::npos) << data;
  EXPECT_NE(data.find("FREQUENCY(B2:OFFSET(B1,COUNT(B2:B11),0),C2:OFFSET(C1,9,0))"),
            std::string::npos);
  EXPECT_NE(data.find("<f>$E$2+$D$3/SUM($D$2:$D$11)</f>"), std::string::npos);
  std::string list = run("unzip -l " + path.string());
  EXPECT_NE(list.find("xl/charts/chart1.xml"), std::string::npos) << list;
  EXPECT_NE(list.find("xl/chartsheets/sheet1.xml"), std::string::npos);
  std::string charts = run("unzip -p " + path.string() + " 'xl/charts/chart*.xml'");
  EXPECT_NE(charts.find("<c:f>Data!CtryHisto1Axis</c:f>"), std::string::npos) << charts;
  EXPECT_NE(charts.find("<c:f>Data!CtryHisto2Axis</c:f>"), std::string::npos);
  EXPECT_NE(charts.find("<c:f>Data!CtrxHistoAxis</c:f>"), std::string::npos);
}

}  // namespace
}  // namespace meterlog
