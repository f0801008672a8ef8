#include "devicelist/device_list_model.h"

#include "devicelist/errors.h"

namespace scanlist {

namespace {

std::vector<std::string> splitAtCommas(const std::string& text) {
  std::vector<std::string> fields;
  std::string::size_type start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    fields.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

}  // namespace

DeviceRow* DeviceListModel::rowAt(int row) {
  if (row < 1 || row > rowCount()) return nullptr;
  return &rows_[static_cast<std::size_t>(row - 1)];
}

void DeviceListModel::IDN(const std::string& sBuffer, const std::string& Addr) {
  DeviceRow& row = rows_.emplace_back();
  if (sBuffer.empty()) {
    row.manufacturer = kNoReplyText;
    row.address = Addr;
    return;
  }
  row.instrument = kCounterText;
  const auto fields = splitAtCommas(sBuffer);
  // The Name column is filled first, so a short reply fails before any other column is set.
  if (fields.size() < 2) throw SubscriptError();
  row.name = fields[1];
  row.manufacturer = fields[0];
  row.address = Addr;
}

void DeviceListModel::ListClear() {
  rows_.clear();
  selectedRow_ = 0;
}

void DeviceListModel::clickRow(int row) {
  selectedRow_ = rowAt(row) ? row : 0;
  if (selectedRow_ <= 0) return;
  if (rowAt(selectedRow_)->address == connectedAddress_)
    setButtons(false, true);
  else
    setButtons(true, false);
}

void DeviceListModel::markRow(int row) {
  // A marking left over from before ListClear may point past the rows: nothing to repaint then.
  if (DeviceRow* old = rowAt(markedIndex_)) old->picture = RowPicture::Other;
  selectedRow_ = row;
  markedIndex_ = row;
  DeviceRow& marked = *rowAt(row);
  marked.picture = RowPicture::Connected;
  connectedAddress_ = marked.address;
  markAddress_ = connectedAddress_;
  setButtons(false, true);
}

bool DeviceListModel::connect() {
  if (!rowAt(selectedRow_)) return false;
  lvwNow_ = static_cast<std::int16_t>(selectedRow_);
  markRow(lvwNow_);
  return true;
}

void DeviceListModel::disconnect() {
  setButtons(true, false);
  if (DeviceRow* selected = rowAt(selectedRow_)) selected->picture = RowPicture::Other;
  // With two rows of one address the selected row may not be the marked one; the connected
  // picture must not outlive the connection, so the marked row loses it too.
  if (DeviceRow* marked = rowAt(markedIndex_)) marked->picture = RowPicture::Other;
  markedIndex_ = -1;
  lvwNow_ = 0;
  connectedAddress_.clear();
  markAddress_.clear();
  selectedRow_ = 0;
}

bool DeviceListModel::selmark() {
  if (rows_.empty()) return false;
  setButtons(true, false);
  int match = 0;
  for (int row = 1; row <= rowCount(); ++row)
    if (rowAt(row)->address == markAddress_) match = row;
  if (match == 0) {
    disconnect();
    return false;
  }
  lvwNow_ = static_cast<std::int16_t>(match);
  markRow(match);
  return true;
}

}  // namespace scanlist
