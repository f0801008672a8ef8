#pragma once
// The rules of the device list, free of widgets: the rows the host adds, which row is selected,
// which one is connected (marked), and the enabled state of Connect and Disconnect. The widget
// CTRList renders this model and forwards the user's clicks to it.
//
// Row indexes are 1-based, as the host sees them through lvw_now; 0 means "no row".

#include <cstdint>
#include <string>
#include <vector>

namespace scanlist {

// Small icons of the rows.
enum class RowPicture { Connected = 1, Other = 2 };

struct DeviceRow {
  std::string instrument;    // the row text: "Counter", or empty for an unanswered identification
  std::string name;          // the model (second field of the identification reply)
  std::string manufacturer;  // first field of the reply, or kNoReplyText
  std::string address;       // the resource the host found the instrument at
  RowPicture picture = RowPicture::Other;
};

inline constexpr const char* kCounterText = "Counter";
inline constexpr const char* kNoReplyText = "NA:COMMAND ERR";

class DeviceListModel {
 public:
  const std::vector<DeviceRow>& rows() const { return rows_; }
  int rowCount() const { return static_cast<int>(rows_.size()); }

  // Host-visible state.
  const std::string& markAddress() const { return markAddress_; }
  void setMarkAddress(const std::string& address) { markAddress_ = address; }
  std::int16_t lvwNow() const { return lvwNow_; }
  void setLvwNow(std::int16_t row) { lvwNow_ = row; }

  // Internal state, readable for the view and for tests.
  int markedIndex() const { return markedIndex_; }
  const std::string& connectedAddress() const { return connectedAddress_; }
  int selectedRow() const { return selectedRow_; }
  bool connectEnabled() const { return connectEnabled_; }
  bool disconnectEnabled() const { return disconnectEnabled_; }

  // Appends one row from an identification reply. A non-empty reply with fewer than two
  // comma-separated fields leaves the row with its Instrument text only and throws SubscriptError.
  void IDN(const std::string& sBuffer, const std::string& Addr);
  // Removes every row (and so the selection); markings, addresses and buttons stay as they are.
  void ListClear();
  // Marks the last row whose Address equals markAddress(), or clears the marking when there is
  // none. Does nothing on an empty list. Returns true when a row was marked.
  bool selmark();

  // User actions. clickRow selects `row` (0 or out of range: no selection) and then applies the
  // row-click rule. connect() returns true when it marked a row (the view then focuses the list).
  void clickRow(int row);
  bool connect();
  void disconnect();

 private:
  DeviceRow* rowAt(int row);  // null when out of range
  void markRow(int row);
  void setButtons(bool connect, bool disconnect) {
    connectEnabled_ = connect;
    disconnectEnabled_ = disconnect;
  }

  std::vector<DeviceRow> rows_;
  std::string markAddress_;
  std::int16_t lvwNow_ = 0;
  int markedIndex_ = -1;
  std::string connectedAddress_;
  int selectedRow_ = 0;
  bool connectEnabled_ = false;
  bool disconnectEnabled_ = false;
};

}  // namespace scanlist
