#include "meterlog/xlsx_writer.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "meterlog/chart_xml.h"
#include "meterlog/formula_eval.h"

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
  Writer(lxw_workbook* wb, const memory::MemoryWorkbook& book)
      : wb_(wb), book_(book), eval_(book) {}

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
            formula(s, ws, key.first, key.second, r1c1ToA1(cell.value.text), f);
          else
            worksheet_write_string(ws, row, col, cell.value.text.c_str(), f);
          break;
      }
    }
    for (const auto& a : s.arrayFormulas()) {
      const memory::Cell* first = s.cell(memory::cellAddress(a.firstRow, a.firstColumn));
      lxw_format* f = first ? format(first->numberFormat, first->fontColor) : nullptr;
      formula::Value top = eval_.cell(s, a.firstRow, a.firstColumn);
      worksheet_write_array_formula_num(
          ws, static_cast<lxw_row_t>(a.firstRow - 1), static_cast<lxw_col_t>(a.firstColumn - 1),
          static_cast<lxw_row_t>(a.lastRow - 1), static_cast<lxw_col_t>(a.lastColumn - 1),
          r1c1ToA1(a.formula).c_str(), f, numberOr0(s, a.firstRow, a.firstColumn, top));
      // The other cells of the array hold their elements as plain values.
      for (int r = a.firstRow; r <= a.lastRow; ++r)
        for (int c = a.firstColumn; c <= a.lastColumn; ++c) {
          if (r == a.firstRow && c == a.firstColumn) continue;
          const memory::Cell* own = s.cell(memory::cellAddress(r, c));
          formula::Value v = eval_.cell(s, r, c);
          worksheet_write_number(ws, static_cast<lxw_row_t>(r - 1), static_cast<lxw_col_t>(c - 1),
                                 numberOr0(s, r, c, v),
                                 own ? format(own->numberFormat, own->fontColor) : f);
        }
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

  // Cached results libxlsxwriter cannot write (errors, logical values): put into the sheet
  // part afterwards. Key: worksheet index and cell ("E2"); value: the type and the text.
  struct CellPatch {
    std::string type, text;
  };
  std::map<std::pair<int, std::string>, CellPatch> cellPatches;

  // Names defined with a placeholder: full name, index of its sheet, formula in A1 notation.
  struct LongName {
    std::string name;
    int sheetIndex;
    std::string formula;
  };
  const std::vector<LongName>& longNames() const { return long_; }

  // libxlsxwriter lays out the chart's package parts (drawing, chart sheet, relations); the
  // chart part itself is ours, put in afterwards. The placeholder's series name finds it.
  lxw_chart* chart(const memory::MemoryChart& c) {
    lxw_chart* placeholder = workbook_add_chart(wb_, LXW_CHART_LINE);
    std::string marker = "meterlog-chart-" + std::to_string(charts_.size());
    std::string somewhere =
        book_.sheets().empty()
            ? std::string("=Sheet1!$A$1")
            : "=" + a1Range(formula::Value::ref(book_.sheets().front().get(), 1, 1, 1, 1));
    lxw_chart_series* cs = chart_add_series(placeholder, nullptr, somewhere.c_str());
    chart_series_set_name(cs, marker.c_str());
    charts_.push_back({marker, chartXml(c, book_, eval_)});
    return placeholder;
  }

  struct ChartPart {
    std::string marker, xml;
  };
  const std::vector<ChartPart>& chartParts() const { return charts_; }

 private:
  // A formula with its result as the cached value.
  void formula(const memory::MemoryWorksheet& s, lxw_worksheet* ws, int row, int column,
               const std::string& a1, lxw_format* f) {
    formula::Value v = eval_.cell(s, row, column);
    auto r = static_cast<lxw_row_t>(row - 1);
    auto c = static_cast<lxw_col_t>(column - 1);
    if (v.kind == formula::Value::Kind::Text)
      worksheet_write_formula_str(ws, r, c, a1.c_str(), f, v.text.c_str());
    else
      worksheet_write_formula_num(ws, r, c, a1.c_str(), f, numberOr0(s, row, column, v));
  }

  // The number to write; an error or logical result is noted for the sheet part.
  double numberOr0(const memory::MemoryWorksheet&, int row, int column, const formula::Value& v) {
    if (v.kind == formula::Value::Kind::Number) return v.number;
    if (v.kind == formula::Value::Kind::Error)
      cellPatches[{sheetIndex, memory::cellAddress(row, column)}] = {"e", v.text};
    else if (v.kind == formula::Value::Kind::Bool)
      cellPatches[{sheetIndex, memory::cellAddress(row, column)}] = {"b",
                                                                     v.number != 0 ? "1" : "0"};
    return 0;
  }

  lxw_workbook* wb_;
  const memory::MemoryWorkbook& book_;
  formula::Evaluator eval_;
  std::vector<ChartPart> charts_;
  std::map<std::pair<std::string, int>, lxw_format*> formats_;
  std::vector<LongName> long_;
  int sheetIndex = 0;
};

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

// Each cell of `patches` ("E2" -> type and text) gets its type attribute and its value.
bool patchCells(std::string& xml, const std::map<std::string, Writer::CellPatch>& patches,
                std::string* error) {
  for (const auto& [address, patch] : patches) {
    const std::string tag = "<c r=\"" + address + "\"";
    auto at = xml.find(tag);
    auto close = at == std::string::npos ? at : xml.find('>', at);
    auto end = close == std::string::npos ? close : xml.find("</c>", close);
    auto v = end == std::string::npos ? end : xml.find("<v>", close);
    if (v == std::string::npos || v > end) {
      if (error) *error = "cell " + address + " not found in its sheet";
      return false;
    }
    auto vEnd = xml.find("</v>", v);
    xml.replace(v + 3, vEnd - v - 3, xmlEscape(patch.text));
    xml.insert(close, " t=\"" + patch.type + "\"");
  }
  return true;
}

// Opens the written file once and lets `edit` change the parts it asks for: `edit` gets each
// part's name and text and returns false with *error set to give up.
bool rewriteParts(const std::string& path, const std::function<bool(const std::string&)>& wanted,
                  const std::function<bool(const std::string&, std::string&, std::string*)>& edit,
                  std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot complete " + path + ": " + why;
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
  // The buffers must live until zip_close, which writes the archive.
  std::vector<std::unique_ptr<std::string>> buffers;
  zip_int64_t entries = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const char* entry = zip_get_name(zip, index, 0);
    if (!entry || !wanted(entry)) continue;
    const std::string name = entry;
    zip_stat_t st;
    zip_file_t* file = nullptr;
    if (zip_stat_index(zip, index, 0, &st) != 0 || !(file = zip_fopen_index(zip, index, 0))) {
      std::string why = zip_strerror(zip);
      zip_discard(zip);
      return fail(why);
    }
    auto xml = std::make_unique<std::string>(static_cast<std::size_t>(st.size), '\0');
    zip_int64_t got = zip_fread(file, xml->data(), st.size);
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(st.size)) {
      zip_discard(zip);
      return fail("short read of " + name);
    }
    std::string why;
    if (!edit(name, *xml, &why)) {
      zip_discard(zip);
      return fail(why);
    }
    zip_source_t* source = zip_source_buffer(zip, xml->data(), xml->size(), 0);
    if (!source || zip_file_replace(zip, index, source, 0) != 0) {
      std::string zerr = zip_strerror(zip);
      if (source) zip_source_free(source);
      zip_discard(zip);
      return fail(zerr);
    }
    buffers.push_back(std::move(xml));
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
  Writer writer(wb, book);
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

  // Worksheets are the parts xl/worksheets/sheet1.xml ... in the order they were added.
  std::map<std::string, std::map<std::string, Writer::CellPatch>> sheetPatches;
  for (const auto& [key, patch] : writer.cellPatches)
    sheetPatches["xl/worksheets/sheet" + std::to_string(key.first + 1) + ".xml"][key.second] =
        patch;
  std::size_t chartsPut = 0;
  auto wanted = [&](const std::string& name) {
    return name == "xl/workbook.xml" || sheetPatches.count(name) ||
           name.rfind("xl/charts/chart", 0) == 0;
  };
  auto edit = [&](const std::string& name, std::string& xml, std::string* why) {
    if (name == "xl/workbook.xml") return replacePlaceholders(xml, writer.longNames(), why);
    if (auto it = sheetPatches.find(name); it != sheetPatches.end())
      return patchCells(xml, it->second, why);
    for (const auto& part : writer.chartParts())
      if (xml.find("<c:v>" + part.marker + "</c:v>") != std::string::npos) {
        xml = part.xml;
        ++chartsPut;
        return true;
      }
    return true;
  };
  if (!rewriteParts(path, wanted, edit, error)) return false;
  if (chartsPut != writer.chartParts().size()) {
    if (error) *error = "cannot complete " + path + ": a chart part is missing";
    return false;
  }
  return true;
}

}  // namespace meterlog
