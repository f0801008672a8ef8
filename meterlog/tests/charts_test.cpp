// AddChart's names, formulas and number formats, the chart builders and the scroll bars, in the
// in-memory host.
#include <gtest/gtest.h>

#include "common/testing/recording_prompter.h"
#include "meterlog/application.h"
#include "meterlog/memory_host.h"
#include "meterlog/module1.h"
#include "test_support.h"

namespace meterlog {
namespace {

class ChartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sheet_ = &excel_.workbook.addSheet("Data");
    excel_.addCommandBar("Tevra 6284 Tevra-Link");
    host::Application* a = &excel_;
    app_.SetApp(a);
    host::Worksheet* w = sheet_;
    app_.SetSheet(w);
    app_.SetTerimnatingUpon(1);
    app_.SetNumberOfReading(10);
  }
  std::string formula(const std::string& cell) { return sheet_->valueAt(cell).text; }
  std::string name(const std::string& n) {
    const std::string* f = sheet_->definedNames().find("Data!" + n);
    return f ? *f : "<none>";
  }
  std::string format(const std::string& cell) {
    const auto* c = sheet_->cell(cell);
    return c ? c->numberFormat : "";
  }
  int color(const std::string& cell) {
    const auto* c = sheet_->cell(cell);
    return c ? c->fontColor : -1;
  }
  void addChart(std::int16_t kind, bool inSheet = false) { app_.AddChart(kind, inSheet); }

  testing::SharedDocuments docs_{"charts"};
  common::testing::RecordingPrompter prompter_;
  memory::MemoryApplication excel_{"12.0"};
  memory::MemoryWorksheet* sheet_ = nullptr;
  Application app_{Platform{&prompter_, nullptr, nullptr, {}}};
};

TEST_F(ChartsTest, HistogramWithAutomaticLimits) {
  docs_.write("[Information]\n");
  sheet_->range("G10").setValue(host::CellValue::of(10.0));
  addChart(2);
  EXPECT_EQ(name("CtrDataRef"), "=Data!R1C1");
  EXPECT_EQ(name("CtrCount"), "=Data!R4C7");
  EXPECT_EQ(name("CtrTotBins"), "=Data!R10C7");
  EXPECT_EQ(name("CtrxHistoAxis"), "=Data!R2C3:R11C3");
  EXPECT_EQ(name("CtryHisto1Axis"), "=Data!R2C4:R11C4");
  EXPECT_EQ(name("CtryHisto2Axis"), "=Data!R2C5:R11C5");
  EXPECT_EQ(formula("G4"), "=COUNTA(R2C1:R11C1)");
  EXPECT_EQ(formula("G9"),
            "=IF(Data!CtrMaxlimit >Data!CtrMinlimit,(Data!CtrMaxlimit - "
            "Data!CtrMinlimit)/Data!CtrTotBins,0)");
  EXPECT_EQ(sheet_->valueAt("G6"), host::CellValue::of(10.0));
  EXPECT_EQ(sheet_->valueAt("G7"), host::CellValue::of(0.0));
  EXPECT_EQ(formula("C2"),
            "=IF(Data!CtrMinlimit < Data!CtrMaxlimit,Data!CtrMinlimit + Data!CtrBinSize "
            ",Data!CtrMaxlimit)");
  EXPECT_EQ(formula("C3"), "=(OFFSET(Data!CtrFirstBin,0,0) + Data!CtrBinSize)");
  EXPECT_EQ(formula("C10"), "=(OFFSET(Data!CtrFirstBin,7,0) + Data!CtrBinSize)");
  EXPECT_EQ(formula("C11"), "=(OFFSET(Data!CtrFirstBin,8,0))");
  EXPECT_EQ(formula("C12"), "");
  ASSERT_EQ(sheet_->arrayFormulas().size(), 1u);
  const auto& array = sheet_->arrayFormulas()[0];
  EXPECT_EQ(array.formula, "=FREQUENCY(B2:OFFSET(B1,COUNT(B2:B11),0),C2:OFFSET(C1,9,0))");
  EXPECT_EQ(array.firstRow, 2);
  EXPECT_EQ(array.lastRow, 11);
  EXPECT_EQ(array.firstColumn, 4);
  EXPECT_EQ(formula("E2"), "=R2C4/SUM(R2C4:R11C4)");
  EXPECT_EQ(formula("E3"), "=R2C5+R3C4/SUM(R2C4:R11C4)");
  EXPECT_EQ(formula("E11"), "=R10C5+R11C4/SUM(R2C4:R11C4)");
  EXPECT_EQ(format("C2"), "<= 0.000000000000E+00;<= -0.000000000000E+00");
  EXPECT_EQ(format("C10"), "<= 0.000000000000E+00;<= -0.000000000000E+00");
  EXPECT_EQ(format("C11"), "> 0.000000000000E+00;> -0.000000000000E+00");
  EXPECT_EQ(format("E11"), "0.00%");
  EXPECT_EQ(color("F7"), -1);
  EXPECT_EQ(color("G8"), -1);
}

TEST_F(ChartsTest, HistogramWithFixedLimits) {
  docs_.write(
      "[Information]\nSetAutoMax=False\nSetAutoMin=False\nMaxLimit=1.5E+06\nMiniLimit=2E+05\n");
  sheet_->range("G10").setValue(host::CellValue::of(10.0));
  addChart(2);
  EXPECT_EQ(name("CtrxHistoAxis"), "=Data!R2C3:R13C3");
  EXPECT_EQ(formula("C2"), "=Data!CtrMinlimit");
  EXPECT_EQ(formula("C12"), "=(OFFSET(Data!CtrFirstBin,9,0) + Data!CtrBinSize)");
  EXPECT_EQ(formula("C13"), "=(OFFSET(Data!CtrFirstBin,10,0))");
  EXPECT_EQ(sheet_->arrayFormulas()[0].formula,
            "=FREQUENCY(B2:OFFSET(B1,COUNT(B2:B11),0),C2:OFFSET(C1,11,0))");
  EXPECT_EQ(format("C13"), "> 0.000000000000E+00;> -0.000000000000E+00");
  EXPECT_EQ(sheet_->valueAt("G7"), host::CellValue::of(2e5));
  EXPECT_EQ(sheet_->valueAt("G8"), host::CellValue::of(1.5e6));
  EXPECT_DOUBLE_EQ(logState().m_MaxValue, 1.5e6);
  for (const char* c : {"F7", "G7", "F8", "G8"}) EXPECT_EQ(color(c), host::kRed) << c;
}

TEST_F(ChartsTest, StripChartNamesAndBuilder) {
  docs_.write("[Information]\n");
  sheet_->range("F8").setValue(host::CellValue::of(100.0));
  sheet_->range("B1").setValue(host::CellValue::of(std::string("Frequency")));
  addChart(1);
  EXPECT_EQ(logState().m_NumPoints, 100);
  EXPECT_EQ(sheet_->valueAt("F6"), host::CellValue::of(1.0));
  EXPECT_EQ(name("CtrCount"), "=Data!R6C6");
  EXPECT_EQ(name("CtrPoints"), "=Data!R8C6");
  EXPECT_EQ(name("CtrisStripChart"), "=Data!CtrPoints<=Data!CtrCount");
  EXPECT_EQ(name("CtryAxis"),
            "=IF(Data!CtrisStripChart,OFFSET(Data!R2C1,Data!CtrCount-Data!CtrPoints,1,"
            "Data!CtrPoints,1),OFFSET(Data!R2C1,0,1,Data!CtrCount,1))");
  EXPECT_EQ(name("CtrxAxis"),
            "=IF(Data!CtrisStripChart,OFFSET(Data!R2C1,Data!CtrCount-Data!CtrPoints,0,"
            "Data!CtrPoints,1),OFFSET(Data!R2C1,0,0,Data!CtrCount,1))");

  module1::BuildStripChart(true);
  ASSERT_EQ(excel_.workbook.charts().size(), 1u);
  const auto& chart = *excel_.workbook.charts()[0];
  EXPECT_EQ(chart.chartType, host::kLineMarkers);
  ASSERT_EQ(chart.liveSeries().size(), 1u);
  EXPECT_EQ(chart.liveSeries()[0]->values, "=Data!CtryAxis");
  EXPECT_EQ(chart.liveSeries()[0]->name, "=Data!R1C2");
  EXPECT_EQ(chart.sheetName, "DataChart 1");
  EXPECT_TRUE(prompter_.calls().empty());
}

TEST_F(ChartsTest, HistogramBuilderRefersToTheNamesAndPlacesChartObjects) {
  docs_.write("[Information]\n");
  sheet_->range("G10").setValue(host::CellValue::of(10.0));
  addChart(2, true);
  module1::BuildHistogram(true);
  const auto& chart = *excel_.workbook.charts()[0];
  auto series = chart.liveSeries();
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(series[0]->values, "=Data!CtryHisto1Axis");
  EXPECT_EQ(series[0]->xValues, "=Data!CtrxHistoAxis");
  EXPECT_EQ(series[1]->name, "Cumulative");
  EXPECT_EQ(series[1]->axisGroup, 2);
  EXPECT_EQ(chart.axes.at({host::kAxisValue, 2}).title, "Cumulative%");
  EXPECT_EQ(chart.axes.at({host::kAxisCategory, 1}).tickLabelOrientation, 60);
  EXPECT_EQ(chart.objectOnSheet, "Data");
  ASSERT_EQ(sheet_->shapeCount(), 1);
  EXPECT_EQ(sheet_->memoryShape(1).top, 13 * 15.0);  // top of row 14
  EXPECT_EQ(sheet_->memoryShape(1).left, 2 * 48.0);  // column C
}

TEST_F(ChartsTest, KindZeroWritesNothingAndBadBinsAreAConversionError) {
  docs_.write("[Information]\n");
  addChart(0);
  EXPECT_TRUE(sheet_->allCells().empty());
  EXPECT_TRUE(sheet_->definedNames().list.empty());
  sheet_->range("G10").setValue(host::CellValue::of(std::string("ten")));
  EXPECT_THROW(addChart(2), AutomationError);
  EXPECT_NE(name("CtrTotBins"), "<none>");  // names defined before the failure stay
}

TEST_F(ChartsTest, ScrollBarsFollowTheRowsWritten) {
  docs_.write("[Information]\n");
  sheet_->range("F8").setValue(host::CellValue::of(100.0));
  addChart(1);
  auto& bar1 = sheet_->addShape("Scroll Bar 1", 8);
  auto& bar2 = sheet_->addShape("Scroll Bar 2", 8);
  module1::SetupScrollBars(7);  // 5 readings
  EXPECT_EQ(bar1.control.max, 5);
  EXPECT_EQ(bar1.control.value, 5);
  EXPECT_EQ(bar1.control.linkedCell, "$F$6");
  EXPECT_EQ(bar2.control.value, 100);
  EXPECT_EQ(bar2.control.linkedCell, "$F$8");
  module1::SetupScrollBars(40002);
  EXPECT_EQ(bar1.control.max, 29998);
  EXPECT_EQ(bar2.control.max, 29998);
  module1::SetupScrollBars(2);
  EXPECT_EQ(bar1.control.max, 1);
}

}  // namespace
}  // namespace meterlog
