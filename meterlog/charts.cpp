// Sheet charts: AddChart's cell layout and names, the chart builders run at the start of a run,
// and the strip chart's scroll bars set up at its end.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/c_number.h"
#include "meterlog/application.h"
#include "meterlog/module1.h"

namespace meterlog {

namespace {

using host::CellValue;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whole text as a number, as a cell does with typed text; nullopt when it is not one.
bool fullNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  while (*end == ' ') ++end;
  return *end == '\0' && end != text.c_str();
}

// A text written with Value: a number when it reads as one, otherwise text.
CellValue typed(const std::string& text) {
  double v = 0;
  if (fullNumber(text, v)) return CellValue::of(v);
  return CellValue::of(text);
}

bool toFlag(const std::string& text) {
  std::string t = lower(text);
  if (t == "true") return true;
  if (t == "false") return false;
  double v = 0;
  if (fullNumber(text, v)) return v != 0;
  throw AutomationError(AutomationError::Kind::TypeMismatch, "Type mismatch");
}

// A cell's value as a 32-bit integer (halves to even); an empty cell is 0.
std::int32_t toInteger(const CellValue& v) {
  double n = 0;
  switch (v.kind) {
    case CellValue::Kind::Empty:
      return 0;
    case CellValue::Kind::Number:
    case CellValue::Kind::Date:
      n = v.number;
      break;
    case CellValue::Kind::Text:
      if (!fullNumber(v.text, n))
        throw AutomationError(AutomationError::Kind::TypeMismatch, "Type mismatch");
      break;
  }
  double r = std::nearbyint(n);
  if (!(r >= -2147483648.0 && r <= 2147483647.0))
    throw AutomationError(AutomationError::Kind::Overflow, "Overflow");
  return static_cast<std::int32_t>(r);
}

struct Layout {
  const char* count;
  const char* points;
  const char* histoCount;
  const char* binCopy;
  const char* minLimit;
  const char* maxLimit;
  const char* binSize;
  const char* totBins;
  const char* minRow;
  const char* maxRow;
};

const Layout& layoutFor(int kind) {
  static const Layout kStrip{"F6", "F8", "", "", "", "", "", "", "", ""};
  static const Layout kHisto{"G4", "", "G4", "G6", "G7", "G8", "G9", "G10", "F7:G7", "F8:G8"};
  static const Layout kBoth{"G4",  "G8",  "G6",  "G10",     "G11",
                            "G12", "G13", "G14", "F11:G11", "F12:G12"};
  return kind == 1 ? kStrip : kind == 2 ? kHisto : kBoth;
}

void stripLayout(host::Worksheet& sheet, const Layout& l) {
  LogState& s = logState();
  const std::string N = sheet.name();
  sheet.range("A1").setName(N + "!CtrDataRef");
  sheet.range(l.count).setName(N + "!CtrCount");
  sheet.range(l.points).setName(N + "!CtrPoints");
  sheet.range(l.count).setValue(CellValue::of(1.0));
  const std::string Yw =
      "OFFSET(" + N + "!R2C1," + N + "!CtrCount-" + N + "!CtrPoints,1," + N + "!CtrPoints,1)";
  const std::string Ya = "OFFSET(" + N + "!R2C1,0,1," + N + "!CtrCount,1)";
  const std::string Xw =
      "OFFSET(" + N + "!R2C1," + N + "!CtrCount-" + N + "!CtrPoints,0," + N + "!CtrPoints,1)";
  const std::string Xa = "OFFSET(" + N + "!R2C1,0,0," + N + "!CtrCount,1)";
  sheet.names().add(N + "!CtryAxis", "=IF(" + N + "!CtrisStripChart," + Yw + "," + Ya + ")");
  sheet.names().add(N + "!CtrxAxis", "=IF(" + N + "!CtrisStripChart," + Xw + "," + Xa + ")");
  sheet.names().add(N + "!CtrisStripChart", "=" + N + "!CtrPoints<=" + N + "!CtrCount");
  s.m_NumPoints = toInteger(sheet.range(l.points).value());
}

void histogramLayout(host::Worksheet& sheet, const Layout& l, bool autoMax, bool autoMin,
                     std::string maxLimit, std::string miniLimit, bool both) {
  LogState& s = logState();
  const std::string N = sheet.name();
  if (!both) {
    sheet.range("A1").setName(N + "!CtrDataRef");
    sheet.range(l.count).setName(N + "!CtrCount");
  }
  sheet.range("C1").setName(N + "!CtrBinsRef");
  sheet.range("C2").setName(N + "!CtrFirstBin");
  sheet.range("D1").setName(N + "!CtrDistrRef");
  sheet.range("E1").setName(N + "!CtrAccumRef");
  sheet.range(l.minLimit).setName(N + "!CtrMinlimit");
  sheet.range(l.maxLimit).setName(N + "!CtrMaxlimit");
  sheet.range(l.binSize).setName(N + "!CtrBinSize");
  sheet.range(l.totBins).setName(N + "!CtrTotBins");

  // The last data row the formulas take in. A run that runs until it is stopped may fill the
  // sheet, so its formulas reach the sheet's last row (m_StopCount is no row count for it).
  const int rowLimit = s.m_ExcelVer < 12 ? 65536 : 1048576;
  const int lastRow = s.m_Terminating == 1   ? s.m_NumReading + 1
                      : s.m_Terminating == 2 ? s.m_StopCount + 1
                                             : rowLimit;
  const std::string last = std::to_string(std::min(lastRow, rowLimit));
  s.m_AutoMaxLimit = maxLimit.empty() || autoMax;
  s.m_AutoMinLimit = miniLimit.empty() || autoMin;
  if (maxLimit.empty() || autoMax) maxLimit = "0";
  if (miniLimit.empty() || autoMin) miniLimit = "0";
  s.m_MaxValue = common::atof(maxLimit);
  s.m_MinValue = common::atof(miniLimit);
  s.m_HaveExtremes = false;
  sheet.range(l.minLimit).setValue(typed(miniLimit));
  sheet.range(l.maxLimit).setValue(typed(maxLimit));
  sheet.range(l.histoCount).setValue(CellValue::of("=COUNTA(R2C1:R" + last + "C1)"));
  sheet.range(l.binSize).setValue(CellValue::of("=IF(" + N + "!CtrMaxlimit >" + N +
                                                "!CtrMinlimit,(" + N + "!CtrMaxlimit - " + N +
                                                "!CtrMinlimit)/" + N + "!CtrTotBins,0)"));
  CellValue bins = sheet.range(l.totBins).value();
  sheet.range(l.binCopy).setValue(bins);
  const int T = toInteger(bins);
  if (autoMin)
    sheet.range("C2").setValue(CellValue::of("=IF(" + N + "!CtrMinlimit < " + N + "!CtrMaxlimit," +
                                             N + "!CtrMinlimit + " + N + "!CtrBinSize ," + N +
                                             "!CtrMaxlimit)"));
  else
    sheet.range("C2").setValue(CellValue::of("=" + N + "!CtrMinlimit"));

  int K = 0, R = 0;
  if (autoMin && autoMax) {
    K = T - 3;
    R = T;
  } else if (!autoMin && autoMax) {
    K = T - 2;
    R = T + 1;
    sheet.range(l.minRow).setFontColor(host::kRed);
  } else if (autoMin && !autoMax) {
    K = T - 2;
    R = T + 1;
    sheet.range(l.maxRow).setFontColor(host::kRed);
  } else {
    K = T - 1;
    R = T + 2;
    sheet.range(l.minRow).setFontColor(host::kRed);
    sheet.range(l.maxRow).setFontColor(host::kRed);
  }
  for (int k = 0; k <= K; ++k)
    sheet.range("C" + std::to_string(k + 3))
        .setValue(CellValue::of("=(OFFSET(" + N + "!CtrFirstBin," + std::to_string(k) + ",0) + " +
                                N + "!CtrBinSize)"));
  sheet.range("C" + std::to_string(K + 4))
      .setValue(CellValue::of("=(OFFSET(" + N + "!CtrFirstBin," + std::to_string(K + 1) + ",0))"));

  const std::string r1 = std::to_string(R + 1);
  sheet.range("D2:D" + r1)
      .setFormulaArray("=FREQUENCY(B2:OFFSET(B1,COUNT(B2:B" + last + "),0),C2:OFFSET(C1," +
                       std::to_string(R - 1) + ",0))");
  sheet.range("E2").setValue(CellValue::of("=R2C4/SUM(R2C4:R" + r1 + "C4)"));
  for (int k = 2; k <= R; ++k)
    sheet.range("E" + std::to_string(k + 1))
        .setValue(CellValue::of("=R" + std::to_string(k) + "C5+R" + std::to_string(k + 1) +
                                "C4/SUM(R2C4:R" + r1 + "C4)"));
  sheet.range("C2:C" + r1).setName(N + "!CtrxHistoAxis");
  sheet.range("C2:C" + std::to_string(R))
      .setNumberFormat("<= 0.000000000000E+00;<= -0.000000000000E+00");
  sheet.range("C" + r1).setNumberFormat("> 0.000000000000E+00;> -0.000000000000E+00");
  sheet.range("D2:D" + r1).setName(N + "!CtryHisto1Axis");
  sheet.range("E2:E" + r1).setName(N + "!CtryHisto2Axis");
  sheet.range("E2:E" + r1).setNumberFormat("0.00%");
}

host::Worksheet& sheetOrThrow() {
  LogState& s = logState();
  if (!s.m_Sheet)
    throw AutomationError(AutomationError::Kind::ObjectNotSet,
                          "Object variable or With block variable not set");
  return *s.m_Sheet;
}

void locate(host::Chart& chart, host::Worksheet& sheet) {
  if (logState().m_InSheet)
    chart.locateAsObject(sheet.name());
  else
    chart.locateAsNewSheet(sheet.name() + chart.name());
}

}  // namespace

void Application::AddChart(std::int16_t& val1, bool& val2) {
  LogState& s = logState();
  s.m_AddChart = val1;
  s.m_InSheet = val2;
  auto load = [&](const char* key, const char* dflt) {
    std::string k = key, d = dflt;
    return LoadSetting(k, d);
  };
  bool autoMax = toFlag(load("SetAutoMax", "True"));
  bool autoMin = toFlag(load("SetAutoMin", "True"));
  std::string maxLimit = load("MaxLimit", "");
  std::string miniLimit = load("MiniLimit", "");
  if (val1 < 1 || val1 > 3) return;
  host::Worksheet& sheet = sheetOrThrow();
  const Layout& l = layoutFor(val1);
  if (val1 == 1 || val1 == 3) stripLayout(sheet, l);
  if (val1 == 2 || val1 == 3)
    histogramLayout(sheet, l, autoMax, autoMin, maxLimit, miniLimit, val1 == 3);
}

namespace module1 {

void BuildStripChart(bool late) {
  LogState& s = logState();
  try {
    host::Worksheet& sheet = sheetOrThrow();
    const std::string N = sheet.name();
    std::string titleCell = s.m_AddChart == 3 ? "G1" : "F1";
    host::Chart& chart = sheet.workbook().addChart();
    s.m_Chart = &chart;
    chart.setChartType(host::kLineMarkers);
    chart.setSourceData(sheet, "A1");
    host::Series& series = chart.series(1);
    series.setName("=" + N + "!R1C2");
    series.setValues("=" + N + "!CtryAxis");
    chart.setTitle(sheet.range(titleCell).value().asText());
    if (late) {
      chart.setHasAxis(host::kAxisCategory, 1, false);
      chart.setHasAxis(host::kAxisValue, 1, true);
      chart.axis(host::kAxisCategory, 1).setCategoryType(host::kCategoryAutomatic);
      chart.axis(host::kAxisCategory, 1).setTickLabelPosition(host::kTickLabelLow);
    }
    locate(chart, sheet);
    chart.select();
  } catch (const std::exception& e) {
    Message(
        std::string(late ? "Create Chart 12 Error:\r\n" : "Create Chart 1 Error:\r\n") + e.what(),
        common::Prompter::Icon::None);
  }
}

void BuildHistogram(bool late) {
  LogState& s = logState();
  try {
    host::Worksheet& sheet = sheetOrThrow();
    const std::string N = sheet.name();
    host::Chart& chart = sheet.workbook().addChart();
    s.m_Chart = &chart;
    chart.setTitle(sheet.range("B1").value().asText() + "     " +
                   sheet.range("G1").value().asText());
    if (late)
      while (chart.seriesCount() > 0) chart.series(1).remove();
    host::Series& s1 = chart.newSeries();
    s1.setName("=" + N + "!R1C4");
    s1.setValues("=" + N + "!CtryHisto1Axis");
    s1.setXValues("=" + N + "!CtrxHistoAxis");
    host::Series& s2 = chart.newSeries();
    s2.setChartType(host::kLineMarkers);
    s2.setName("Cumulative");
    s2.setValues("=" + N + "!CtryHisto2Axis");
    s2.setAxisGroup(host::kSecondaryAxis);
    auto title = [&](int type, int group, const char* text) {
      host::Axis& a = chart.axis(type, group);
      a.setHasTitle(true);
      a.setTitleText(text);
    };
    title(host::kAxisValue, 1, "Samples");
    title(host::kAxisValue, 2, "Cumulative%");
    title(host::kAxisCategory, 1, "Bin Range");
    host::Axis& category = chart.axis(host::kAxisCategory, 1);
    category.setTickLabelPosition(host::kTickLabelLow);
    if (late) category.setCategoryType(host::kCategoryAutomatic);
    category.select();
    category.setTickLabelOrientation(60);
    locate(chart, sheet);
    if (s.m_AddChart == 2) {
      for (int i = 1; i <= sheet.shapeCount(); ++i) {
        host::Shape& shape = sheet.shape(i);
        if (shape.type() != host::kShapeChart) continue;
        shape.setTop(sheet.cells(i + 13, 1).top());
        shape.setLeft(sheet.cells(1, i + 2).left());
      }
    }
  } catch (const std::exception& e) {
    Message(std::string("Create Chart 2 Error:\r\n") + e.what(), common::Prompter::Icon::None);
  }
}

void SetupScrollBars(int row) {
  LogState& s = logState();
  try {
    if (s.m_ExcelApp) s.m_ExcelApp->processEvents();
    int r = std::min(row, 30000);
    r = r == 2 ? 1 : r - 2;
    bool strip = s.m_AddChart == 1;
    const std::string link1 = strip ? "$F$6" : "$G$6";
    const std::string link2 = strip ? "$F$8" : "$G$8";
    host::Worksheet& sheet = sheetOrThrow();
    for (int i = 1; i <= sheet.shapeCount(); ++i) {
      host::Shape& shape = sheet.shape(i);
      if (shape.name() == "Scroll Bar 1") {
        host::ControlFormat& c = shape.controlFormat();
        c.setMax(r);
        c.setValue(r);
        c.setMin(1);
        c.setSmallChange(1);
        c.setLargeChange(5);
        c.setLinkedCell(link1);
      } else if (shape.name() == "Scroll Bar 2") {
        host::ControlFormat& c = shape.controlFormat();
        c.setMax(r);
        c.setValue(toInteger(sheet.range(link2).value()));
        c.setMin(1);
        c.setSmallChange(1);
        c.setLargeChange(5);
        c.setLinkedCell(link2);
      }
    }
  } catch (const std::exception& e) {
    Message(std::string("Scroll Bar Error:\r\n") + e.what(), common::Prompter::Icon::None);
  }
}

}  // namespace module1
}  // namespace meterlog
