#include "records/dialogs/setting_mode_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/colour_static.h"
#include "controls/frame_group_box.h"
#include "controls/picture_button_static.h"

namespace records_dialogs {

CSettingModeDlg::CSettingModeDlg(records::RecordSettings& settings, common::Prompter& prompter,
                                 records::FolderSource folder, QWidget* parent, Choosers* choosers)
    : QDialog(parent),
      model_(settings, std::move(folder), prompter, languageLookup()),
      choosers_(choosers ? *choosers : qtChoosers_) {
  setObjectName(QStringLiteral("c103"));

  auto* frame = new controls::FrameGroupBox(this);
  frame->setObjectName(QStringLiteral("c1344"));
  frame->setTitle(QString::fromLatin1(records::SettingModeModel::kFrameCaption));
  auto* help = new QLabel(QString::fromLatin1(records::SettingModeModel::kHelpText), frame);
  help->setObjectName(QStringLiteral("c1345"));
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(10, 18, 10, 8);
  frameLayout->addWidget(help);

  auto* colourLabel = new QLabel(this);
  colourLabel->setObjectName(QStringLiteral("c1122"));
  swatch_ = new controls::ColourStatic(this);
  swatch_->setObjectName(QStringLiteral("c1126"));
  swatch_->setFixedSize(60, 24);
  swatch_->setFrameShape(QFrame::Box);
  swatch_->setAccessibleDescription(QStringLiteral("The pen colour of the trend graph"));
  colourIcon_ = iconButton(this, 1317, Picture::Colour, "Change Color ...");
  connect(colourIcon_, &QAbstractButton::clicked, this, [this] {
    if (auto colour = choosers_.chooseColour(this)) {
      model_.setDrawColor(*colour);
      showModel();
    }
  });

  save_ = new QCheckBox(this);
  save_->setObjectName(QStringLiteral("c1124"));
  connect(save_, &QAbstractButton::clicked, this, [this](bool checked) {
    model_.setSaveChecked(checked);
    showModel();
  });

  slots_ = new QComboBox(this);
  slots_->setObjectName(QStringLiteral("c1125"));
  slots_->setEditable(true);
  slots_->setInsertPolicy(QComboBox::NoInsert);
  slots_->setMinimumWidth(270);
  slots_->setAccessibleName(QStringLiteral("Database"));
  slots_->setAccessibleDescription(QStringLiteral("The database the readings are saved into"));
  connect(slots_, &QComboBox::activated, this, [this](int index) {
    model_.chooseEntry(index);
    showModel();
  });
  connect(slots_->lineEdit(), &QLineEdit::textEdited, this,
          [this](const QString& text) { model_.typeText(text.toStdString()); });

  exitIcon_ = exitButton(this, 1319);
  connect(exitIcon_, &QAbstractButton::clicked, this, &CSettingModeDlg::confirm);

  // Present in the layout but never shown: the icons replace them.
  auto* colourButton = new QPushButton(languageText(702, "Change Color"), this);
  colourButton->setObjectName(QStringLiteral("c702"));
  colourButton->hide();
  auto* okButton = new QPushButton(languageText(3, "OK"), this);
  okButton->setObjectName(QStringLiteral("c1"));
  okButton->hide();

  auto* grid = new QGridLayout;
  grid->addWidget(colourLabel, 0, 0);
  auto* colourRow = new QHBoxLayout;
  colourRow->addWidget(swatch_);
  colourRow->addWidget(colourIcon_);
  colourRow->addStretch();
  grid->addLayout(colourRow, 0, 1);
  grid->addWidget(save_, 1, 0);
  grid->addWidget(slots_, 1, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(exitIcon_);
  auto* column = new QVBoxLayout(this);
  column->addWidget(frame);
  column->addLayout(grid);
  column->addLayout(bottom);
}

void CSettingModeDlg::opening() {
  closed_ = false;
  model_.open();
  setWindowTitle(languageText(652, "Setting Mode"));
  auto* colourLabel = findChild<QLabel*>(QStringLiteral("c1122"));
  colourLabel->setText(languageText(701, "Draw Color"));
  swatch_->setAccessibleName(accessibleCaption(colourLabel->text()));
  save_->setText(languageText(703, "Save"));
  slots_->clear();
  for (const std::string& entry : model_.entries()) slots_->addItem(QString::fromStdString(entry));
  showModel();
}

void CSettingModeDlg::showModel() {
  swatch_->setBackgroundColour(toQColor(model_.drawColor()));
  save_->setChecked(model_.saveChecked());
  save_->setEnabled(model_.saveControlEnabled());
  slots_->setEnabled(model_.listEnabled());
  if (model_.selectedIndex() >= 0) {
    slots_->setCurrentIndex(model_.selectedIndex());
  } else {
    slots_->setCurrentIndex(-1);
    slots_->setEditText(QString::fromStdString(model_.editText()));
  }
}

int CSettingModeDlg::exec() {
  opening();
  return QDialog::exec();
}

void CSettingModeDlg::open() {
  opening();
  QDialog::open();
}

void CSettingModeDlg::confirm() {
  if (model_.confirm()) accept();
}

void CSettingModeDlg::done(int result) {
  if (!closed_) {
    closed_ = true;
    model_.close();
  }
  QDialog::done(result);
}

void CSettingModeDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    confirm();  // Enter confirms like OK
    return;
  }
  QDialog::keyPressEvent(event);
}

void CSettingModeDlg::mousePressEvent(QMouseEvent* event) {
  drag_.press(this, event);
  QDialog::mousePressEvent(event);
}

void CSettingModeDlg::mouseMoveEvent(QMouseEvent* event) {
  drag_.move(this, event);
  QDialog::mouseMoveEvent(event);
}

void CSettingModeDlg::mouseReleaseEvent(QMouseEvent* event) {
  drag_.release();
  QDialog::mouseReleaseEvent(event);
}

}  // namespace records_dialogs
