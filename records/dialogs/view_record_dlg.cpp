/*
 * Lists the record slots, shows the chosen slot's readings in a paged table with four statistics,
 * and lets the user filter by HI/LO limits, export a slot to CSV and delete it. All slot state
 * lives in `model_`; each widget handler calls one model method and then copies the model's state
 * back into the widgets through `showList` or `showSlot`. `RecordGridModel` is a read-only
 * three-column Qt model holding its own copy of the rows. `opening` must run before the dialog is
 * shown, so `exec` and `open` both call it first. Each control gets an object name "c" plus a
 * number, which is how callers find it.
 */
#include "records/dialogs/view_record_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>

#include "controls/picture_button_static.h"

namespace records_dialogs {

// Resets the whole view rather than signalling row changes; `rows_` is a copy, so the grid keeps
// what it shows even when the model's rows change until the next call.
void RecordGridModel::setRows(const std::vector<records::GridRow>& rows) {
  beginResetModel();
  rows_ = rows;
  endResetModel();
}

// A flat table: only the invisible root has children, so any valid parent has none.
int RecordGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

// Returns nothing for rows past the end; only display text and left alignment are served. Column 0
// is the number, column 1 the reading, and any other column the time.
QVariant RecordGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  const records::GridRow& row = rows_[static_cast<std::size_t>(index.row())];
  const std::string& text = index.column() == 0   ? row.number
                            : index.column() == 1 ? row.reading
                                                  : row.time;
  return QString::fromStdString(text);
}

// Only horizontal display headers are titled; section 0, the number column, gets an empty title.
QVariant RecordGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  switch (section) {
    case 1:
      return QStringLiteral("Reading");
    case 2:
      return QStringLiteral("Time");
    default:
      return QString();
  }
}

// Only exactly 120 dpi on both axes gives Large; 144 dpi, or 120 on one axis only, falls back to
// Normal.
CViewRecordDlg::Layout CViewRecordDlg::layoutForResolution(int dpiX, int dpiY) {
  return dpiX == 120 && dpiY == 120 ? Layout::Large : Layout::Normal;
}

// `choosers_` refers to the caller's choosers when given, otherwise to the dialog's own
// `qtChoosers_`, so a caller can replace the file and colour dialogs.
CViewRecordDlg::CViewRecordDlg(common::Prompter& prompter, records::FolderSource folder,
                               QWidget* parent, Choosers* choosers)
    : QDialog(parent),
      model_(std::move(folder), prompter, languageLookup()),
      choosers_(choosers ? *choosers : qtChoosers_),
      grid_(this) {
  setObjectName(QStringLiteral("c104"));
  model_.setProgress(summaryProgress(this));
  // Names a control "c" plus its number, e.g. 1128 gives "c1128"; callers look controls up by
  // these names.
  auto named = [this](QWidget* w, int id) {
    w->setObjectName(QStringLiteral("c%1").arg(id));
    return w;
  };

  listLabel_ = new QLabel(this);
  named(listLabel_, 1127);
  list_ = new QListWidget(this);
  named(list_, 1128);
  // One slot at a time; the selection handler reads only the first selected item.
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  listLabel_->setBuddy(list_);

  contents_ = new QGroupBox(this);
  named(contents_, 1146);
  table_ = new QTableView(contents_);
  named(table_, 1132);
  table_->setModel(&grid_);
  table_->verticalHeader()->hide();
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setAccessibleName(QStringLiteral("Readings"));
  table_->setAccessibleDescription(QStringLiteral("Number, reading and time of each reading"));
  auto* statsGrid = new QGridLayout;
  // Each label takes the listed number and its value box the next one, e.g. 1133 and 1134 for the
  // count. Row i/2 and column (i%2)*2 put them two per row: i = 3 lands on row 1, columns 2 and 3.
  const int labelIds[4] = {1133, 1135, 1137, 1139};
  const char* descriptions[4] = {"Number of readings in the database", "Largest reading",
                                 "Smallest reading", "Average of the readings"};
  for (int i = 0; i < 4; ++i) {
    statLabels_[i] = new QLabel(contents_);
    named(statLabels_[i], labelIds[i]);
    statValues_[i] = new QLineEdit(contents_);
    named(statValues_[i], labelIds[i] + 1);
    statValues_[i]->setReadOnly(true);
    statValues_[i]->setAccessibleDescription(QString::fromLatin1(descriptions[i]));
    statLabels_[i]->setBuddy(statValues_[i]);
    statsGrid->addWidget(statLabels_[i], i / 2, (i % 2) * 2);
    statsGrid->addWidget(statValues_[i], i / 2, (i % 2) * 2 + 1);
  }
  auto* contentsLayout = new QVBoxLayout(contents_);
  contentsLayout->addWidget(table_, 1);
  contentsLayout->addLayout(statsGrid);

  filter_ = new QGroupBox(this);
  named(filter_, 1144);
  highLabel_ = new QLabel(filter_);
  named(highLabel_, 1141);
  high_ = new QLineEdit(filter_);
  named(high_, 1116);
  high_->setAccessibleDescription(QStringLiteral("Highest reading to find"));
  highLabel_->setBuddy(high_);
  lowLabel_ = new QLabel(filter_);
  named(lowLabel_, 1142);
  low_ = new QLineEdit(filter_);
  named(low_, 1117);
  low_->setAccessibleDescription(QStringLiteral("Lowest reading to find"));
  lowLabel_->setBuddy(low_);
  search_ = new QPushButton(filter_);
  named(search_, 1143);
  // In a `QDialog` a button with auto-default set is clicked by Return; turning it off stops
  // Return from starting a search.
  search_->setAutoDefault(false);
  auto* filterLayout = new QGridLayout(filter_);
  filterLayout->addWidget(highLabel_, 0, 0);
  filterLayout->addWidget(high_, 0, 1);
  filterLayout->addWidget(lowLabel_, 1, 0);
  filterLayout->addWidget(low_, 1, 1);
  filterLayout->addWidget(search_, 2, 1, Qt::AlignRight);

  rangeLabel_ = new QLabel(this);
  named(rangeLabel_, 1145);
  ranges_ = new QComboBox(this);
  named(ranges_, 1125);
  ranges_->setAccessibleDescription(QStringLiteral("The page of 10,000 readings shown"));
  rangeLabel_->setBuddy(ranges_);

  refreshIcon_ = iconButton(this, 1327, Picture::Refresh, "Refresh Database list ...");
  deleteIcon_ = iconButton(this, 1328, Picture::Delete, "Delete Database ...");
  csvIcon_ = iconButton(this, 1329, Picture::Csv, "Output record to CSV format ...");
  exitIcon_ = exitButton(this, 1330);

  // A slot is chosen by selecting its entry. The current row alone is no choice: the list makes
  // its first entry current, unselected, when it takes the focus as the dialog opens.
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    const int row = list_->row(selected.front());
    // Reselecting the row already loaded would only reload the same slot, so it is skipped.
    if (row == model_.selectedIndex()) return;
    WaitCursor wait;
    model_.selectEntry(row);
    showSlot();
  });
  // `activated` fires only on a user's choice, so the `setCurrentIndex` inside `showSlot` does not
  // loop back here.
  connect(ranges_, &QComboBox::activated, this, [this](int index) {
    WaitCursor wait;
    model_.chooseRange(index);
    showSlot();
  });
  // The inner block ends the wait cursor before the grid is refilled. Only the grid changes;
  // statistics and pages stay as they were.
  connect(search_, &QAbstractButton::clicked, this, [this] {
    {
      WaitCursor wait;
      model_.search(high_->text().toStdString(), low_->text().toStdString());
    }
    grid_.setRows(model_.rows());
  });
  connect(refreshIcon_, &QAbstractButton::clicked, this, [this] {
    model_.refresh();
    showList();
  });
  // `showList` rebuilds the list and buttons but not the grid, so after a delete the table keeps
  // the rows it showed.
  connect(deleteIcon_, &QAbstractButton::clicked, this, [this] {
    model_.deleteSelected();
    showList();
  });
  connect(csvIcon_, &QAbstractButton::clicked, this, &CViewRecordDlg::exportCsv);
  connect(exitIcon_, &QAbstractButton::clicked, this, &QDialog::reject);

  auto* left = new QVBoxLayout;
  left->addWidget(listLabel_);
  left->addWidget(list_, 1);
  left->addWidget(filter_);
  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(rangeLabel_);
  rangeRow->addWidget(ranges_, 1);
  left->addLayout(rangeRow);
  auto* icons = new QHBoxLayout;
  // The casts give the braced list one element type so it can be iterated.
  for (QWidget* w : {static_cast<QWidget*>(refreshIcon_), static_cast<QWidget*>(deleteIcon_),
                     static_cast<QWidget*>(csvIcon_)}) {
    icons->addWidget(w);
  }
  icons->addStretch();
  icons->addWidget(exitIcon_);
  left->addLayout(icons);
  auto* columns = new QHBoxLayout(this);
  columns->addLayout(left, 0);
  columns->addWidget(contents_, 1);

  // With no screen the Normal layout is used.
  QScreen* screen = this->screen();
  applyLayout(screen ? layoutForResolution(qRound(screen->logicalDotsPerInchX()),
                                           qRound(screen->logicalDotsPerInchY()))
                     : Layout::Normal);
}

// Column widths come from twips: at Normal, 3050 × 96 / 1440 = 203.3, which rounds to 203; at
// Large, 2900 × 120 / 1440 = 241.7, which rounds to 242. The last column's stretching is switched
// off so these widths hold, and the dialog is fixed in size.
void CViewRecordDlg::applyLayout(Layout layout) {
  layout_ = layout;
  const bool large = layout == Layout::Large;
  // Column widths given in twips, at the resolution of the layout.
  const double pixelsPerTwip = (large ? 120.0 : 96.0) / 1440.0;
  const int twips[2][3] = {{1000, 3050, 1600}, {800, 2900, 1500}};
  QFont gridFont(QStringLiteral("Arial"));
  gridFont.setStyleHint(QFont::SansSerif);
  gridFont.setPixelSize(large ? 10 : 12);
  table_->setFont(gridFont);
  table_->horizontalHeader()->setStretchLastSection(false);
  for (int c = 0; c < 3; ++c) {
    table_->setColumnWidth(c, qRound(twips[large ? 1 : 0][c] * pixelsPerTwip));
  }
  table_->verticalHeader()->setDefaultSectionSize(large ? 18 : 20);
  list_->setFixedWidth(large ? 360 : 300);
  setFixedSize(large ? QSize(880, 560) : QSize(760, 470));
}

// Every opening reloads the captions from the language table, with the English text as the
// fallback, and copies them into the accessible names. It then empties HI and LO and reopens the
// model. The list is filled before the slot details so that the selection the details depend on is
// already set.
void CViewRecordDlg::opening() {
  setWindowTitle(languageText(711, "View Record"));
  listLabel_->setText(languageText(712, "Database List"));
  list_->setAccessibleName(accessibleCaption(listLabel_->text()));
  contents_->setTitle(languageText(716, "Record Contents"));
  const std::pair<int, const char*> stats[4] = {
      {717, "Record count :"}, {718, "MAX :"}, {719, "MIN :"}, {720, "AVG :"}};
  for (int i = 0; i < 4; ++i) {
    statLabels_[i]->setText(languageText(stats[i].first, stats[i].second));
    statValues_[i]->setAccessibleName(accessibleCaption(statLabels_[i]->text()));
  }
  filter_->setTitle(languageText(721, "Data Filter"));
  highLabel_->setText(languageText(722, "HI Limiter"));
  high_->setAccessibleName(accessibleCaption(highLabel_->text()));
  lowLabel_->setText(languageText(723, "LO Limiter"));
  low_->setAccessibleName(accessibleCaption(lowLabel_->text()));
  search_->setText(languageText(725, "Search"));
  rangeLabel_->setText(languageText(724, "Range browsing"));
  ranges_->setAccessibleName(accessibleCaption(rangeLabel_->text()));
  high_->clear();
  low_->clear();
  model_.open();
  showList();
  showSlot();
}

// The blocker keeps clearing and refilling the list from firing `itemSelectionChanged`, which
// would otherwise load a slot. `setCurrentRow` with -1 leaves no row current.
void CViewRecordDlg::showList() {
  const QSignalBlocker blocker(list_);
  list_->clear();
  for (const records::SlotEntry& entry : model_.entries()) {
    list_->addItem(QString::fromStdString(entry.text));
  }
  list_->setCurrentRow(model_.selectedIndex());
  const bool enabled = model_.slotActionsEnabled();
  deleteIcon_->setEnabled(enabled);
  csvIcon_->setEnabled(enabled);
  search_->setEnabled(enabled);
  ranges_->setEnabled(enabled);
  // HI and LO stay usable once a slot was chosen; only a new opening disables them again.
  if (enabled) {
    high_->setEnabled(true);
    low_->setEnabled(true);
  }
}

// The range box is refilled programmatically, which raises no `activated`, so no page is reloaded.
// Here HI and LO follow the model both ways, unlike in `showList`.
void CViewRecordDlg::showSlot() {
  const records::StatisticTexts& s = model_.statistics();
  const std::string* values[4] = {&s.count, &s.maximum, &s.minimum, &s.average};
  for (int i = 0; i < 4; ++i) {
    statValues_[i]->setText(QString::fromStdString(*values[i]));
    statValues_[i]->setCursorPosition(0);  // show a long value from its leading digits
  }
  ranges_->clear();
  for (const std::string& range : model_.ranges()) ranges_->addItem(QString::fromStdString(range));
  ranges_->setCurrentIndex(model_.selectedRange());
  grid_.setRows(model_.rows());
  const bool enabled = model_.slotActionsEnabled();
  high_->setEnabled(enabled);
  low_->setEnabled(enabled);
  deleteIcon_->setEnabled(enabled);
  csvIcon_->setEnabled(enabled);
  search_->setEnabled(enabled);
  ranges_->setEnabled(enabled);
}

// An empty optional means the user cancelled, and nothing is written.
void CViewRecordDlg::exportCsv() {
  std::optional<std::filesystem::path> chosen = choosers_.chooseCsvFile(this);
  if (!chosen) return;
  model_.exportCsv(*chosen);  // ".csv" is added only when the name lacks it
}

// Both ways of showing the dialog run `opening` first, so each showing starts from fresh model
// state.
int CViewRecordDlg::exec() {
  opening();
  return QDialog::exec();
}

void CViewRecordDlg::open() {
  opening();
  QDialog::open();
}

// `drag_` lets the dialog be moved by dragging its body; the base handler still runs afterwards.
void CViewRecordDlg::mousePressEvent(QMouseEvent* event) {
  drag_.press(this, event);
  QDialog::mousePressEvent(event);
}

void CViewRecordDlg::mouseMoveEvent(QMouseEvent* event) {
  drag_.move(this, event);
  QDialog::mouseMoveEvent(event);
}

void CViewRecordDlg::mouseReleaseEvent(QMouseEvent* event) {
  drag_.release();
  QDialog::mouseReleaseEvent(event);
}

}  // namespace records_dialogs
