#pragma once
// The Chart Record dialog: the readings of one used slot as a line chart on a 584 x 337 plot,
// all of them or a range, in a chosen colour, with a slider that reads out the reading under it
// and marks it on the curve. It renders a ChartRecordModel.
//
// The main window creates it once and shows it for the menu command:
//   records_dialogs::CChartRecordDlg chartRecord(prompter, records::currentDirectoryRule(), this);
//   chartRecord.exec();

#include <QDialog>
#include <QImage>
#include <QWidget>
#include <optional>

#include "common/prompter.h"
#include "records/chart_record.h"
#include "records/dialogs/dialog_support.h"
#include "records/dialogs/stability_view.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace controls {
class ColourStatic;
class PictureButtonStatic;
}  // namespace controls

namespace records_dialogs {

// The plot: a black field with a dark cyan grid of 10 x 10, the snapshot of the curves drawn
// since the last Clear over it, and the read-out marker on top.
class PlotArea : public QWidget {
  Q_OBJECT

 public:
  explicit PlotArea(records::PlotSize size, QWidget* parent = nullptr);
  // The background alone.
  QImage background() const;
  // Takes a new snapshot: the background with these curves.
  void takeSnapshot(const std::vector<records::PlottedCurve>& curves);
  void setMarker(std::optional<records::PixelRect> marker);
  const QImage& snapshot() const { return snapshot_; }
  // What the plot shows now (snapshot and marker).
  QImage picture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintOn(QPainter& painter) const;

  records::PlotSize size_;
  QImage snapshot_;
  std::optional<records::PixelRect> marker_;
};

class CChartRecordDlg : public QDialog {
  Q_OBJECT

 public:
  // `choosers` may be null (the Qt colour chooser); when given it must outlive the dialog.
  explicit CChartRecordDlg(common::Prompter& prompter,
                           records::FolderSource folder = records::currentDirectoryRule(),
                           QWidget* parent = nullptr, Choosers* choosers = nullptr);

  // Every showing runs the opening sequence first.
  int exec() override;
  void open() override;

  const records::ChartRecordModel& model() const { return model_; }
  const PlotArea& plot() const { return *plot_; }
  // The stability analysis of the drawn readings, beside the chart.
  StabilityView& stability() { return *stability_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void opening();
  void takeEntries();
  void draw();
  void readOut();

  records::ChartRecordModel model_;
  QtChoosers qtChoosers_;
  Choosers& choosers_;
  SurfaceDrag drag_;

  QGroupBox* setting_ = nullptr;
  QComboBox* slots_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QLineEdit* count_ = nullptr;
  QLabel* colourLabel_ = nullptr;
  controls::ColourStatic* swatch_ = nullptr;
  QRadioButton* all_ = nullptr;
  QRadioButton* range_ = nullptr;
  QLineEdit* from_ = nullptr;
  QLabel* toLabel_ = nullptr;
  QLineEdit* to_ = nullptr;
  QLabel* unitLabel_ = nullptr;
  controls::PictureButtonStatic* colourIcon_ = nullptr;
  controls::PictureButtonStatic* drawIcon_ = nullptr;
  controls::PictureButtonStatic* clearIcon_ = nullptr;
  controls::PictureButtonStatic* exitIcon_ = nullptr;
  PlotArea* plot_ = nullptr;
  QSlider* slider_ = nullptr;
  QLabel* readRecord_ = nullptr;
  QLabel* readStamp_ = nullptr;
  QLabel* readValue_ = nullptr;
  StabilityView* stability_ = nullptr;
};

}  // namespace records_dialogs
