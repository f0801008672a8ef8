#include "launcher/libreoffice/calc_host.h"

#include <com/sun/star/awt/Point.hpp>
#include <com/sun/star/awt/Rectangle.hpp>
#include <com/sun/star/awt/Size.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/chart2/Symbol.hpp>
#include <com/sun/star/chart2/XAxis.hpp>
#include <com/sun/star/chart2/XChartDocument.hpp>
#include <com/sun/star/chart2/XChartTypeContainer.hpp>
#include <com/sun/star/chart2/XCoordinateSystemContainer.hpp>
#include <com/sun/star/chart2/XDataSeriesContainer.hpp>
#include <com/sun/star/chart2/XFormattedString.hpp>
#include <com/sun/star/chart2/XTitle.hpp>
#include <com/sun/star/chart2/XTitled.hpp>
#include <com/sun/star/chart2/data/LabeledDataSequence.hpp>
#include <com/sun/star/chart2/data/XDataProvider.hpp>
#include <com/sun/star/chart2/data/XDataSink.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNameAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/document/XEmbeddedObjectSupplier.hpp>
#include <com/sun/star/drawing/XControlShape.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/form/binding/XBindableValue.hpp>
#include <com/sun/star/form/binding/XValueBinding.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XMultiServiceFactory.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/sheet/AddressConvention.hpp>
#include <com/sun/star/sheet/CellFlags.hpp>
#include <com/sun/star/sheet/FormulaLanguage.hpp>
#include <com/sun/star/sheet/FormulaMapGroup.hpp>
#include <com/sun/star/sheet/FormulaResult.hpp>
#include <com/sun/star/sheet/XArrayFormulaTokens.hpp>
#include <com/sun/star/sheet/XCellRangeAddressable.hpp>
#include <com/sun/star/sheet/XFormulaOpCodeMapper.hpp>
#include <com/sun/star/sheet/XFormulaParser.hpp>
#include <com/sun/star/sheet/XFormulaTokens.hpp>
#include <com/sun/star/sheet/XNamedRanges.hpp>
#include <com/sun/star/sheet/XSheetOperation.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/CellAddress.hpp>
#include <com/sun/star/table/CellContentType.hpp>
#include <com/sun/star/table/XCell.hpp>
#include <com/sun/star/table/XTableChart.hpp>
#include <com/sun/star/table/XTableChartsSupplier.hpp>
#include <com/sun/star/task/XStatusIndicatorFactory.hpp>
#include <com/sun/star/text/XTextRange.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <regex>

#include "meterlog/memory_host.h"

namespace office::calc {

using namespace com::sun::star;
using meterlog::host::CellValue;
using meterlog::host::HostError;

namespace {

// An office exception as the library's host error, keeping the office's message.
[[noreturn]] void rethrow(const uno::Exception& e, const std::string& what) {
  std::string message = toUtf8(e.Message);
  throw HostError(what + (message.empty() ? "" : ": " + message));
}

template <typename F>
decltype(auto) guarded(const std::string& what, F&& f) {
  try {
    return f();
  } catch (const uno::Exception& e) {
    rethrow(e, what);
  }
}

uno::Reference<uno::XInterface> create(const uno::Reference<uno::XComponentContext>& context,
                                       const char* service) {
  return context->getServiceManager()->createInstanceWithContext(
      rtl::OUString::createFromAscii(service), context);
}

uno::Reference<uno::XInterface> createInDocument(
    const uno::Reference<sheet::XSpreadsheetDocument>& doc, const char* service) {
  return uno::Reference<lang::XMultiServiceFactory>(doc, uno::UNO_QUERY_THROW)
      ->createInstance(rtl::OUString::createFromAscii(service));
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool isCellReference(const std::string& ident) {
  static const std::regex a1(R"(\$?[A-Za-z]{1,3}\$?[0-9]+)");
  static const std::regex r1c1(R"([Rr][0-9]*[Cc][0-9]*)");
  return std::regex_match(ident, a1) || std::regex_match(ident, r1c1);
}

// Points from the office's 1/100 mm.
double points(sal_Int32 hundredthMm) {
  return hundredthMm * 72.0 / 2540.0;
}
sal_Int32 hundredthMm(double pts) {
  return static_cast<sal_Int32>(pts * 2540.0 / 72.0 + 0.5);
}

std::string quotedSheet(const std::string& name) {
  static const std::regex plain(R"([A-Za-z_][A-Za-z0-9_]*)");
  if (std::regex_match(name, plain)) return name;
  std::string out = "'";
  for (char c : name) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The chart data provider's notation, e.g. "$Data.$B$2:$B$21".
std::string rangeRepresentation(const std::string& sheet, const Extent& e) {
  using meterlog::memory::columnLetters;
  auto cell = [&](int row, int column) {
    return "$" + columnLetters(column) + "$" + std::to_string(row);
  };
  std::string out = "$" + quotedSheet(sheet) + "." + cell(e.row, e.column);
  if (e.rows > 1 || e.columns > 1) out += ":" + cell(e.row + e.rows - 1, e.column + e.columns - 1);
  return out;
}

}  // namespace

// ---- workbook ---------------------------------------------------------------------------------

CalcWorkbook::CalcWorkbook(uno::Reference<uno::XComponentContext> context,
                           uno::Reference<sheet::XSpreadsheetDocument> doc)
    : context_(std::move(context)), doc_(std::move(doc)) {
  guarded("cannot set up the formula parser", [&] {
    parser_.set(createInDocument(doc_, "com.sun.star.sheet.FormulaParser"), uno::UNO_QUERY_THROW);
    uno::Reference<sheet::XFormulaOpCodeMapper> mapper(
        createInDocument(doc_, "com.sun.star.sheet.FormulaOpCodeMapper"), uno::UNO_QUERY_THROW);
    // The other spreadsheet's English function names and separators; the default map is the
    // office's own and reads "," as something else without complaint.
    auto map = mapper->getAvailableMappings(sheet::FormulaLanguage::XL_ENGLISH,
                                            sheet::FormulaMapGroup::ALL_EXCEPT_SPECIAL);
    parser_->setPropertyValue("CompileEnglish", uno::Any(true));
    parser_->setPropertyValue("OpCodeMap", uno::Any(map));
    parser_->setPropertyValue("IgnoreLeadingSpaces", uno::Any(true));
  });
}

CalcWorkbook::~CalcWorkbook() {
  try {
    while (locks_ > 0) lockViews(false);
  } catch (const std::exception&) {
  }
}

CalcWorksheet& CalcWorkbook::worksheet(const std::string& name) {
  for (auto& s : sheets_)
    if (s->name() == name) return *s;
  guarded("cannot add the sheet " + name, [&] {
    auto sheets = doc_->getSheets();
    if (!sheets->hasByName(fromUtf8(name)))
      sheets->insertNewByName(
          fromUtf8(name),
          static_cast<sal_Int16>(
              uno::Reference<container::XIndexAccess>(sheets, uno::UNO_QUERY_THROW)->getCount()));
  });
  sheets_.push_back(std::make_unique<CalcWorksheet>(*this, name));
  return *sheets_.back();
}

meterlog::host::Chart& CalcWorkbook::addChart() {
  charts_.push_back(
      std::make_unique<CalcChart>(*this, "Chart " + std::to_string(charts_.size() + 1)));
  return *charts_.back();
}

void CalcWorkbook::ensureName(const std::string& sheetName, const std::string& name) {
  uno::Reference<sheet::XNamedRanges> names;
  table::CellAddress base(0, 0, 0);
  if (sheetName.empty()) {
    names.set(uno::Reference<beans::XPropertySet>(doc_, uno::UNO_QUERY_THROW)
                  ->getPropertyValue("NamedRanges"),
              uno::UNO_QUERY_THROW);
  } else {
    CalcWorksheet& ws = worksheet(sheetName);
    base.Sheet = static_cast<sal_Int16>(ws.index());
    names.set(uno::Reference<beans::XPropertySet>(ws.sheet(), uno::UNO_QUERY_THROW)
                  ->getPropertyValue("NamedRanges"),
              uno::UNO_QUERY_THROW);
  }
  // Names may be used before they are defined (the strip chart's names refer to each other in
  // either order): a placeholder keeps the reference a name until the formula arrives.
  if (!names->hasByName(fromUtf8(name))) names->addNewByName(fromUtf8(name), "0", base, 0);
}

// "Data!CtrCount" inside a formula on Data is the sheet's local name: written bare it resolves
// to the local name first, and the name is created as a placeholder when not yet defined.
std::string CalcWorkbook::localiseNames(CalcWorksheet& sheet, const std::string& formula) {
  static const std::regex qualified(R"(([A-Za-z_][A-Za-z0-9_]*)!([A-Za-z_][A-Za-z0-9_.]*))");
  std::string out;
  auto begin = std::sregex_iterator(formula.begin(), formula.end(), qualified);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    const std::string owner = m[1].str(), ident = m[2].str();
    std::size_t after = static_cast<std::size_t>(m.position(0) + m.length(0));
    bool function = after < formula.size() && formula[after] == '(';
    out += formula.substr(last, static_cast<std::size_t>(m.position(0)) - last);
    if (!function && !isCellReference(ident) && upper(owner) == upper(sheet.name())) {
      ensureName(sheet.name(), ident);
      out += ident;
    } else {
      out += m.str(0);
    }
    last = after;
  }
  out += formula.substr(last);
  return out;
}

uno::Sequence<sheet::FormulaToken> CalcWorkbook::parse(CalcWorksheet& sheet, int row, int column,
                                                       const std::string& formula) {
  std::string text = formula.size() > 0 && formula[0] == '=' ? formula.substr(1) : formula;
  text = localiseNames(sheet, text);
  // The library writes each formula in one notation; absolute R1C1 references tell which.
  static const std::regex r1c1(R"((^|[^A-Za-z0-9_.])R[0-9]+C[0-9]+)");
  bool isR1C1 = std::regex_search(text, r1c1);
  parser_->setPropertyValue(
      "FormulaConvention",
      uno::Any(isR1C1 ? sheet::AddressConvention::XL_R1C1 : sheet::AddressConvention::XL_A1));
  table::CellAddress position(static_cast<sal_Int16>(sheet.index()), column - 1, row - 1);
  return uno::Reference<sheet::XFormulaParser>(parser_, uno::UNO_QUERY_THROW)
      ->parseFormula(fromUtf8(text), position);
}

void CalcWorkbook::setFormula(CalcWorksheet& sheet, int row, int column,
                              const std::string& formula) {
  guarded("cannot write the formula " + formula, [&] {
    auto tokens = parse(sheet, row, column, formula);
    uno::Reference<sheet::XFormulaTokens>(sheet.sheet()->getCellByPosition(column - 1, row - 1),
                                          uno::UNO_QUERY_THROW)
        ->setTokens(tokens);
  });
}

void CalcWorkbook::setArrayFormula(CalcWorksheet& sheet, int r1, int c1, int r2, int c2,
                                   const std::string& formula) {
  guarded("cannot write the array formula " + formula, [&] {
    auto tokens = parse(sheet, r1, c1, formula);
    uno::Reference<sheet::XArrayFormulaTokens>(
        sheet.sheet()->getCellRangeByPosition(c1 - 1, r1 - 1, c2 - 1, r2 - 1), uno::UNO_QUERY_THROW)
        ->setArrayTokens(tokens);
  });
}

void CalcWorkbook::defineName(const std::string& name, const std::string& formula) {
  guarded("cannot define the name " + name, [&] {
    auto bang = name.find('!');
    std::string owner = bang == std::string::npos ? "" : name.substr(0, bang);
    std::string local = bang == std::string::npos ? name : name.substr(bang + 1);
    std::string at = owner;
    if (at.empty()) {
      uno::Reference<container::XIndexAccess> sheets(doc_->getSheets(), uno::UNO_QUERY_THROW);
      at = toUtf8(uno::Reference<container::XNamed>(sheets->getByIndex(0), uno::UNO_QUERY_THROW)
                      ->getName());
    }
    CalcWorksheet& ws = worksheet(at);
    ensureName(owner, local);
    uno::Reference<uno::XInterface> holder = owner.empty()
                                                 ? uno::Reference<uno::XInterface>(doc_)
                                                 : uno::Reference<uno::XInterface>(ws.sheet());
    uno::Reference<sheet::XNamedRanges> names(
        uno::Reference<beans::XPropertySet>(holder, uno::UNO_QUERY_THROW)
            ->getPropertyValue("NamedRanges"),
        uno::UNO_QUERY_THROW);
    auto tokens = parse(ws, 1, 1, formula);
    uno::Reference<sheet::XFormulaTokens>(names->getByName(fromUtf8(local)), uno::UNO_QUERY_THROW)
        ->setTokens(tokens);
  });
}

Extent CalcWorkbook::evaluateExtent(CalcWorksheet& sheet, const std::string& reference) {
  return guarded("cannot evaluate " + reference, [&] {
    std::string ref = reference.size() > 0 && reference[0] == '=' ? reference.substr(1) : reference;
    // Two scratch cells far right on the sheet, cleared again: the office does the evaluation
    // of OFFSET-based names, the document keeps no trace.
    constexpr int kRow = 1, kColumn = 1000;
    auto s = sheet.sheet();
    for (int c : {kColumn, kColumn + 1})
      if (s->getCellByPosition(c - 1, kRow - 1)->getType() != table::CellContentType_EMPTY)
        throw HostError("the cells used to evaluate chart ranges (ALL1:ALM1) are not empty");
    const std::string a = "ROW(" + ref + ")*1000000+ROWS(" + ref + ")";
    const std::string b = "COLUMN(" + ref + ")*1000000+COLUMNS(" + ref + ")";
    setFormula(sheet, kRow, kColumn, a);
    setFormula(sheet, kRow, kColumn + 1, b);
    uno::Reference<table::XCell> ca = s->getCellByPosition(kColumn - 1, kRow - 1);
    uno::Reference<table::XCell> cb = s->getCellByPosition(kColumn, kRow - 1);
    Extent e;
    if (ca->getError() == 0 && cb->getError() == 0) {
      auto va = static_cast<long long>(ca->getValue()), vb = static_cast<long long>(cb->getValue());
      e = {static_cast<int>(va / 1000000), static_cast<int>(vb / 1000000),
           static_cast<int>(va % 1000000), static_cast<int>(vb % 1000000)};
    }
    uno::Reference<sheet::XSheetOperation>(
        s->getCellRangeByPosition(kColumn - 1, kRow - 1, kColumn, kRow - 1), uno::UNO_QUERY_THROW)
        ->clearContents(sheet::CellFlags::FORMULA | sheet::CellFlags::VALUE);
    return e;
  });
}

void CalcWorkbook::cellsChanged(CalcWorksheet& sheet) {
  for (auto& c : charts_)
    if (c->chartDocument().is() && c->dataSheet() == sheet.name()) c->refresh(false);
}

sal_Int32 CalcWorkbook::numberFormat(const std::string& format) {
  return guarded("cannot use the number format " + format, [&] {
    auto formats = uno::Reference<util::XNumberFormatsSupplier>(doc_, uno::UNO_QUERY_THROW)
                       ->getNumberFormats();
    lang::Locale english("en", "US", "");
    auto key = formats->queryKey(fromUtf8(format), english, false);
    if (key >= 0) return key;
    try {
      return formats->addNew(fromUtf8(format), english);
    } catch (const uno::Exception&) {
      // Comparison characters before a number are literal in the other spreadsheet; here they
      // must be quoted.
      static const std::regex literal(R"(([<>=]+ ?))");
      std::string quoted = std::regex_replace(format, literal, "\"$1\"");
      key = formats->queryKey(fromUtf8(quoted), english, false);
      return key >= 0 ? key : formats->addNew(fromUtf8(quoted), english);
    }
  });
}

void CalcWorkbook::lockViews(bool lock) {
  uno::Reference<frame::XModel> model(doc_, uno::UNO_QUERY_THROW);
  if (lock) {
    model->lockControllers();
    ++locks_;
  } else if (locks_ > 0) {
    model->unlockControllers();
    --locks_;
  }
}

// ---- worksheet and range ----------------------------------------------------------------------

CalcWorksheet::CalcWorksheet(CalcWorkbook& book, std::string name)
    : book_(book), name_(std::move(name)), names_(book) {}

uno::Reference<sheet::XSpreadsheet> CalcWorksheet::sheet() const {
  return guarded("no sheet named " + name_, [&] {
    return uno::Reference<sheet::XSpreadsheet>(
        book_.document()->getSheets()->getByName(fromUtf8(name_)), uno::UNO_QUERY_THROW);
  });
}

int CalcWorksheet::index() const {
  return guarded("no sheet named " + name_, [&] {
    uno::Reference<sheet::XCellRangeAddressable> a(sheet(), uno::UNO_QUERY_THROW);
    return static_cast<int>(a->getRangeAddress().Sheet);
  });
}

meterlog::host::Range& CalcWorksheet::range(const std::string& address) {
  std::string key = upper(address);
  std::erase(key, '$');
  auto it = ranges_.find(key);
  if (it != ranges_.end()) return *it->second;
  auto colon = key.find(':');
  auto [r1, c1] = meterlog::memory::parseCell(key.substr(0, colon));
  auto [r2, c2] = colon == std::string::npos ? std::pair{r1, c1}
                                             : meterlog::memory::parseCell(key.substr(colon + 1));
  if (r2 < r1) std::swap(r1, r2);
  if (c2 < c1) std::swap(c1, c2);
  auto& slot = ranges_[key];
  slot = std::make_unique<CalcRange>(*this, r1, c1, r2, c2);
  return *slot;
}

meterlog::host::Range& CalcWorksheet::cells(int row, int column) {
  if (row < 1 || row > 1048576 || column < 1 || column > 16384)
    throw HostError("Application-defined or object-defined error");
  return range(meterlog::memory::cellAddress(row, column));
}

uno::Reference<drawing::XDrawPage> CalcWorksheet::drawPage() const {
  uno::Reference<drawing::XDrawPagesSupplier> pages(book_.document(), uno::UNO_QUERY_THROW);
  return uno::Reference<drawing::XDrawPage>(pages->getDrawPages()->getByIndex(index()),
                                            uno::UNO_QUERY_THROW);
}

int CalcWorksheet::shapeCount() const {
  return guarded("cannot count the shapes", [&] {
    auto page = drawPage();
    return static_cast<int>(page->getCount());
  });
}

meterlog::host::Shape& CalcWorksheet::shape(int index) {
  if (index < 1 || index > shapeCount()) throw HostError("The item was not found");
  return guarded("cannot reach the shape", [&]() -> meterlog::host::Shape& {
    auto page = drawPage();
    uno::Reference<drawing::XShape> s(page->getByIndex(index - 1), uno::UNO_QUERY_THROW);
    if (shapes_.size() < static_cast<std::size_t>(index)) shapes_.resize(index);
    shapes_[static_cast<std::size_t>(index - 1)] = std::make_unique<CalcShape>(*this, s);
    return *shapes_[static_cast<std::size_t>(index - 1)];
  });
}

meterlog::host::Workbook& CalcWorksheet::workbook() {
  return book_;
}

uno::Reference<table::XCellRange> CalcRange::cells() const {
  return sheet_.sheet()->getCellRangeByPosition(c1_ - 1, r1_ - 1, c2_ - 1, r2_ - 1);
}

void CalcRange::setValue(const CellValue& value) {
  guarded("cannot write the cells", [&] {
    auto s = sheet_.sheet();
    for (int r = r1_; r <= r2_; ++r) {
      for (int c = c1_; c <= c2_; ++c) {
        auto cell = s->getCellByPosition(c - 1, r - 1);
        switch (value.kind) {
          case CellValue::Kind::Empty:
            uno::Reference<sheet::XSheetOperation>(
                s->getCellRangeByPosition(c - 1, r - 1, c - 1, r - 1), uno::UNO_QUERY_THROW)
                ->clearContents(sheet::CellFlags::VALUE | sheet::CellFlags::DATETIME |
                                sheet::CellFlags::STRING | sheet::CellFlags::FORMULA);
            break;
          case CellValue::Kind::Number:
          case CellValue::Kind::Date:
            cell->setValue(value.number);
            break;
          case CellValue::Kind::Text:
            if (value.isFormula())
              sheet_.book().setFormula(sheet_, r, c, value.text);
            else
              uno::Reference<text::XTextRange>(cell, uno::UNO_QUERY_THROW)
                  ->setString(fromUtf8(value.text));
            break;
        }
      }
    }
  });
  sheet_.book().cellsChanged(sheet_);
}

CellValue CalcRange::value() const {
  return guarded("cannot read the cell", [&] {
    auto cell = sheet_.sheet()->getCellByPosition(c1_ - 1, r1_ - 1);
    auto text = [&] {
      return toUtf8(uno::Reference<text::XTextRange>(cell, uno::UNO_QUERY_THROW)->getString());
    };
    switch (cell->getType()) {
      case table::CellContentType_EMPTY:
        return CellValue{};
      case table::CellContentType_VALUE:
        return CellValue::of(cell->getValue());
      case table::CellContentType_TEXT:
        return CellValue::of(text());
      default: {
        sal_Int32 result = 0;
        uno::Reference<beans::XPropertySet>(cell, uno::UNO_QUERY_THROW)
            ->getPropertyValue("FormulaResultType2") >>= result;
        if (result == sheet::FormulaResult::VALUE) return CellValue::of(cell->getValue());
        return CellValue::of(text());
      }
    }
  });
}

void CalcRange::setName(const std::string& name) {
  std::string a = "R" + std::to_string(r1_) + "C" + std::to_string(c1_);
  if (r1_ != r2_ || c1_ != c2_) a += ":R" + std::to_string(r2_) + "C" + std::to_string(c2_);
  sheet_.names().add(name, "=" + sheet_.name() + "!" + a);
}

void CalcRange::setNumberFormat(const std::string& format) {
  sal_Int32 key = sheet_.book().numberFormat(format);
  guarded("cannot set the number format", [&] {
    uno::Reference<beans::XPropertySet>(cells(), uno::UNO_QUERY_THROW)
        ->setPropertyValue("NumberFormat", uno::Any(key));
  });
}

void CalcRange::setFormulaArray(const std::string& formula) {
  sheet_.book().setArrayFormula(sheet_, r1_, c1_, r2_, c2_, formula);
}

void CalcRange::setFontColor(int color) {
  // The other spreadsheet's colours are 0xBBGGRR, the office's 0xRRGGBB.
  sal_Int32 rgb = ((color & 0xff) << 16) | (color & 0xff00) | ((color >> 16) & 0xff);
  guarded("cannot set the font colour", [&] {
    uno::Reference<beans::XPropertySet>(cells(), uno::UNO_QUERY_THROW)
        ->setPropertyValue("CharColor", uno::Any(rgb));
  });
}

void CalcRange::select() {
  guarded("cannot select", [&] {
    auto controller = uno::Reference<frame::XModel>(sheet_.book().document(), uno::UNO_QUERY_THROW)
                          ->getCurrentController();
    uno::Reference<view::XSelectionSupplier> selection(controller, uno::UNO_QUERY);
    if (selection.is()) selection->select(uno::Any(cells()));
  });
}

double CalcRange::top() const {
  return guarded("cannot read the position", [&] {
    awt::Point p;
    uno::Reference<beans::XPropertySet>(cells(), uno::UNO_QUERY_THROW)
        ->getPropertyValue("Position") >>= p;
    return points(p.Y);
  });
}

double CalcRange::left() const {
  return guarded("cannot read the position", [&] {
    awt::Point p;
    uno::Reference<beans::XPropertySet>(cells(), uno::UNO_QUERY_THROW)
        ->getPropertyValue("Position") >>= p;
    return points(p.X);
  });
}

void CalcNames::add(const std::string& name, const std::string& refersToR1C1) {
  book_.defineName(name, refersToR1C1);
}

// ---- shapes -----------------------------------------------------------------------------------

CalcShape::CalcShape(CalcWorksheet& sheet, uno::Reference<drawing::XShape> s)
    : sheet_(sheet), shape_(std::move(s)) {}

std::string CalcShape::name() const {
  return guarded("cannot read the shape name", [&] {
    return toUtf8(uno::Reference<container::XNamed>(shape_, uno::UNO_QUERY_THROW)->getName());
  });
}

int CalcShape::type() const {
  return guarded("cannot read the shape type", [&] {
    uno::Reference<lang::XServiceInfo> info(shape_, uno::UNO_QUERY_THROW);
    if (info->supportsService("com.sun.star.drawing.OLE2Shape")) return meterlog::host::kShapeChart;
    if (uno::Reference<drawing::XControlShape>(shape_, uno::UNO_QUERY).is()) return 8;  // control
    return 1;                                                                           // drawing
  });
}

meterlog::host::ControlFormat& CalcShape::controlFormat() {
  uno::Reference<drawing::XControlShape> control(shape_, uno::UNO_QUERY);
  if (!control.is()) throw HostError("This shape has no control format");
  if (!control_) {
    control_ = std::make_unique<CalcControlFormat>(
        sheet_, uno::Reference<beans::XPropertySet>(control->getControl(), uno::UNO_QUERY_THROW));
  }
  return *control_;
}

void CalcShape::setTop(double top) {
  guarded("cannot move the shape", [&] {
    auto p = shape_->getPosition();
    p.Y = hundredthMm(top);
    shape_->setPosition(p);
  });
}

void CalcShape::setLeft(double left) {
  guarded("cannot move the shape", [&] {
    auto p = shape_->getPosition();
    p.X = hundredthMm(left);
    shape_->setPosition(p);
  });
}

void CalcControlFormat::set(const char* property, int v) {
  guarded(std::string("cannot set ") + property,
          [&] { model_->setPropertyValue(rtl::OUString::createFromAscii(property), uno::Any(v)); });
}

void CalcControlFormat::setLinkedCell(const std::string& address) {
  std::string a = address;
  std::erase(a, '$');
  auto [row, column] = meterlog::memory::parseCell(a);
  guarded("cannot link the control to " + address, [&] {
    beans::NamedValue bound;
    bound.Name = "BoundCell";
    bound.Value <<= table::CellAddress(static_cast<sal_Int16>(sheet_.index()), column - 1, row - 1);
    uno::Sequence<uno::Any> args(1);
    args.getArray()[0] <<= bound;
    uno::Reference<form::binding::XValueBinding> binding(
        uno::Reference<lang::XMultiServiceFactory>(sheet_.book().document(), uno::UNO_QUERY_THROW)
            ->createInstanceWithArguments("com.sun.star.table.CellValueBinding", args),
        uno::UNO_QUERY_THROW);
    uno::Reference<form::binding::XBindableValue>(model_, uno::UNO_QUERY_THROW)
        ->setValueBinding(binding);
  });
}

// ---- charts -----------------------------------------------------------------------------------

void CalcSeries::setName(const std::string& n) {
  name = n;
  chart_.refresh(true);
}
void CalcSeries::setValues(const std::string& r) {
  values = r;
  chart_.refresh(true);
}
void CalcSeries::setXValues(const std::string& r) {
  xValues = r;
  chart_.refresh(true);
}
void CalcSeries::setChartType(int t) {
  chartType = t;
  chart_.refresh(true);
}
void CalcSeries::setAxisGroup(int g) {
  axisGroup = g;
  chart_.refresh(true);
}
void CalcSeries::remove() {
  deleted = true;
  chart_.refresh(true);
}

void CalcAxis::setHasTitle(bool has) {
  hasTitle = has;
  chart_.applyLayout();
}

void CalcAxis::setTitleText(const std::string& text) {
  if (!hasTitle) throw HostError("Unable to set the Text property of the Characters class");
  title = text;
  chart_.applyLayout();
}

void CalcAxis::setTickLabelOrientation(int degrees) {
  tickLabelOrientation = degrees;
  chart_.applyLayout();
}

void CalcChart::setChartType(int t) {
  chartType_ = t;
  refresh(true);
}

void CalcChart::setSourceData(meterlog::host::Worksheet& sheet, const std::string&) {
  dataSheet_ = sheet.name();
  // A chart made from a data range brings one series with it.
  if (liveSeries().empty()) newSeries();
}

int CalcChart::seriesCount() const {
  return static_cast<int>(liveSeries().size());
}

meterlog::host::Series& CalcChart::series(int index) {
  int n = 0;
  for (auto& s : series_) {
    if (s->deleted) continue;
    if (++n == index) return *s;
  }
  throw HostError("Invalid series index " + std::to_string(index));
}

meterlog::host::Series& CalcChart::newSeries() {
  series_.push_back(std::make_unique<CalcSeries>(*this));
  return *series_.back();
}

std::vector<const CalcSeries*> CalcChart::liveSeries() const {
  std::vector<const CalcSeries*> out;
  for (const auto& s : series_)
    if (!s->deleted) out.push_back(s.get());
  return out;
}

void CalcChart::setTitle(const std::string& text) {
  title_ = text;
  applyLayout();
}

void CalcChart::setHasAxis(int type, int group, bool has) {
  static_cast<CalcAxis&>(axis(type, group)).visible = has;
  applyLayout();
}

meterlog::host::Axis& CalcChart::axis(int type, int group) {
  auto& slot = axes_[{type, group}];
  if (!slot) slot = std::make_unique<CalcAxis>(*this, type, group);
  return *slot;
}

void CalcChart::locateAsNewSheet(const std::string& newSheetName) {
  // The office has no chart sheets: a sheet of its own holds the chart.
  place(newSheetName);
}

void CalcChart::locateAsObject(const std::string& sheetName) {
  place(sheetName);
}

void CalcChart::place(const std::string& sheetName) {
  if (dataSheet_.empty()) {
    // Series that name their sheet ("=Data!...") tell where the data is.
    for (const auto* s : liveSeries()) {
      auto bang = s->values.find('!');
      if (bang == std::string::npos) continue;
      const std::size_t from = s->values[0] == '=' ? 1 : 0;
      dataSheet_ = s->values.substr(from, bang - from);
    }
  }
  if (dataSheet_.empty()) throw HostError("The chart has no data");
  CalcWorksheet& host = book_.worksheet(sheetName);
  CalcWorksheet& data = book_.worksheet(dataSheet_);
  guarded("cannot place the chart", [&] {
    uno::Reference<table::XTableChartsSupplier> supplier(host.sheet(), uno::UNO_QUERY_THROW);
    auto charts = supplier->getCharts();
    awt::Rectangle where(hundredthMm(8 * 48.0), hundredthMm(15.0), 16000, 9000);
    uno::Sequence<table::CellRangeAddress> ranges(1);
    ranges.getArray()[0] =
        table::CellRangeAddress(static_cast<sal_Int16>(data.index()), 1, 1, 1, 1);
    charts->addNewByName(fromUtf8(name_), where, ranges, false, false);
    uno::Reference<document::XEmbeddedObjectSupplier> embedded(
        uno::Reference<container::XNameAccess>(charts, uno::UNO_QUERY_THROW)
            ->getByName(fromUtf8(name_)),
        uno::UNO_QUERY_THROW);
    document_ = embedded->getEmbeddedObject();
  });
  placedOn_ = sheetName;
  refresh(true);
  applyLayout();
}

void CalcChart::refresh(bool force) {
  if (!document_.is()) return;
  CalcWorksheet& data = book_.worksheet(dataSheet_);
  bool moved = force;
  for (auto& s : series_) {
    if (s->deleted) continue;
    auto eval = [&](const std::string& ref) {
      if (ref.empty() || ref[0] != '=') return Extent{};
      return book_.evaluateExtent(data, ref);
    };
    Extent v = eval(s->values), x = eval(s->xValues), n = eval(s->name);
    if (!(v == s->valuesAt) || !(x == s->xValuesAt) || !(n == s->nameAt)) moved = true;
    s->valuesAt = v;
    s->xValuesAt = x;
    s->nameAt = n;
  }
  if (moved) rebuildSeries();
}

void CalcChart::rebuildSeries() {
  const auto& context = book_.context();
  guarded("cannot set the chart data", [&] {
    uno::Reference<chart2::XChartDocument> doc(document_, uno::UNO_QUERY_THROW);
    auto provider = doc->getDataProvider();
    auto diagram = doc->getFirstDiagram();
    auto systems = uno::Reference<chart2::XCoordinateSystemContainer>(diagram, uno::UNO_QUERY_THROW)
                       ->getCoordinateSystems();
    if (!systems.hasElements()) throw HostError("the chart has no coordinate system");
    auto system = systems[0];
    uno::Reference<chart2::XChartTypeContainer> types(system, uno::UNO_QUERY_THROW);

    auto sequence = [&](const Extent& e, const char* role) {
      auto seq = provider->createDataSequenceByRangeRepresentation(
          fromUtf8(rangeRepresentation(dataSheet_, e)));
      uno::Reference<beans::XPropertySet>(seq, uno::UNO_QUERY_THROW)
          ->setPropertyValue("Role", uno::Any(rtl::OUString::createFromAscii(role)));
      return seq;
    };
    const bool lineChart = chartType_ == meterlog::host::kLineMarkers;
    uno::Reference<chart2::XChartType> main(
        create(context, lineChart ? "com.sun.star.chart2.LineChartType"
                                  : "com.sun.star.chart2.ColumnChartType"),
        uno::UNO_QUERY_THROW);
    uno::Reference<chart2::XChartType> lines;
    std::vector<uno::Reference<chart2::XDataSeries>> onMain, onLines;
    bool secondary = false;
    const CalcSeries* categories = nullptr;
    for (const CalcSeries* s : liveSeries()) {
      if (s->valuesAt.rows == 0) continue;
      uno::Reference<chart2::XDataSeries> series(create(context, "com.sun.star.chart2.DataSeries"),
                                                 uno::UNO_QUERY_THROW);
      auto labeled = chart2::data::LabeledDataSequence::create(context);
      labeled->setValues(sequence(s->valuesAt, "values-y"));
      if (s->nameAt.rows > 0) labeled->setLabel(sequence(s->nameAt, "label"));
      uno::Sequence<uno::Reference<chart2::data::XLabeledDataSequence>> data(1);
      data.getArray()[0].set(labeled, uno::UNO_QUERY_THROW);
      uno::Reference<chart2::data::XDataSink>(series, uno::UNO_QUERY_THROW)->setData(data);
      uno::Reference<beans::XPropertySet> props(series, uno::UNO_QUERY_THROW);
      if (s->axisGroup == meterlog::host::kSecondaryAxis) {
        props->setPropertyValue("AttachedAxisIndex", uno::Any(sal_Int32(1)));
        secondary = true;
      }
      bool asLine =
          s->chartType == meterlog::host::kLineMarkers || (s->chartType == 0 && lineChart);
      if (asLine) {
        chart2::Symbol symbol;
        symbol.Style = chart2::SymbolStyle_AUTO;
        symbol.Size = awt::Size(250, 250);
        props->setPropertyValue("Symbol", uno::Any(symbol));
      }
      if (!categories && s->xValuesAt.rows > 0) categories = s;
      (asLine && !lineChart ? onLines : onMain).push_back(series);
    }
    uno::Reference<chart2::XDataSeriesContainer>(main, uno::UNO_QUERY_THROW)
        ->setDataSeries(uno::Sequence<uno::Reference<chart2::XDataSeries>>(
            onMain.data(), static_cast<sal_Int32>(onMain.size())));
    std::vector<uno::Reference<chart2::XChartType>> all{main};
    if (!onLines.empty()) {
      lines.set(create(context, "com.sun.star.chart2.LineChartType"), uno::UNO_QUERY_THROW);
      uno::Reference<chart2::XDataSeriesContainer>(lines, uno::UNO_QUERY_THROW)
          ->setDataSeries(uno::Sequence<uno::Reference<chart2::XDataSeries>>(
              onLines.data(), static_cast<sal_Int32>(onLines.size())));
      all.push_back(lines);
    }
    types->setChartTypes(uno::Sequence<uno::Reference<chart2::XChartType>>(
        all.data(), static_cast<sal_Int32>(all.size())));

    // Categories live on the first x axis.
    auto xAxis = system->getAxisByDimension(0, 0);
    auto scale = xAxis->getScaleData();
    if (categories) {
      auto labeled = chart2::data::LabeledDataSequence::create(context);
      labeled->setValues(sequence(categories->xValuesAt, "categories"));
      scale.Categories.set(labeled, uno::UNO_QUERY_THROW);
    } else {
      scale.Categories.clear();
    }
    xAxis->setScaleData(scale);
    if (secondary &&
        (system->getMaximumAxisIndexByDimension(1) < 1 || !system->getAxisByDimension(1, 1).is())) {
      uno::Reference<chart2::XAxis> axis(create(context, "com.sun.star.chart2.Axis"),
                                         uno::UNO_QUERY_THROW);
      system->setAxisByDimension(1, axis, 1);
    }
  });
}

void CalcChart::applyLayout() {
  if (!document_.is()) return;
  const auto& context = book_.context();
  guarded("cannot lay out the chart", [&] {
    uno::Reference<chart2::XChartDocument> doc(document_, uno::UNO_QUERY_THROW);
    auto titled = [&](const uno::Reference<chart2::XTitled>& target, const std::string& text) {
      if (text.empty()) {
        target->setTitleObject(nullptr);
        return;
      }
      uno::Reference<chart2::XTitle> title(create(context, "com.sun.star.chart2.Title"),
                                           uno::UNO_QUERY_THROW);
      uno::Reference<chart2::XFormattedString> part(
          create(context, "com.sun.star.chart2.FormattedString"), uno::UNO_QUERY_THROW);
      part->setString(fromUtf8(text));
      uno::Sequence<uno::Reference<chart2::XFormattedString>> parts(1);
      parts.getArray()[0] = part;
      title->setText(parts);
      target->setTitleObject(title);
    };
    titled(uno::Reference<chart2::XTitled>(doc, uno::UNO_QUERY_THROW), title_);
    auto systems = uno::Reference<chart2::XCoordinateSystemContainer>(doc->getFirstDiagram(),
                                                                      uno::UNO_QUERY_THROW)
                       ->getCoordinateSystems();
    if (!systems.hasElements()) return;
    for (auto& [key, a] : axes_) {
      const int dimension = key.first == meterlog::host::kAxisCategory ? 0 : 1;
      const int index = key.second == meterlog::host::kSecondaryAxis ? 1 : 0;
      if (systems[0]->getMaximumAxisIndexByDimension(dimension) < index) continue;
      auto axis = systems[0]->getAxisByDimension(dimension, index);
      if (!axis.is()) continue;  // a secondary axis appears with its first series
      uno::Reference<beans::XPropertySet> props(axis, uno::UNO_QUERY_THROW);
      props->setPropertyValue("Show", uno::Any(a->visible));
      if (a->tickLabelOrientation != 0)
        props->setPropertyValue("TextRotation", uno::Any(double(a->tickLabelOrientation)));
      titled(uno::Reference<chart2::XTitled>(axis, uno::UNO_QUERY_THROW),
             a->hasTitle ? a->title : std::string());
    }
  });
}

// ---- application ------------------------------------------------------------------------------

meterlog::host::CommandBarControl& CalcCommandBar::control(int position) {
  if (position < 1 || position > static_cast<int>(controls.size()))
    throw HostError("Invalid procedure call or argument");
  return controls[static_cast<std::size_t>(position - 1)];
}

CalcApplication::CalcApplication(OfficeSession& session,
                                 uno::Reference<sheet::XSpreadsheetDocument> doc,
                                 std::string version)
    : CalcApplication(session.context(), std::move(doc), !session.headless(), std::move(version)) {}

CalcApplication::CalcApplication(uno::Reference<uno::XComponentContext> context,
                                 uno::Reference<sheet::XSpreadsheetDocument> doc, bool withWindow,
                                 std::string version)
    : workbook_(std::move(context), doc), version_(std::move(version)) {
  if (!withWindow) return;  // no window, so no status bar to show
  try {
    auto controller =
        uno::Reference<frame::XModel>(doc, uno::UNO_QUERY_THROW)->getCurrentController();
    if (!controller.is()) return;
    uno::Reference<task::XStatusIndicatorFactory> factory(controller->getFrame(), uno::UNO_QUERY);
    if (factory.is()) indicator_ = factory->createStatusIndicator();
    if (indicator_.is()) indicator_->start("", 0);
  } catch (const uno::Exception&) {
    indicator_.clear();  // the status text is still kept
  }
}

CalcApplication::~CalcApplication() {
  try {
    if (indicator_.is()) indicator_->end();
  } catch (const uno::Exception&) {
  }
}

void CalcApplication::setScreenUpdating(bool on) {
  if (on == updating_) return;
  updating_ = on;
  guarded("cannot switch screen updating", [&] { workbook_.lockViews(!on); });
}

void CalcApplication::setStatusBar(const std::string& text) {
  statusBar_ = text;
  if (!indicator_.is()) return;
  guarded("cannot show the status", [&] { indicator_->setText(fromUtf8(text)); });
}

meterlog::host::CommandBar& CalcApplication::commandBar(const std::string& name) {
  auto* b = bar(name);
  if (!b) throw HostError("Invalid procedure call or argument");
  return *b;
}

void CalcApplication::processEvents() {
  // The office runs its own event loop; what we owe it is charts that follow the rows.
  for (auto& c : workbook_.charts()) c->refresh(false);
}

CalcCommandBar& CalcApplication::addCommandBar(const std::string& name, int controls) {
  auto& slot = bars_[name];
  slot = std::make_unique<CalcCommandBar>(controls);
  return *slot;
}

CalcCommandBar* CalcApplication::bar(const std::string& name) {
  auto it = bars_.find(name);
  return it == bars_.end() ? nullptr : it->second.get();
}

}  // namespace office::calc
