#pragma once
// CTRList: the list of identified instruments with Connect and Disconnect. The host adds one row
// per instrument with IDN, reads mark_Address to learn which instrument the user connected, and
// calls selmark to show a connection made earlier. The control does no I/O and raises no events;
// its rules live in DeviceListModel, this class only renders them and forwards clicks.

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "devicelist/device_list_model.h"
#include "devicelist/scanlist_export.h"

class QGroupBox;
class QPushButton;
class QTreeWidget;

namespace scanlist {

inline constexpr const char* kFrameCaption = "Identified Instruments on My Computer";
inline constexpr const char* kColumnTitles[4] = {"Instrument", "Name", "Manufacturer", "Address"};

// Layout in twips (1/1440 inch) as the control is designed; 15 twips make a pixel at 96 dpi.
inline constexpr int kTwipsPerPixel = 15;
inline constexpr int kControlWidthTwips = 8535, kControlHeightTwips = 3375;
inline constexpr int kListWidthTwips = 8175;
// The first three columns keep the list view's default width of one inch; the Address column
// takes the rest of the list's width less 60 twips, so no horizontal scroll bar shows; it is
// sized again whenever the list is resized.
inline constexpr int kColumnWidthTwips = 1440;
inline constexpr int kAddressColumnMarginTwips = 60;
inline constexpr int kAddressColumnWidthTwips =
    kListWidthTwips - 3 * kColumnWidthTwips - kAddressColumnMarginTwips;

class SCANLIST_EXPORT CTRList : public QWidget {
  Q_OBJECT
  // Address of the connected instrument; empty when none.
  Q_PROPERTY(QString mark_Address READ mark_Address WRITE setMark_Address)
  // Index (from 1) of the current row; 0 when none. Run-time state, so not set on forms.
  Q_PROPERTY(qint16 lvw_now READ lvw_now WRITE setLvw_now DESIGNABLE false)

 public:
  explicit CTRList(QWidget* parent = nullptr);

  QString mark_Address() const;
  void setMark_Address(const QString& address);
  qint16 lvw_now() const;
  void setLvw_now(qint16 row);

  // Appends a row from an identification reply and the address it came from. Throws
  // SubscriptError (after adding the row with its Instrument text) when a non-empty reply has
  // fewer than two comma-separated fields.
  Q_INVOKABLE void IDN(const QString& sBuffer, const QString& Addr);
  // Marks the last row whose Address is mark_Address, or clears the marking. Always 0.
  Q_INVOKABLE qint16 selmark();
  // Removes every row; the marking and the buttons stay. Always an empty variant.
  Q_INVOKABLE QVariant ListClear();

  const DeviceListModel& model() const { return model_; }
  QSize sizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void sizeAddressColumn();
  void onRowClicked();
  void onConnect();
  void onDisconnect();
  void render();  // brings the list and buttons in line with the model
  int selectedRowFromView() const;

  DeviceListModel model_;
  QGroupBox* frame_;
  QTreeWidget* lvwCtr_;
  QPushButton* cmdConnect_;
  QPushButton* cmdDisconnect_;
  bool rendering_ = false;
};

}  // namespace scanlist
