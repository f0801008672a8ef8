#include "console/command_control_dlg.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "controls/panel_pictures.h"
#include "controls/picture_button_static.h"
#include "language/language_table.h"

namespace console {
namespace {

QString languageText(const char* id, const char* english) {
  return QString::fromStdString(language::processLanguageTable().LanguageText(id, english));
}

QPushButton* textButton(QWidget* parent, int id, const QString& caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QStringLiteral("c%1").arg(id));
  button->setAutoDefault(false);
  button->hide();  // the icon buttons replace them
  return button;
}

}  // namespace

CCommandControlDlg::Layout CCommandControlDlg::layoutForResolution(int dpiX, int dpiY) {
  return dpiX == 120 && dpiY == 120 ? Layout::Large : Layout::Normal;
}

CCommandControlDlg::CCommandControlDlg(std::vector<DeviceRow> rows, common::Prompter& prompter,
                                       QWidget* parent, BufferSource* buffers)
    : QDialog(parent), console_(prompter, buffers) {
  setObjectName(QStringLiteral("c106"));
  QFont font(QStringLiteral("Times New Roman"), 10);
  font.setStyleHint(QFont::Serif);
  setFont(font);

  devices_ = new QComboBox(this);
  devices_->setObjectName(QStringLiteral("c1174"));
  devices_->setAccessibleName(QStringLiteral("Device"));
  devices_->setAccessibleDescription(QStringLiteral("The instrument the commands go to"));

  sendLabel_ = new QLabel(languageText("773", "Send String :"), this);
  sendLabel_->setObjectName(QStringLiteral("c1173"));

  // The history combo lies under the send edit so only its arrow shows beside the edit.
  history_ = new QComboBox(this);
  history_->setObjectName(QStringLiteral("c1111"));
  history_->setAccessibleName(QStringLiteral("Sent strings"));
  history_->setAccessibleDescription(QStringLiteral("The last 20 texts sent, newest first"));
  history_->hide();

  sendEdit_ = new QLineEdit(this);
  sendEdit_->setObjectName(QStringLiteral("c1116"));
  sendEdit_->setAccessibleName(controls::accessibleCaption(sendLabel_->text()));
  sendEdit_->setAccessibleDescription(QStringLiteral("The text to send to the instrument"));
  sendLabel_->setBuddy(sendEdit_);

  replyLabel_ = new QLabel(languageText("774", "String Received :"), this);
  replyLabel_->setObjectName(QStringLiteral("c1178"));

  replyEdit_ = new QPlainTextEdit(this);
  replyEdit_->setObjectName(QStringLiteral("c1117"));
  replyEdit_->setReadOnly(true);
  replyEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  replyEdit_->setAccessibleName(controls::accessibleCaption(replyLabel_->text()));
  replyEdit_->setAccessibleDescription(QStringLiteral("The last reply read from the instrument"));
  replyLabel_->setBuddy(replyEdit_);

  namespace picture = controls::picture;
  queryIcon_ = controls::pictureButton(this, 1323, picture::kQuery, picture::kQueryPressed,
                                       picture::kQuery, QStringLiteral("Query command ..."));
  writeIcon_ =
      controls::pictureButton(this, 1324, picture::kWrite, picture::kWritePressed, picture::kWrite,
                              QStringLiteral("Write command to device ..."));
  readIcon_ = controls::pictureButton(this, 1325, picture::kRead, picture::kReadPressed,
                                      picture::kRead, QStringLiteral("Read data from device ..."));
  exitIcon_ = controls::exitPictureButton(this, 1326);

  queryButton_ = textButton(this, 1175, languageText("775", "Query"));
  writeButton_ = textButton(this, 1176, languageText("776", "Write"));
  readButton_ = textButton(this, 1177, languageText("777", "Read"));
  exitButton_ = textButton(this, 1147, languageText("753", "Exit"));

  connect(queryIcon_, &QAbstractButton::clicked, this, &CCommandControlDlg::query);
  connect(queryButton_, &QAbstractButton::clicked, this, &CCommandControlDlg::query);
  connect(writeIcon_, &QAbstractButton::clicked, this, &CCommandControlDlg::write);
  connect(writeButton_, &QAbstractButton::clicked, this, &CCommandControlDlg::write);
  connect(readIcon_, &QAbstractButton::clicked, this, &CCommandControlDlg::read);
  connect(readButton_, &QAbstractButton::clicked, this, &CCommandControlDlg::read);
  connect(exitIcon_, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(exitButton_, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(devices_, &QComboBox::activated, this,
          [this](int index) { console_.chooseDevice(index); });
  connect(history_, &QComboBox::activated, this, [this](int index) {
    console_.chooseHistory(index);
    sendEdit_->setText(QString::fromStdString(console_.sendText()));
  });

  // Opening.
  const int count = static_cast<int>(rows.size());
  console_.open(rows, count);
  for (const std::string& entry : console_.deviceEntries()) {
    devices_->addItem(QString::fromStdString(entry));
  }
  const bool enabled = console_.devicesAvailable();
  if (enabled) {
    devices_->setCurrentIndex(console_.chosenEntry());
  } else {
    devices_->setEditable(true);
    devices_->setEditText(languageText("771", "No Device Connected"));
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{devices_, sendEdit_, replyEdit_, queryButton_, writeButton_,
                                       readButton_, queryIcon_, writeIcon_, readIcon_}) {
    w->setEnabled(enabled);
  }
  setWindowTitle(languageText("772", "Command Control"));
  showState();

  QScreen* screen = this->screen();
  applyLayout(screen ? layoutForResolution(qRound(screen->logicalDotsPerInchX()),
                                           qRound(screen->logicalDotsPerInchY()))
                     : Layout::Normal);
  sendEdit_->setFocus();
}

void CCommandControlDlg::applyLayout(Layout layout) {
  layout_ = layout;
  const bool large = layout == Layout::Large;
  setFixedSize(large ? QSize(370, 360) : QSize(310, 335));
  const int wide = large ? 300 : 270;
  devices_->setGeometry(20, 20, wide, 20);
  sendLabel_->setGeometry(20, 60, 200, 20);
  sendEdit_->setGeometry(20, 80, wide - 20, 20);
  history_->setGeometry(20, 80, wide, 20);
  const int iconRow = large ? 120 : 110;
  queryIcon_->setGeometry(20, iconRow, 32, 32);
  writeIcon_->setGeometry(90, iconRow, 32, 32);
  readIcon_->setGeometry(160, iconRow, 32, 32);
  exitIcon_->setGeometry(248, iconRow, 32, 32);
  replyLabel_->setGeometry(20, 160, 200, 20);
  replyEdit_->setGeometry(20, large ? 190 : 185, wide, 120);
  exitButton_->setGeometry(230, 300, 60, 25);
  sendEdit_->raise();
}

void CCommandControlDlg::takeSendText() {
  console_.setSendText(sendEdit_->text().toStdString());
}

void CCommandControlDlg::showState() {
  sendEdit_->setText(QString::fromStdString(console_.sendText()));
  replyEdit_->setPlainText(QString::fromStdString(console_.replyText()));
  history_->clear();
  for (const std::string& text : console_.history())
    history_->addItem(QString::fromStdString(text));
  if (console_.historyShown()) {
    history_->setCurrentIndex(0);
    history_->show();
    sendEdit_->raise();
  }
}

void CCommandControlDlg::query() {
  takeSendText();
  console_.query();
  showState();
  sendEdit_->setFocus();
}

void CCommandControlDlg::write() {
  takeSendText();
  console_.write();
  showState();
  sendEdit_->setFocus();
}

void CCommandControlDlg::read() {
  console_.read();
  replyEdit_->setPlainText(QString::fromStdString(console_.replyText()));
}

void CCommandControlDlg::keyPressEvent(QKeyEvent* event) {
  // Return closes the console like Escape, as dialogs without a default button do.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    reject();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CCommandControlDlg::mousePressEvent(QMouseEvent* event) {
  drag_.press(this, event);
  QDialog::mousePressEvent(event);
}

void CCommandControlDlg::mouseMoveEvent(QMouseEvent* event) {
  drag_.move(this, event);
  QDialog::mouseMoveEvent(event);
}

void CCommandControlDlg::mouseReleaseEvent(QMouseEvent* event) {
  drag_.release();
  QDialog::mouseReleaseEvent(event);
}

}  // namespace console
