#include "devicelist/ctrlist.h"

#include <algorithm>

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "devicelist/row_pictures.h"

namespace scanlist {

namespace {

constexpr int pixels(int twips) {
  return twips / kTwipsPerPixel;
}

QFont verdana(qreal pointSize) {
  QFont font(QStringLiteral("Verdana"));
  font.setPointSizeF(pointSize);
  return font;
}

constexpr int kColumns = 4;

}  // namespace

CTRList::CTRList(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("CTRList"));
  setAccessibleName(QStringLiteral("Device list"));

  frame_ = new QGroupBox(QString::fromUtf8(kFrameCaption), this);
  frame_->setObjectName(QStringLiteral("frame"));
  frame_->setAccessibleName(QString::fromUtf8(kFrameCaption));
  frame_->setFont(verdana(8.25));

  lvwCtr_ = new QTreeWidget(frame_);
  lvwCtr_->setObjectName(QStringLiteral("lvwCtr"));
  lvwCtr_->setAccessibleName(QStringLiteral("Identified instruments"));
  lvwCtr_->setFont(verdana(8.25));
  // A report view: flat rows, whole-row selection, one row at a time, no renaming of rows.
  lvwCtr_->setRootIsDecorated(false);
  lvwCtr_->setItemsExpandable(false);
  lvwCtr_->setUniformRowHeights(true);
  lvwCtr_->setAllColumnsShowFocus(true);
  lvwCtr_->setSelectionMode(QAbstractItemView::SingleSelection);
  lvwCtr_->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvwCtr_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvwCtr_->setIconSize(QSize(kRowPictureWidth, kRowPictureHeight));
  lvwCtr_->setColumnCount(kColumns);
  QStringList titles;
  for (const char* title : kColumnTitles) titles << QString::fromUtf8(title);
  lvwCtr_->setHeaderLabels(titles);
  lvwCtr_->header()->setStretchLastSection(false);
  lvwCtr_->header()->setSectionsMovable(false);
  for (int c = 0; c < kColumns - 1; ++c) lvwCtr_->setColumnWidth(c, pixels(kColumnWidthTwips));
  lvwCtr_->setColumnWidth(kColumns - 1, pixels(kAddressColumnWidthTwips));
  lvwCtr_->installEventFilter(this);

  cmdConnect_ = new QPushButton(QStringLiteral("Connect"), frame_);
  cmdConnect_->setObjectName(QStringLiteral("cmdConnect"));
  cmdConnect_->setAccessibleName(QStringLiteral("Connect"));
  cmdDisconnect_ = new QPushButton(QStringLiteral("Disconnect"), frame_);
  cmdDisconnect_->setObjectName(QStringLiteral("cmdDisconnect"));
  cmdDisconnect_->setAccessibleName(QStringLiteral("Disconnect"));
  for (QPushButton* button : {cmdConnect_, cmdDisconnect_}) {
    button->setFont(verdana(9));
    button->setFixedSize(pixels(1215), pixels(375));
    button->setAutoDefault(false);
  }

  // Layouts keep the designed proportions at the designed size and let forms resize the control.
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, pixels(8415 - 6600 - 1215 - 120), 0);
  buttons->addStretch(1);
  buttons->addWidget(cmdConnect_);
  buttons->addSpacing(pixels(6600 - 5040 - 1215));
  buttons->addWidget(cmdDisconnect_);
  auto* inside = new QVBoxLayout(frame_);
  inside->setContentsMargins(pixels(120), pixels(120), pixels(120), pixels(120));
  inside->setSpacing(pixels(2760 - 240 - 2415));
  inside->addWidget(lvwCtr_, 1);
  inside->addLayout(buttons);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, pixels(kControlWidthTwips - 8415),
                            pixels(kControlHeightTwips - 3255));
  outer->addWidget(frame_);

  QObject::connect(lvwCtr_, &QTreeWidget::itemSelectionChanged, this, &CTRList::onRowClicked);
  QObject::connect(lvwCtr_, &QTreeWidget::itemClicked, this, &CTRList::onRowClicked);
  QObject::connect(cmdConnect_, &QPushButton::clicked, this, &CTRList::onConnect);
  QObject::connect(cmdDisconnect_, &QPushButton::clicked, this, &CTRList::onDisconnect);

  render();
}

bool CTRList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lvwCtr_ && event->type() == QEvent::Resize) sizeAddressColumn();
  return QWidget::eventFilter(watched, event);
}

void CTRList::sizeAddressColumn() {
  int rest = lvwCtr_->width() - pixels(kAddressColumnMarginTwips);
  for (int c = 0; c < kColumns - 1; ++c) rest -= lvwCtr_->columnWidth(c);
  lvwCtr_->setColumnWidth(kColumns - 1, std::max(rest, pixels(kColumnWidthTwips)));
}

QSize CTRList::sizeHint() const {
  return {pixels(kControlWidthTwips), pixels(kControlHeightTwips)};
}

QString CTRList::mark_Address() const {
  return QString::fromStdString(model_.markAddress());
}
void CTRList::setMark_Address(const QString& address) {
  model_.setMarkAddress(address.toStdString());
}
qint16 CTRList::lvw_now() const {
  return model_.lvwNow();
}
void CTRList::setLvw_now(qint16 row) {
  model_.setLvwNow(row);
}

void CTRList::IDN(const QString& sBuffer, const QString& Addr) {
  // The row is on the list even when the reply is too short, so render before the error leaves.
  struct RenderOnExit {
    CTRList* self;
    ~RenderOnExit() { self->render(); }
  } renderOnExit{this};
  model_.IDN(sBuffer.toStdString(), Addr.toStdString());
}

qint16 CTRList::selmark() {
  const bool marked = model_.selmark();
  render();
  if (marked) lvwCtr_->setFocus();
  return 0;
}

QVariant CTRList::ListClear() {
  model_.ListClear();
  render();
  return {};
}

int CTRList::selectedRowFromView() const {
  const auto selected = lvwCtr_->selectedItems();
  if (selected.isEmpty()) return 0;
  return lvwCtr_->indexOfTopLevelItem(selected.first()) + 1;
}

void CTRList::onRowClicked() {
  if (rendering_) return;
  model_.clickRow(selectedRowFromView());
  render();
}

void CTRList::onConnect() {
  const bool marked = model_.connect();
  render();
  if (marked) lvwCtr_->setFocus();
}

void CTRList::onDisconnect() {
  model_.disconnect();
  render();
}

void CTRList::render() {
  rendering_ = true;
  const QSignalBlocker block(lvwCtr_);
  const auto& rows = model_.rows();
  const int count = static_cast<int>(rows.size());
  while (lvwCtr_->topLevelItemCount() > count) delete lvwCtr_->takeTopLevelItem(count);
  while (lvwCtr_->topLevelItemCount() < count) lvwCtr_->addTopLevelItem(new QTreeWidgetItem);

  const QPixmap connectedPicture = rowPicture(RowPicture::Connected, devicePixelRatioF());
  const QPixmap otherPicture = rowPicture(RowPicture::Other, devicePixelRatioF());
  for (int i = 0; i < count; ++i) {
    const DeviceRow& row = rows[static_cast<std::size_t>(i)];
    QTreeWidgetItem* item = lvwCtr_->topLevelItem(i);
    item->setText(0, QString::fromStdString(row.instrument));
    item->setText(1, QString::fromStdString(row.name));
    item->setText(2, QString::fromStdString(row.manufacturer));
    item->setText(3, QString::fromStdString(row.address));
    const bool connected = row.picture == RowPicture::Connected;
    item->setIcon(0, connected ? connectedPicture : otherPicture);
    // The picture is the only sign of the connection; screen readers get it as words.
    item->setData(0, Qt::AccessibleDescriptionRole,
                  connected ? QStringLiteral("connected") : QString());
    item->setToolTip(0, connected ? QStringLiteral("Connected") : QString());
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setSelected(i + 1 == model_.selectedRow());
  }
  if (QTreeWidgetItem* current = lvwCtr_->topLevelItem(model_.selectedRow() - 1))
    lvwCtr_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);

  cmdConnect_->setEnabled(model_.connectEnabled());
  cmdDisconnect_->setEnabled(model_.disconnectEnabled());
  rendering_ = false;
}

}  // namespace scanlist
