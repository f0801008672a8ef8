#pragma once
// The View Record dialog: the used slots, a slot's statistics, its readings a page of 10,000 at a
// time in a grid, the search between two limits, delete and the CSV export. It renders a
// ViewRecordModel.
//
// The main window creates it once and shows it for the menu command:
//   records_dialogs::CViewRecordDlg viewRecord(prompter, records::currentDirectoryRule(), this);
//   viewRecord.exec();

#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "common/prompter.h"
#include "records/dialogs/dialog_support.h"
#include "records/view_record.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;

namespace controls {
class PictureButtonStatic;
}

namespace records_dialogs {

// The grid's rows: one page (at most 10,000 readings, or the search matches) with the header
// "", "Reading", "Time".
class RecordGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  using QAbstractTableModel::QAbstractTableModel;
  void setRows(const std::vector<records::GridRow>& rows);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<records::GridRow> rows_;
};

class CViewRecordDlg : public QDialog {
  Q_OBJECT

 public:
  enum class Layout { Normal, Large };
  // The large layout is for displays of 120 logical dots per inch in both directions.
  static Layout layoutForResolution(int dpiX, int dpiY);

  // `choosers` may be null (the Qt Save As dialog); when given it must outlive the dialog.
  explicit CViewRecordDlg(common::Prompter& prompter,
                          records::FolderSource folder = records::currentDirectoryRule(),
                          QWidget* parent = nullptr, Choosers* choosers = nullptr);

  // Every showing runs the opening sequence first.
  int exec() override;
  void open() override;

  void applyLayout(Layout layout);
  Layout layout() const { return layout_; }
  const records::ViewRecordModel& model() const { return model_; }
  const RecordGridModel& grid() const { return grid_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void opening();
  void showList();
  void showSlot();
  void exportCsv();

  records::ViewRecordModel model_;
  QtChoosers qtChoosers_;
  Choosers& choosers_;
  RecordGridModel grid_;
  Layout layout_ = Layout::Normal;
  SurfaceDrag drag_;

  QLabel* listLabel_ = nullptr;
  QListWidget* list_ = nullptr;
  QGroupBox* contents_ = nullptr;
  QTableView* table_ = nullptr;
  QLabel* statLabels_[4] = {};  // count, largest, smallest, average
  QLineEdit* statValues_[4] = {};
  QGroupBox* filter_ = nullptr;
  QLabel* highLabel_ = nullptr;
  QLineEdit* high_ = nullptr;
  QLabel* lowLabel_ = nullptr;
  QLineEdit* low_ = nullptr;
  QPushButton* search_ = nullptr;
  QLabel* rangeLabel_ = nullptr;
  QComboBox* ranges_ = nullptr;
  controls::PictureButtonStatic* refreshIcon_ = nullptr;
  controls::PictureButtonStatic* deleteIcon_ = nullptr;
  controls::PictureButtonStatic* csvIcon_ = nullptr;
  controls::PictureButtonStatic* exitIcon_ = nullptr;
};

}  // namespace records_dialogs
