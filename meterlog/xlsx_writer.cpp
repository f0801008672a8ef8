#include "meterlog/xlsx_writer.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <cctype>
#include <map>
#include <vector>

namespace meterlog {

std::string r1c1ToA1(const std::string& formula) {
  std::string out;
  std::size_t i = 0;
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < formula.size()) {
    bool boundary = i == 0 || !isWord(formula[i - 1]);
    if (boundary && formula[i] == 'R' && i + 1 < formula.size() &&
        std::isdigit(static_cast<unsigned char>(formula[i + 1]))) {
      std::size_t j = i + 1;
      int row = 0, column = 0;
      while (j < formula.size() && std::isdigit(static_cast<unsigned char>(formula[j])))
        row = row * 10 + (formula[j++] - '0');
      if (j < formula.size() && formula[j] == 'C' && j + 1 < formula.size() &&
          std::isdigit(static_cast<unsigned char>(formula[j + 1]))) {
        ++j;
        while (j < formula.size() && std::isdigit(static_cast<unsigned char>(formula[j])))
          column = column * 10 + (formula[j++] - '0');
        if (j >= formula.size() || !isWord(formula[j])) {
          out += "$" + memory::columnLetters(column) + "$" + std::to_string(row);
          i = j;
          continue;
        }
      }
    }
    out += formula[i++];
  }
  return out;
}

namespace {

// Spreadsheet colours are 0xBBGGRR; the file wants 0xRRGGBB.
lxw_color_t toRgb(int bgr) {
  auto c = static_cast<unsigned>(bgr);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

class Writer {
 public:
  explicit Writer(lxw_workbook* wb) : wb_(wb) {}

  lxw_format* format(const std::string& numberFormat, int color) {
    if (numberFormat.empty() && color < 0) return nullptr;
    auto key = std::make_pair(numberFormat, color);
    auto it = formats_.find(key);
    if (it != formats_.end()) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    if (!numberFormat.empty()) format_set_num_format(f, numberFormat.c_str());
    if (color >= 0) format_set_font_color(f, toRgb(color));
    formats_[key] = f;
    return f;
  }

  void sheet(const memory::MemoryWorksheet& s, lxw_worksheet* ws) {
    for (const auto& [key, cell] : s.allCells()) {
      auto row = static_cast<lxw_row_t>(key.first - 1);
      auto col = static_cast<lxw_col_t>(key.second - 1);
      bool inArray = false;
      for (const auto& a : s.arrayFormulas())
        if (key.first >= a.firstRow && key.first <= a.lastRow && key.second >= a.firstColumn &&
            key.second <= a.lastColumn)
          inArray = true;
      if (inArray) continue;
      std::string numberFormat = cell.numberFormat;
      if (cell.value.kind == host::CellValue::Kind::Date && numberFormat.empty())
        numberFormat = "yyyy/mm/dd hh:mm:ss";
      lxw_format* f = format(numberFormat, cell.fontColor);
      switch (cell.value.kind) {
        case host::CellValue::Kind::Empty:
          if (f) worksheet_write_blank(ws, row, col, f);
          break;
        case host::CellValue::Kind::Number:
        case host::CellValue::Kind::Date:
          worksheet_write_number(ws, row, col, cell.value.number, f);
          break;
        case host::CellValue::Kind::Text:
          if (cell.value.isFormula())
            worksheet_write_formula(ws, row, col, r1c1ToA1(cell.value.text).c_str(), f);
          else
            worksheet_write_string(ws, row, col, cell.value.text.c_str(), f);
          break;
      }
    }
    for (const auto& a : s.arrayFormulas()) {
      const memory::Cell* first = s.cell(memory::cellAddress(a.firstRow, a.firstColumn));
      worksheet_write_array_formula(
          ws, static_cast<lxw_row_t>(a.firstRow - 1), static_cast<lxw_col_t>(a.firstColumn - 1),
          static_cast<lxw_row_t>(a.lastRow - 1), static_cast<lxw_col_t>(a.lastColumn - 1),
          r1c1ToA1(a.formula).c_str(),
          first ? format(first->numberFormat, first->fontColor) : nullptr);
    }
    for (const auto& [name, refersTo] : s.definedNames().list) {
      std::string formula = r1c1ToA1(refersTo);
      if (formula.size() < LXW_DEFINED_NAME_LENGTH &&
          workbook_define_name(wb_, name.c_str(), formula.c_str()) == LXW_NO_ERROR)
        continue;
      // libxlsxwriter keeps a name's formula in 128 characters, which the strip chart's axis
      // names exceed: the name is defined with a placeholder and its formula put into the
      // file afterwards.
      if (workbook_define_name(wb_, name.c_str(), "#REF!") != LXW_NO_ERROR) {
        rejected += (rejected.empty() ? "" : ", ") + name;
        continue;
      }
      long_.push_back({name, sheetIndex, formula});
    }
    ++sheetIndex;
  }

  // Names libxlsxwriter refused outright (e.g. an invalid name).
  std::string rejected;

  // Names defined with a placeholder: full name, index of its sheet, formula in A1 notation.
  struct LongName {
    std::string name;
    int sheetIndex;
    std::string formula;
  };
  const std::vector<LongName>& longNames() const { return long_; }

  lxw_chart* chart(const memory::MemoryChart& c) {
    auto series = c.liveSeries();
    bool line = c.chartType == host::kLineMarkers;
    lxw_chart* primary = workbook_add_chart(wb_, line ? LXW_CHART_LINE : LXW_CHART_COLUMN);
    for (const memory::MemorySeries* s : series) {
      // This libxlsxwriter cannot combine chart types or use a secondary axis: the cumulative
      // series of the histogram shares the column chart.
      lxw_chart* target = primary;
      std::string values = r1c1ToA1(s->values);
      std::string categories = r1c1ToA1(s->xValues);
      lxw_chart_series* cs = chart_add_series(
          target, categories.empty() ? nullptr : categories.c_str(), values.c_str());
      if (!s->name.empty()) chart_series_set_name(cs, r1c1ToA1(s->name).c_str());
      if (line) chart_series_set_marker_type(cs, LXW_CHART_MARKER_AUTOMATIC);
    }
    if (!c.title.empty()) chart_title_set_name(primary, c.title.c_str());
    auto axisTitle = [&](lxw_chart* ch, int type, int group, lxw_chart_axis* axis) {
      auto it = c.axes.find({type, group});
      if (ch && axis && it != c.axes.end() && it->second.hasTitle && !it->second.title.empty())
        chart_axis_set_name(axis, it->second.title.c_str());
    };
    axisTitle(primary, host::kAxisCategory, 1, primary->x_axis);
    axisTitle(primary, host::kAxisValue, 1, primary->y_axis);
    return primary;
  }

 private:
  lxw_workbook* wb_;
  std::map<std::pair<std::string, int>, lxw_format*> formats_;
  std::vector<LongName> long_;
  int sheetIndex = 0;
};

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
      default:
        out += c;
    }
  }
  return out;
}

// Puts each long name's formula in place of its placeholder in workbook.xml. A name local to a
// sheet is written as <definedName name="X" localSheetId="i">, a workbook name without the id.
bool replacePlaceholders(std::string& xml, const std::vector<Writer::LongName>& names,
                         std::string* error) {
  for (const auto& n : names) {
    auto bang = n.name.find('!');
    std::string tag = "<definedName name=\"";
    if (bang == std::string::npos)
      tag += xmlEscape(n.name) + "\">";
    else
      tag += xmlEscape(n.name.substr(bang + 1)) + "\" localSheetId=\"" +
             std::to_string(n.sheetIndex) + "\">";
    const std::string placeholder = tag + "#REF!</definedName>";
    auto at = xml.find(placeholder);
    if (at == std::string::npos) {
      if (error) *error = "name " + n.name + " not found in the workbook";
      return false;
    }
    std::string formula = n.formula;
    if (!formula.empty() && formula[0] == '=') formula.erase(0, 1);
    xml.replace(at, placeholder.size(), tag + xmlEscape(formula) + "</definedName>");
  }
  return true;
}

bool rewriteWorkbookXml(const std::string& path, const std::vector<Writer::LongName>& names,
                        std::string* error) {
  if (names.empty()) return true;
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot complete the names in " + path + ": " + why;
    return false;
  };
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &code);
  if (!zip) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string why = zip_error_strerror(&e);
    zip_error_fini(&e);
    return fail(why);
  }
  std::string xml;
  zip_stat_t st;
  zip_int64_t index = zip_name_locate(zip, "xl/workbook.xml", 0);
  zip_file_t* file = nullptr;
  if (index < 0 || zip_stat_index(zip, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      !(file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), 0))) {
    std::string why = zip_strerror(zip);
    zip_discard(zip);
    return fail(why);
  }
  xml.resize(static_cast<std::size_t>(st.size));
  zip_int64_t got = zip_fread(file, xml.data(), st.size);
  zip_fclose(file);
  if (got != static_cast<zip_int64_t>(st.size)) {
    zip_discard(zip);
    return fail("short read of xl/workbook.xml");
  }
  if (!replacePlaceholders(xml, names, error)) {
    zip_discard(zip);
    return false;
  }
  // The buffer must live until zip_close, which writes the archive.
  zip_source_t* source = zip_source_buffer(zip, xml.data(), xml.size(), 0);
  if (!source || zip_file_replace(zip, static_cast<zip_uint64_t>(index), source, 0) != 0) {
    std::string why = zip_strerror(zip);
    if (source) zip_source_free(source);
    zip_discard(zip);
    return fail(why);
  }
  if (zip_close(zip) != 0) {
    std::string why = zip_strerror(zip);
    zip_discard(zip);
    return fail(why);
  }
  return true;
}

}  // namespace

bool saveXlsx(const memory::MemoryWorkbook& book, const std::string& path, std::string* error) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) {
    if (error) *error = "cannot create " + path;
    return false;
  }
  Writer writer(wb);
  std::map<std::string, lxw_worksheet*> sheets;
  for (const auto& s : book.sheets()) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, s->name().c_str());
    sheets[s->name()] = ws;
    writer.sheet(*s, ws);
  }
  int objectIndex = 0;
  for (const auto& c : book.charts()) {
    lxw_chart* chart = writer.chart(*c);
    if (!c->objectOnSheet.empty() && sheets.count(c->objectOnSheet)) {
      // Charts on the data sheet go right of the panel cells, one under the other.
      worksheet_insert_chart(sheets[c->objectOnSheet],
                             static_cast<lxw_row_t>(13 + 16 * objectIndex), 8, chart);
      ++objectIndex;
    } else {
      std::string name = c->sheetName.empty() ? c->name() : c->sheetName;
      if (name.size() > 31) name.resize(31);
      lxw_chartsheet* cs = workbook_add_chartsheet(wb, name.c_str());
      if (cs) chartsheet_set_chart(cs, chart);
    }
  }
  lxw_error rc = workbook_close(wb);
  if (rc != LXW_NO_ERROR) {
    if (error) *error = lxw_strerror(rc);
    return false;
  }
  if (!writer.rejected.empty()) {
    if (error) *error = "names not written: " + writer.rejected;
    return false;
  }
  return rewriteWorkbookXml(path, writer.longNames(), error);
}

}  // namespace meterlog
