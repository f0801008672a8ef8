#include "console/tcpip_address_dlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QStringList>
#include <QVBoxLayout>

#include "controls/colour_static.h"
#include "controls/dialog_helpers.h"
#include "controls/panel_pictures.h"
#include "controls/picture_button_static.h"

namespace console {

CTcpipAddressDlg::CTcpipAddressDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("c118"));
  setWindowTitle(QStringLiteral("TCP/IP Address"));
  QFont font(QStringLiteral("Times New Roman"), 10);
  font.setStyleHint(QFont::Serif);
  setFont(font);

  auto* description = new controls::ColourStatic(this);
  description->setObjectName(QStringLiteral("c1346"));
  description->setText(QStringLiteral(
      "Set the IP address manually to find the device(s) information via ethernet interface."));
  description->setWordWrap(true);
  description->setTextColour(QColor(0, 0, 255));
  description->setFontFace(QString(), 12, true);
  description->setAccessibleName(controls::accessibleCaption(description->text()));

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("c1347"));
  picture->setPixmap(controls::panelPicture(controls::picture::kProgramIcon));
  picture->setAccessibleName(QStringLiteral("Model 6284"));

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);

  // Four dotted decimal parts of 0 to 255; parts may be left blank while typing.
  static const QRegularExpression address(
      QStringLiteral("^((25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)?\\.){0,3}"
                     "(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)?$"));
  auto* grid = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(QStringLiteral("IP %1:").arg(i + 1), this);
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("c%1").arg(1261 + i));
    field->setValidator(new QRegularExpressionValidator(address, field));
    field->setPlaceholderText(QStringLiteral("0 . 0 . 0 . 0"));
    field->setAccessibleName(QStringLiteral("IP %1").arg(i + 1));
    field->setAccessibleDescription(QStringLiteral("IPv4 address of a counter; blank for none"));
    label->setBuddy(field);
    grid->addWidget(label, i, 0);
    grid->addWidget(field, i, 1);
    fields_[static_cast<std::size_t>(i)] = field;
  }

  commit_ = controls::exitPictureButton(this, 1321);
  connect(commit_, &QAbstractButton::clicked, this, [this] {
    committed_ = true;
    accept();
  });

  auto* top = new QHBoxLayout;
  top->addWidget(picture, 0, Qt::AlignTop);
  top->addWidget(description, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addLayout(grid, 1);
  bottom->addSpacing(24);
  bottom->addWidget(commit_, 0, Qt::AlignBottom);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->addLayout(top);
  column->addWidget(line);
  column->addLayout(bottom);
  setFixedSize(380, 290);
}

void CTcpipAddressDlg::load(const instrument_link::TcpipAddresses& addresses) {
  committed_ = false;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& a = addresses[i];
    // The first field always shows an address; the others stay blank for "no address".
    QString shown = QString::fromStdString(a);
    if (i == 0 && a.empty()) shown = QStringLiteral("0.0.0.0");
    if (i > 0 && a == "0.0.0.0") shown.clear();
    fields_[i]->setText(shown);
  }
}

std::string CTcpipAddressDlg::addressOfField(const QString& text) {
  QStringList parts = text.trimmed().split(QLatin1Char('.'));
  while (parts.size() < 4) parts.append(QString());
  QStringList numbers;
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    const int value = parts[i].trimmed().toInt(&ok);
    numbers.append(QString::number(ok ? value : 0));
  }
  return numbers.join(QLatin1Char('.')).toStdString();
}

instrument_link::TcpipAddresses CTcpipAddressDlg::fieldAddresses() const {
  instrument_link::TcpipAddresses out;
  for (std::size_t i = 0; i < 4; ++i) out[i] = addressOfField(fields_[i]->text());
  return out;
}

void CTcpipAddressDlg::edit(instrument_link::TcpipAddresses& copy) {
  load(copy);
  exec();
  if (committed_) copy = fieldAddresses();
}

void CTcpipAddressDlg::mousePressEvent(QMouseEvent* event) {
  drag_.press(this, event);
  QDialog::mousePressEvent(event);
}

void CTcpipAddressDlg::mouseMoveEvent(QMouseEvent* event) {
  drag_.move(this, event);
  QDialog::mouseMoveEvent(event);
}

void CTcpipAddressDlg::mouseReleaseEvent(QMouseEvent* event) {
  drag_.release();
  QDialog::mouseReleaseEvent(event);
}

}  // namespace console
