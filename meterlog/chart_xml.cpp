#include "meterlog/chart_xml.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

namespace meterlog {

// Text for XML element content and attribute values.
std::string xmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

using formula::Value;

std::string numText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string val(const char* element, const std::string& value) {
  return std::string("<c:") + element + " val=\"" + xmlEscape(value) + "\"/>";
}

// The cells a series reference names when the file is written.
struct Data {
  std::string ref;      // A1 range; empty when the reference is not a range
  std::string literal;  // the text of a reference that is no range
  std::vector<Value> points;
  std::vector<std::string> formats;
};

Data resolve(const std::string& reference, const memory::MemoryWorkbook& book,
             formula::Evaluator& evaluator) {
  Data d;
  if (reference.empty() || book.sheets().empty()) return d;
  if (reference[0] != '=') {
    d.literal = reference;
    return d;
  }
  Value v = evaluator.evaluate(*book.sheets().front(), reference);
  if (v.kind != Value::Kind::Reference) {
    if (v.kind == Value::Kind::Text) d.literal = v.text;
    return d;
  }
  d.ref = a1Range(v);
  for (int r = v.r1; r <= v.r2; ++r)
    for (int c = v.c1; c <= v.c2; ++c) {
      d.points.push_back(evaluator.cell(*v.sheet, r, c));
      auto found = v.sheet->allCells().find({r, c});
      d.formats.push_back(found == v.sheet->allCells().end() ? "" : found->second.numberFormat);
    }
  return d;
}

// A numeric or text reference with its cache.
std::string dataRef(const Data& d) {
  bool numbers = true;
  for (const Value& p : d.points)
    if (p.kind == Value::Kind::Text) numbers = false;
  const std::string kind = numbers ? "num" : "str";
  std::string x = "<c:" + kind + "Ref><c:f>" + xmlEscape(d.ref) + "</c:f><c:" + kind + "Cache>";
  std::string common = d.formats.empty() || d.formats[0].empty() ? "General" : d.formats[0];
  if (numbers) x += "<c:formatCode>" + xmlEscape(common) + "</c:formatCode>";
  x += "<c:ptCount val=\"" + std::to_string(d.points.size()) + "\"/>";
  for (std::size_t i = 0; i < d.points.size(); ++i) {
    const Value& p = d.points[i];
    std::string text;
    if (p.kind == Value::Kind::Number)
      text = numText(p.number);
    else if (p.kind == Value::Kind::Text)
      text = p.text;
    else
      continue;  // empty cells and errors are gaps
    x += "<c:pt idx=\"" + std::to_string(i) + "\"";
    if (numbers && !d.formats[i].empty() && d.formats[i] != common)
      x += " formatCode=\"" + xmlEscape(d.formats[i]) + "\"";
    x += "><c:v>" + xmlEscape(text) + "</c:v></c:pt>";
  }
  return x + "</c:" + kind + "Cache></c:" + kind + "Ref>";
}

std::string seriesText(const Data& name) {
  if (!name.ref.empty()) {
    std::string text =
        name.points.empty() || name.points[0].kind != Value::Kind::Text ? "" : name.points[0].text;
    return "<c:tx><c:strRef><c:f>" + xmlEscape(name.ref) +
           "</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" + xmlEscape(text) +
           "</c:v></c:pt></c:strCache></c:strRef></c:tx>";
  }
  if (!name.literal.empty()) return "<c:tx><c:v>" + xmlEscape(name.literal) + "</c:v></c:tx>";
  return {};
}

std::string richText(const std::string& text, const std::string& bodyAttributes) {
  return "<c:tx><c:rich><a:bodyPr" + bodyAttributes +
         "/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr><a:r><a:t>" + xmlEscape(text) +
         "</a:t></a:r></a:p></c:rich></c:tx>";
}

std::string title(const std::string& text, const std::string& bodyAttributes = "") {
  return "<c:title>" + richText(text, bodyAttributes) + "<c:overlay val=\"0\"/></c:title>";
}

std::string tickLabelPosition(int position) {
  switch (position) {
    case host::kTickLabelLow:
      return "low";
    case -4127:
      return "high";
    case -4142:
      return "none";
    default:
      return "nextTo";
  }
}

struct PreparedSeries {
  bool line = false;
  int group = 1;
  Data name, categories, values;
};

constexpr int kAxisIds[2][2] = {{50010001, 50010002}, {50010003, 50010004}};

std::string seriesXml(const PreparedSeries& s, int index) {
  std::string x = "<c:ser>" + val("idx", std::to_string(index)) +
                  val("order", std::to_string(index)) + seriesText(s.name);
  if (s.line)
    x += "<c:marker><c:symbol val=\"" + std::string(index % 2 ? "square" : "diamond") +
         "\"/><c:size val=\"5\"/></c:marker>";
  else
    x += val("invertIfNegative", "0");
  if (!s.categories.ref.empty()) x += "<c:cat>" + dataRef(s.categories) + "</c:cat>";
  if (!s.values.ref.empty()) x += "<c:val>" + dataRef(s.values) + "</c:val>";
  if (s.line) x += val("smooth", "0");
  return x + "</c:ser>";
}

}  // namespace

std::string a1Range(const Value& reference) {
  if (reference.kind != Value::Kind::Reference || !reference.sheet) return {};
  std::string sheet = reference.sheet->name();
  bool plain = !sheet.empty() && !std::isdigit(static_cast<unsigned char>(sheet[0]));
  for (char c : sheet)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') plain = false;
  if (!plain) {
    std::string quoted = "'";
    for (char c : sheet) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    sheet = quoted + "'";
  }
  auto cell = [](int r, int c) { return "$" + memory::columnLetters(c) + "$" + std::to_string(r); };
  std::string out = sheet + "!" + cell(reference.r1, reference.c1);
  if (reference.r1 != reference.r2 || reference.c1 != reference.c2)
    out += ":" + cell(reference.r2, reference.c2);
  return out;
}

std::string chartXml(const memory::MemoryChart& chart, const memory::MemoryWorkbook& book,
                     formula::Evaluator& evaluator) {
  std::vector<PreparedSeries> series;
  bool secondary = false;
  for (const memory::MemorySeries* s : chart.liveSeries()) {
    PreparedSeries p;
    int type = s->chartType != 0 ? s->chartType : chart.chartType;
    p.line = type == host::kLineMarkers;
    p.group = s->axisGroup == host::kSecondaryAxis ? 2 : 1;
    secondary = secondary || p.group == 2;
    p.name = resolve(s->name, book, evaluator);
    p.values = resolve(s->values, book, evaluator);
    std::string categories = s->xValues;
    // The strip chart's series is given its values only; its time stamps, in the host the
    // first column of the source block, are the window the name CtrxAxis keeps.
    const std::string window = "!CtryAxis";
    if (categories.empty() && s->values.size() > window.size() &&
        s->values.compare(s->values.size() - window.size(), window.size(), window) == 0) {
      std::string x = s->values.substr(0, s->values.size() - window.size()) + "!CtrxAxis";
      if (evaluator.evaluate(*book.sheets().front(), x).kind == Value::Kind::Reference)
        categories = x;
    }
    p.categories = resolve(categories, book, evaluator);
    series.push_back(std::move(p));
  }
  // A series given no categories (the histogram's cumulative line) runs along the first's.
  for (auto& s : series)
    if (s.categories.ref.empty() && !series.front().categories.ref.empty())
      s.categories = series.front().categories;

  std::string plot = "<c:plotArea><c:layout/>";
  int index = 0;
  for (int group = 1; group <= (secondary ? 2 : 1); ++group) {
    const int* ids = kAxisIds[group - 1];
    std::string bars, lines;
    for (const auto& s : series) {
      if (s.group != group) continue;
      (s.line ? lines : bars) += seriesXml(s, index++);
    }
    auto axes = val("axId", std::to_string(ids[0])) + val("axId", std::to_string(ids[1]));
    if (!bars.empty())
      plot += "<c:barChart>" + val("barDir", "col") + val("grouping", "clustered") +
              val("varyColors", "0") + bars + val("gapWidth", "150") + axes + "</c:barChart>";
    if (!lines.empty())
      plot += "<c:lineChart>" + val("grouping", "standard") + val("varyColors", "0") + lines +
              val("marker", "1") + axes + "</c:lineChart>";
  }

  auto axisOf = [&](int type, int group) -> const memory::MemoryAxis* {
    auto it = chart.axes.find({type, group});
    return it == chart.axes.end() ? nullptr : &it->second;
  };
  auto axisTitle = [](const memory::MemoryAxis* a, bool vertical) {
    if (!a || !a->hasTitle || a->title.empty()) return std::string();
    return title(a->title, vertical ? " rot=\"-5400000\" vert=\"horz\"" : "");
  };
  // A value axis shows its series' number format (the shares as percentages); not every
  // reader follows the cells' formats by itself.
  auto valueFormat = [&](int group) {
    for (const auto& s : series)
      if (s.group == group && !s.values.formats.empty() && !s.values.formats[0].empty())
        return "<c:numFmt formatCode=\"" + xmlEscape(s.values.formats[0]) +
               "\" sourceLinked=\"0\"/>";
    return std::string("<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>");
  };
  for (int group = 1; group <= (secondary ? 2 : 1); ++group) {
    const int* ids = kAxisIds[group - 1];
    const memory::MemoryAxis* cat = axisOf(host::kAxisCategory, group);
    const memory::MemoryAxis* value = axisOf(host::kAxisValue, group);
    // The second group's categories are those of the first: its category axis is not drawn.
    bool catShown = group == 1 && (!cat || cat->visible);
    plot += "<c:catAx>" + val("axId", std::to_string(ids[0])) +
            "<c:scaling><c:orientation val=\"minMax\"/></c:scaling>" +
            val("delete", catShown ? "0" : "1") + val("axPos", "b") +
            (group == 1 ? axisTitle(cat, false) : "") +
            "<c:numFmt formatCode=\"General\" sourceLinked=\"1\"/>" + val("majorTickMark", "out") +
            val("minorTickMark", "none") +
            val("tickLblPos", tickLabelPosition(cat ? cat->tickLabelPosition : 0));
    if (cat && cat->tickLabelOrientation != 0)
      plot += "<c:txPr><a:bodyPr rot=\"" + std::to_string(-cat->tickLabelOrientation * 60000) +
              "\" vert=\"horz\"/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr>"
              "<a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";
    plot += val("crossAx", std::to_string(ids[1])) + val("crosses", "autoZero") + val("auto", "1") +
            val("lblAlgn", "ctr") + val("lblOffset", "100") + val("noMultiLvlLbl", "0") +
            "</c:catAx>";
    plot +=
        "<c:valAx>" + val("axId", std::to_string(ids[1])) +
        "<c:scaling><c:orientation val=\"minMax\"/></c:scaling>" +
        val("delete", value && !value->visible ? "1" : "0") + val("axPos", group == 1 ? "l" : "r") +
        (group == 1 ? "<c:majorGridlines/>" : "") + axisTitle(value, true) + valueFormat(group) +
        val("majorTickMark", "out") + val("minorTickMark", "none") + val("tickLblPos", "nextTo") +
        val("crossAx", std::to_string(ids[0])) + val("crosses", group == 1 ? "autoZero" : "max") +
        val("crossBetween", "between") + "</c:valAx>";
  }
  plot += "</c:plotArea>";

  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<c:lang val=\"en-US\"/><c:chart>";
  if (!chart.title.empty())
    x += title(chart.title) + val("autoTitleDeleted", "0");
  else
    x += val("autoTitleDeleted", "1");
  x += plot + "<c:legend>" + val("legendPos", "b") + val("overlay", "0") + "</c:legend>" +
       val("plotVisOnly", "1") + val("dispBlanksAs", "gap") +
       "</c:chart><c:printSettings><c:headerFooter/><c:pageMargins b=\"0.75\" l=\"0.7\" "
       "r=\"0.7\" t=\"0.75\" header=\"0.3\" footer=\"0.3\"/><c:pageSetup/></c:printSettings>"
       "</c:chartSpace>";
  return x;
}

}  // namespace meterlog
