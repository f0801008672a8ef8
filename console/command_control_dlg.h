#pragma once
// The Command Control dialog: a device choice from the main window's rows, the text to send with
// its history, Query / Write / Read icons and the last reply. It renders a CommandConsole and
// forwards the user's actions to it.
//
// The main window opens it for each use with its current device list:
//   console::CCommandControlDlg dlg(console::deviceRows(discovery), prompter, this);
//   dlg.exec();

#include <QDialog>
#include <vector>

#include "console/command_console.h"
#include "controls/dialog_helpers.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace controls {
class PictureButtonStatic;
}

namespace console {

class CCommandControlDlg : public QDialog {
  Q_OBJECT

 public:
  enum class Layout { Normal, Large };
  // The large layout is for displays of 120 logical dots per inch in both directions.
  static Layout layoutForResolution(int dpiX, int dpiY);

  // `rows` are the main window's device-list rows (deviceRows()); all of them count as listed.
  // `buffers` may be null (heap buffers).
  CCommandControlDlg(std::vector<DeviceRow> rows, common::Prompter& prompter,
                     QWidget* parent = nullptr, BufferSource* buffers = nullptr);

  const CommandConsole& console() const { return console_; }
  Layout layout() const { return layout_; }
  void applyLayout(Layout layout);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void query();
  void write();
  void read();
  void takeSendText();
  void showState();

  CommandConsole console_;
  Layout layout_ = Layout::Normal;
  controls::SurfaceDrag drag_;

  // Each control's object name is "c" + its control id (the .cpp sets them).
  QComboBox* devices_ = nullptr;
  QLabel* sendLabel_ = nullptr;
  QLineEdit* sendEdit_ = nullptr;
  QComboBox* history_ = nullptr;  // the texts sent before, to pick one again
  QLabel* replyLabel_ = nullptr;
  QPlainTextEdit* replyEdit_ = nullptr;
  controls::PictureButtonStatic* queryIcon_ = nullptr;
  controls::PictureButtonStatic* writeIcon_ = nullptr;
  controls::PictureButtonStatic* readIcon_ = nullptr;
  controls::PictureButtonStatic* exitIcon_ = nullptr;
  // Text buttons of the same commands, hidden: the icons above replace them.
  QPushButton* queryButton_ = nullptr;
  QPushButton* writeButton_ = nullptr;
  QPushButton* readButton_ = nullptr;
  QPushButton* exitButton_ = nullptr;
};

}  // namespace console
