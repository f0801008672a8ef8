#pragma once
// The TCP/IP Address dialog: four IPv4 address fields for counters that the resource search does
// not report. It edits the discovery's copy of the addresses; only the commit icon takes the
// fields over, any other way of closing leaves the copy as it was.
//
// The main window runs it through the discovery, which refreshes the list afterwards:
//   console::CTcpipAddressDlg dlg(this);
//   discovery.EditTcpipAddresses(dlg);

#include <QDialog>
#include <array>

#include "controls/dialog_helpers.h"
#include "link/discovery.h"

class QLineEdit;

namespace controls {
class PictureButtonStatic;
}

namespace console {

class CTcpipAddressDlg : public QDialog, public instrument_link::TcpipAddressEditor {
  Q_OBJECT

 public:
  explicit CTcpipAddressDlg(QWidget* parent = nullptr);

  // TcpipAddressEditor: shows the copy, runs the dialog modally and, after the commit icon,
  // writes the four fields back.
  void edit(instrument_link::TcpipAddresses& copy) override;

  // Parts of edit() for callers that show the dialog themselves (and for tests).
  void load(const instrument_link::TcpipAddresses& addresses);
  instrument_link::TcpipAddresses fieldAddresses() const;
  bool committed() const { return committed_; }

  // A field's text as an address: blank reads "0.0.0.0", blank parts of a partly typed address
  // read 0 ("192.168" reads "192.168.0.0").
  static std::string addressOfField(const QString& text);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::array<QLineEdit*, 4> fields_{};  // the addresses IP 1 to IP 4
  // The Exit icon: the one way out that takes the fields over.
  controls::PictureButtonStatic* commit_ = nullptr;
  bool committed_ = false;
  controls::SurfaceDrag drag_;
};

}  // namespace console
