#include "meterlog/memory_host.h"

#include <cctype>
#include <cstdio>

namespace meterlog {

std::string host::CellValue::asText() const {
  switch (kind) {
    case Kind::Empty:
      return {};
    case Kind::Text:
      return text;
    case Kind::Number:
    case Kind::Date: {
      char buffer[40];
      std::snprintf(buffer, sizeof buffer, "%.15g", number);
      return buffer;
    }
  }
  return {};
}

namespace memory {

std::pair<int, int> parseCell(const std::string& address) {
  std::size_t i = 0;
  int column = 0, row = 0;
  if (i < address.size() && address[i] == '$') ++i;
  std::size_t letters = i;
  while (i < address.size() && std::isalpha(static_cast<unsigned char>(address[i]))) {
    column = column * 26 + (std::toupper(static_cast<unsigned char>(address[i])) - 'A' + 1);
    ++i;
  }
  if (i == letters || i - letters > 3) throw host::HostError("Invalid cell address: " + address);
  if (i < address.size() && address[i] == '$') ++i;
  std::size_t digits = i;
  while (i < address.size() && std::isdigit(static_cast<unsigned char>(address[i]))) {
    row = row * 10 + (address[i] - '0');
    if (row > 1048576) throw host::HostError("Invalid cell address: " + address);
    ++i;
  }
  if (i == digits || i != address.size() || row < 1)
    throw host::HostError("Invalid cell address: " + address);
  return {row, column};
}

std::string columnLetters(int column) {
  std::string out;
  while (column > 0) {
    int r = (column - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + r));
    column = (column - 1) / 26;
  }
  return out;
}

std::string cellAddress(int row, int column) {
  return columnLetters(column) + std::to_string(row);
}

void MemoryRange::setValue(const host::CellValue& value) {
  for (int r = r1_; r <= r2_; ++r)
    for (int c = c1_; c <= c2_; ++c) sheet_.cellAt(r, c).value = value;
}

host::CellValue MemoryRange::value() const {
  const Cell* c = sheet_.cell(cellAddress(r1_, c1_));
  return c ? c->value : host::CellValue{};
}

std::string MemoryRange::r1c1() const {
  std::string a = "R" + std::to_string(r1_) + "C" + std::to_string(c1_);
  if (r1_ != r2_ || c1_ != c2_) a += ":R" + std::to_string(r2_) + "C" + std::to_string(c2_);
  return a;
}

void MemoryRange::setName(const std::string& name) {
  sheet_.names().add(name, "=" + sheet_.name() + "!" + r1c1());
}

void MemoryRange::setNumberFormat(const std::string& format) {
  for (int r = r1_; r <= r2_; ++r)
    for (int c = c1_; c <= c2_; ++c) sheet_.cellAt(r, c).numberFormat = format;
}

void MemoryRange::setFormulaArray(const std::string& formula) {
  auto& arrays = sheet_.arrayFormulasMutable();
  std::erase_if(arrays,
                [&](const ArrayFormula& a) { return a.firstRow == r1_ && a.firstColumn == c1_; });
  arrays.push_back({r1_, c1_, r2_, c2_, formula});
  for (int r = r1_; r <= r2_; ++r)
    for (int c = c1_; c <= c2_; ++c) sheet_.cellAt(r, c).value = host::CellValue::of(formula);
}

void MemoryRange::setFontColor(int color) {
  for (int r = r1_; r <= r2_; ++r)
    for (int c = c1_; c <= c2_; ++c) sheet_.cellAt(r, c).fontColor = color;
}

void MemoryRange::select() {
  sheet_.selection = cellAddress(r1_, c1_);
}

void MemoryAxis::setTitleText(const std::string& t) {
  if (!hasTitle) throw host::HostError("Unable to set the Text property of the Characters class");
  title = t;
}

void MemoryChart::setSourceData(host::Worksheet& sheet, const std::string& address) {
  sourceData = sheet.name() + "!" + address;
  // A chart made from a data range brings one series with it.
  if (liveSeries().empty()) newSeries();
}

int MemoryChart::seriesCount() const {
  return static_cast<int>(liveSeries().size());
}

host::Series& MemoryChart::series(int index) {
  int n = 0;
  for (auto& s : seriesList) {
    if (s->deleted) continue;
    if (++n == index) return *s;
  }
  throw host::HostError("Invalid series index " + std::to_string(index));
}

host::Series& MemoryChart::newSeries() {
  seriesList.push_back(std::make_unique<MemorySeries>());
  return *seriesList.back();
}

void MemoryChart::locateAsNewSheet(const std::string& newSheetName) {
  sheetName = newSheetName;
  objectOnSheet.clear();
}

void MemoryChart::locateAsObject(const std::string& sheetName_) {
  MemoryWorksheet* target = book_.sheet(sheetName_);
  if (!target) throw host::HostError("No sheet named " + sheetName_);
  objectOnSheet = sheetName_;
  sheetName.clear();
  target->addShape(name_, host::kShapeChart);
}

MemoryAxis& MemoryChart::axisOf(int type, int group) {
  return axes[{type, group}];
}

std::vector<const MemorySeries*> MemoryChart::liveSeries() const {
  std::vector<const MemorySeries*> out;
  for (const auto& s : seriesList)
    if (!s->deleted) out.push_back(s.get());
  return out;
}

void MemoryNames::add(const std::string& name, const std::string& refersToR1C1) {
  for (auto& [n, f] : list) {
    if (n == name) {
      f = refersToR1C1;
      return;
    }
  }
  list.emplace_back(name, refersToR1C1);
}

const std::string* MemoryNames::find(const std::string& name) const {
  for (const auto& [n, f] : list)
    if (n == name) return &f;
  return nullptr;
}

host::Range& MemoryWorksheet::range(const std::string& address) {
  std::string key = address;
  for (auto& ch : key) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  std::erase(key, '$');
  auto it = ranges_.find(key);
  if (it != ranges_.end()) return *it->second;
  auto colon = key.find(':');
  auto [r1, c1] = parseCell(key.substr(0, colon));
  auto [r2, c2] = colon == std::string::npos ? std::pair{r1, c1} : parseCell(key.substr(colon + 1));
  if (r2 < r1) std::swap(r1, r2);
  if (c2 < c1) std::swap(c1, c2);
  auto& slot = ranges_[key];
  slot = std::make_unique<MemoryRange>(*this, r1, c1, r2, c2);
  return *slot;
}

host::Range& MemoryWorksheet::cells(int row, int column) {
  if (row < 1 || row > 1048576 || column < 1 || column > 16384)
    throw host::HostError("Application-defined or object-defined error");
  return range(cellAddress(row, column));
}

host::Shape& MemoryWorksheet::shape(int index) {
  if (index < 1 || index > shapeCount()) throw host::HostError("The item was not found");
  return *shapes_[static_cast<std::size_t>(index - 1)];
}

host::Workbook& MemoryWorksheet::workbook() {
  return book_;
}

MemoryShape& MemoryWorksheet::addShape(const std::string& name, int type) {
  shapes_.push_back(std::make_unique<MemoryShape>(name, type));
  return *shapes_.back();
}

const Cell* MemoryWorksheet::cell(const std::string& address) const {
  auto it = cells_.find(parseCell(address));
  return it == cells_.end() ? nullptr : &it->second;
}

host::CellValue MemoryWorksheet::valueAt(const std::string& address) const {
  const Cell* c = cell(address);
  return c ? c->value : host::CellValue{};
}

int MemoryWorksheet::lastRow() const {
  int last = 0;
  for (const auto& [key, c] : cells_)
    if (c.value.kind != host::CellValue::Kind::Empty && key.first > last) last = key.first;
  return last;
}

host::Chart& MemoryWorkbook::addChart() {
  charts_.push_back(
      std::make_unique<MemoryChart>(*this, "Chart " + std::to_string(charts_.size() + 1)));
  return *charts_.back();
}

MemoryWorksheet& MemoryWorkbook::addSheet(const std::string& name) {
  sheets_.push_back(std::make_unique<MemoryWorksheet>(*this, name));
  return *sheets_.back();
}

MemoryWorksheet* MemoryWorkbook::sheet(const std::string& name) {
  for (auto& s : sheets_)
    if (s->name() == name) return s.get();
  return nullptr;
}

MemoryCommandBar::MemoryCommandBar(int n) : controls(static_cast<std::size_t>(n)) {}

host::CommandBarControl& MemoryCommandBar::control(int position) {
  if (position < 1 || position > static_cast<int>(controls.size()))
    throw host::HostError("Invalid procedure call or argument");
  return controls[static_cast<std::size_t>(position - 1)];
}

void MemoryApplication::setStatusBar(const std::string& text) {
  if (statusBarLog.empty() || statusBarLog.back() != text) statusBarLog.push_back(text);
  statusBar = text;
}

host::CommandBar& MemoryApplication::commandBar(const std::string& name) {
  auto* b = bar(name);
  if (!b) throw host::HostError("Invalid procedure call or argument");
  return *b;
}

MemoryCommandBar& MemoryApplication::addCommandBar(const std::string& name, int controls) {
  auto& slot = bars_[name];
  slot = std::make_unique<MemoryCommandBar>(controls);
  return *slot;
}

MemoryCommandBar* MemoryApplication::bar(const std::string& name) {
  auto it = bars_.find(name);
  return it == bars_.end() ? nullptr : it->second.get();
}

}  // namespace memory
}  // namespace meterlog
