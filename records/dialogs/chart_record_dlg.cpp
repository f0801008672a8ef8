#include "records/dialogs/chart_record_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include "controls/colour_static.h"
#include "controls/picture_button_static.h"

namespace records_dialogs {

PlotArea::PlotArea(records::PlotSize size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(size.width, size.height);
  snapshot_ = background();
}

QImage PlotArea::background() const {
  QImage image(size_.width, size_.height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  p.setPen(QPen(QColor(0, 128, 128), 1));
  for (int i = 0; i <= 10; ++i) {
    const int x = std::min(i * size_.width / 10, size_.width - 1);
    const int y = std::min(i * size_.height / 10, size_.height - 1);
    p.drawLine(x, 0, x, size_.height - 1);
    p.drawLine(0, y, size_.width - 1, y);
  }
  return image;
}

void PlotArea::takeSnapshot(const std::vector<records::PlottedCurve>& curves) {
  snapshot_ = background();
  QPainter p(&snapshot_);
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const records::PlottedCurve& curve : curves) {
    p.setPen(QPen(toQColor(curve.color), 1));
    QPolygon line;
    for (const records::PixelPoint& point : curve.points) line << QPoint(point.x, point.y);
    if (line.size() == 1) {
      p.drawPoint(line.front());
    } else if (line.size() > 1) {
      p.drawPolyline(line);
    }
  }
  update();
}

void PlotArea::setMarker(std::optional<records::PixelRect> marker) {
  marker_ = marker;
  update();
}

void PlotArea::paintOn(QPainter& painter) const {
  painter.drawImage(0, 0, snapshot_);
  if (marker_) {
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::black);
    painter.drawRect(marker_->left, marker_->top, marker_->width, marker_->height);
  }
}

QImage PlotArea::picture() const {
  QImage image = snapshot_.copy();
  QPainter p(&image);
  paintOn(p);
  return image;
}

void PlotArea::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintOn(p);
}

CChartRecordDlg::CChartRecordDlg(common::Prompter& prompter, records::FolderSource folder,
                                 QWidget* parent, Choosers* choosers)
    : QDialog(parent),
      model_(std::move(folder), prompter, languageLookup()),
      choosers_(choosers ? *choosers : qtChoosers_) {
  setObjectName(QStringLiteral("c105"));
  model_.setProgress(summaryProgress(this));
  auto named = [](QWidget* w, int id) { w->setObjectName(QStringLiteral("c%1").arg(id)); };

  setting_ = new QGroupBox(this);
  named(setting_, 1151);
  slots_ = new QComboBox(setting_);
  named(slots_, 1125);
  slots_->setEditable(true);
  slots_->setInsertPolicy(QComboBox::NoInsert);
  slots_->setMinimumWidth(280);
  slots_->setAccessibleName(QStringLiteral("Database"));
  slots_->setAccessibleDescription(QStringLiteral("The database whose readings are charted"));
  countLabel_ = new QLabel(setting_);
  named(countLabel_, 1152);
  count_ = new QLineEdit(setting_);
  named(count_, 1169);
  count_->setReadOnly(true);
  count_->setAccessibleDescription(QStringLiteral("Number of readings in the database"));
  countLabel_->setBuddy(count_);
  colourLabel_ = new QLabel(setting_);
  named(colourLabel_, 1154);
  swatch_ = new controls::ColourStatic(setting_);
  named(swatch_, 1155);
  swatch_->setFixedSize(60, 24);
  swatch_->setFrameShape(QFrame::Box);
  swatch_->setAccessibleDescription(QStringLiteral("The colour of the next curve"));
  colourIcon_ = iconButton(setting_, 1320, Picture::Colour, "Change Color ...");
  all_ = new QRadioButton(setting_);
  named(all_, 1157);
  range_ = new QRadioButton(setting_);
  named(range_, 1158);
  from_ = new QLineEdit(setting_);
  named(from_, 1116);
  from_->setFixedWidth(80);
  from_->setAccessibleName(QStringLiteral("From"));
  from_->setAccessibleDescription(QStringLiteral("First record number to draw"));
  toLabel_ = new QLabel(setting_);
  named(toLabel_, 1159);
  to_ = new QLineEdit(setting_);
  named(to_, 1117);
  to_->setFixedWidth(80);
  to_->setAccessibleDescription(QStringLiteral("Last record number to draw"));
  toLabel_->setBuddy(to_);
  unitLabel_ = new QLabel(setting_);
  named(unitLabel_, 1160);
  drawIcon_ = iconButton(setting_, 1316, Picture::Draw, "Draw Chart ...");
  clearIcon_ = iconButton(setting_, 1314, Picture::Clear, "Clear Chart ...");
  exitIcon_ = exitButton(setting_, 1315);

  plot_ = new PlotArea(model_.plot(), this);
  named(plot_, 1170);
  plot_->setAccessibleName(QStringLiteral("Chart"));
  slider_ = new QSlider(Qt::Horizontal, this);
  named(slider_, 1171);
  slider_->setTickPosition(QSlider::NoTicks);
  slider_->setAccessibleName(QStringLiteral("Reading under the marker"));
  readRecord_ = new QLabel(this);
  named(readRecord_, 1172);
  readStamp_ = new QLabel(this);
  named(readStamp_, 1173);
  readValue_ = new QLabel(this);
  named(readValue_, 1174);
  readRecord_->setAccessibleDescription(QStringLiteral("Record number under the slider"));
  readStamp_->setAccessibleDescription(QStringLiteral("Start of the recording"));
  readValue_->setAccessibleDescription(QStringLiteral("Reading under the slider"));
  stability_ = new StabilityView(this);
  stability_->setObjectName(QStringLiteral("stability"));

  connect(slots_, &QComboBox::activated, this, [this](int index) {
    {
      WaitCursor wait;
      model_.chooseEntry(index);
    }
    count_->setText(QString::fromStdString(model_.countText()));
    drawIcon_->setEnabled(model_.drawEnabled());
  });
  connect(colourIcon_, &QAbstractButton::clicked, this, [this] {
    if (auto colour = choosers_.chooseColour(this)) {
      model_.setPenColor(*colour);
      swatch_->setBackgroundColour(toQColor(*colour));
    }
  });
  auto radio = [this] {
    takeEntries();
    model_.setDrawAll(all_->isChecked());
    from_->setEnabled(model_.rangeEntriesEnabled());
    to_->setEnabled(model_.rangeEntriesEnabled());
  };
  connect(all_, &QAbstractButton::clicked, this, radio);
  connect(range_, &QAbstractButton::clicked, this, radio);
  connect(drawIcon_, &QAbstractButton::clicked, this, &CChartRecordDlg::draw);
  connect(clearIcon_, &QAbstractButton::clicked, this, [this] {
    model_.clear();
    plot_->setMarker(std::nullopt);
    plot_->takeSnapshot(model_.curves());
    stability_->clear();
  });
  connect(exitIcon_, &QAbstractButton::clicked, this, &QDialog::reject);
  connect(slider_, &QSlider::valueChanged, this, &CChartRecordDlg::readOut);

  auto* settingGrid = new QGridLayout(setting_);
  settingGrid->addWidget(slots_, 0, 0, 1, 3);
  settingGrid->addWidget(countLabel_, 0, 3);
  settingGrid->addWidget(count_, 0, 4);
  settingGrid->addWidget(colourLabel_, 1, 0);
  auto* colourRow = new QHBoxLayout;
  colourRow->addWidget(swatch_);
  colourRow->addWidget(colourIcon_);
  colourRow->addStretch();
  settingGrid->addLayout(colourRow, 1, 1, 1, 2);
  settingGrid->addWidget(all_, 2, 0);
  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(range_);
  rangeRow->addWidget(from_);
  rangeRow->addWidget(toLabel_);
  rangeRow->addWidget(to_);
  rangeRow->addWidget(unitLabel_);
  rangeRow->addStretch();
  settingGrid->addLayout(rangeRow, 3, 0, 1, 5);
  auto* icons = new QHBoxLayout;
  icons->addStretch();
  icons->addWidget(drawIcon_);
  icons->addWidget(clearIcon_);
  icons->addSpacing(16);
  icons->addWidget(exitIcon_);
  settingGrid->addLayout(icons, 1, 3, 2, 2, Qt::AlignRight | Qt::AlignVCenter);

  auto* readOutRow = new QHBoxLayout;
  readOutRow->addWidget(readRecord_, 1);
  readOutRow->addWidget(readStamp_, 2);
  readOutRow->addWidget(readValue_, 2);
  auto* column = new QVBoxLayout;
  column->addWidget(setting_);
  column->addWidget(plot_, 0, Qt::AlignHCenter);
  column->addWidget(slider_);
  column->addLayout(readOutRow);
  // The stability view beside the chart, its plot level with the chart.
  auto* beside = new QHBoxLayout(this);
  beside->addLayout(column);
  beside->addSpacing(8);
  beside->addWidget(stability_, 0, Qt::AlignBottom);
  beside->setSizeConstraint(QLayout::SetFixedSize);
}

void CChartRecordDlg::opening() {
  setWindowTitle(languageText(741, "Chart Record"));
  setting_->setTitle(languageText(742, "Setting"));
  countLabel_->setText(languageText(745, "Record Count:"));
  count_->setAccessibleName(accessibleCaption(countLabel_->text()));
  colourLabel_->setText(languageText(743, "Draw Color:"));
  swatch_->setAccessibleName(accessibleCaption(colourLabel_->text()));
  all_->setText(languageText(749, "Drawing with all"));
  range_->setText(languageText(750, "Drawing data from"));
  toLabel_->setText(languageText(751, "to"));
  to_->setAccessibleName(accessibleCaption(toLabel_->text()));
  unitLabel_->setText(languageText(752, ""));

  model_.open();
  slots_->clear();
  for (const records::SlotEntry& entry : model_.entries()) {
    slots_->addItem(QString::fromStdString(entry.text));
  }
  slots_->setCurrentIndex(-1);
  slots_->setEditText(QString::fromStdString(model_.listPlaceholder()));
  all_->setChecked(true);
  from_->clear();
  to_->clear();
  from_->setEnabled(false);
  to_->setEnabled(false);
  count_->clear();
  readRecord_->clear();
  readStamp_->clear();
  readValue_->clear();
  swatch_->setBackgroundColour(toQColor(model_.penColor()));
  drawIcon_->setEnabled(model_.drawEnabled());
  {
    const QSignalBlocker blocker(slider_);
    slider_->setRange(0, 0);
    slider_->setValue(0);
  }
  plot_->setMarker(std::nullopt);
  plot_->takeSnapshot(model_.curves());
  stability_->clear();
}

void CChartRecordDlg::takeEntries() {
  model_.setFromText(from_->text().toStdString());
  model_.setToText(to_->text().toStdString());
}

void CChartRecordDlg::draw() {
  takeEntries();
  bool drawn = false;
  {
    WaitCursor wait;
    drawn = model_.draw();
  }
  if (!drawn) return;
  plot_->setMarker(std::nullopt);
  plot_->takeSnapshot(model_.curves());
  {
    const QSignalBlocker blocker(slider_);
    slider_->setRange(0, static_cast<int>(std::min<std::int64_t>(model_.sliderMaximum(), INT_MAX)));
  }
  readOut();
  if (std::optional<records::ChartRecordModel::Selection> selection = model_.drawnSelection())
    stability_->analyse(selection->file, selection->first, selection->count);
}

void CChartRecordDlg::readOut() {
  takeEntries();
  model_.setDrawAll(all_->isChecked());
  std::optional<records::ChartReadOut> out = model_.readOut(slider_->value());
  if (!out) return;
  readRecord_->setText(QString::fromStdString(out->recordNumber));
  readStamp_->setText(QString::fromStdString(out->stamp));
  readValue_->setText(QString::fromStdString(out->value));
  plot_->setMarker(out->marker);
}

int CChartRecordDlg::exec() {
  opening();
  return QDialog::exec();
}

void CChartRecordDlg::open() {
  opening();
  QDialog::open();
}

void CChartRecordDlg::mousePressEvent(QMouseEvent* event) {
  drag_.press(this, event);
  QDialog::mousePressEvent(event);
}

void CChartRecordDlg::mouseMoveEvent(QMouseEvent* event) {
  drag_.move(this, event);
  QDialog::mouseMoveEvent(event);
}

void CChartRecordDlg::mouseReleaseEvent(QMouseEvent* event) {
  drag_.release();
  QDialog::mouseReleaseEvent(event);
}

}  // namespace records_dialogs
