#pragma once
// The stability view beside the Chart Record dialog's readings chart: sigma(tau) of the drawn
// readings on log-log axes with error bars, the kind chosen from a list, the cursor's tau and
// sigma read out, export as PNG and CSV. The readings are read and analysed on a worker thread
// with a progress bar; a new request or closing the view cancels a running one.

#include <QImage>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "records/stability_slot.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace records_dialogs {

// The log-log plot: decades, the points joined, error bars from low to high.
class StabilityPlot : public QWidget {
  Q_OBJECT

 public:
  explicit StabilityPlot(QWidget* parent = nullptr);
  void setPoints(std::vector<records::stability::Point> points, records::stability::Kind kind);
  const std::vector<records::stability::Point>& points() const { return points_; }
  // Where a (tau, sigma) pair is drawn, and the pair under a widget position; nullopt without
  // points.
  std::optional<QPointF> position(double tau, double sigma) const;
  std::optional<std::pair<double, double>> valueAt(QPointF position) const;
  QImage picture() const;

 signals:
  // The cursor over the plot: its tau and sigma and the nearest point's index (-1: left).
  void cursorMoved(double tau, double sigma, int nearest);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRectF frame() const;
  void paintOn(QPainter& painter) const;

  std::vector<records::stability::Point> points_;
  records::stability::Kind kind_ = records::stability::Kind::Oadev;
  // Axis ranges as powers of ten.
  int tauLow_ = 0, tauHigh_ = 1, sigmaLow_ = 0, sigmaHigh_ = 1;
  int nearest_ = -1;
};

class StabilityView : public QWidget {
  Q_OBJECT

 public:
  explicit StabilityView(QWidget* parent = nullptr);
  ~StabilityView() override;

  // Reads and analyses these readings of a record file; cancels a running analysis.
  void analyse(const std::filesystem::path& file, std::int64_t first, std::int64_t count);
  // Forgets the readings and the result.
  void clear();

  // The Save As dialogs of the export buttons (tests answer them): title, filter; the path, or
  // nullopt when cancelled.
  using FileChooser = std::function<std::optional<std::filesystem::path>(
      QWidget* parent, const QString& title, const QString& filter)>;
  void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

  bool exportPng(const std::filesystem::path& file) const;
  bool exportCsv(const std::filesystem::path& file) const;

  bool busy() const { return worker_.joinable() && !job_->done.load(); }
  records::stability::Kind kind() const;
  const std::vector<records::stability::Point>& points() const { return plot_->points(); }
  const StabilityPlot& plot() const { return *plot_; }
  // The thread that read and analysed the readings last (tests: not the window's).
  std::thread::id workerThread() const { return workerThread_; }

 signals:
  // An analysis ended (with a result or an error).
  void finished();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  struct Job {
    std::atomic<bool> cancel{false};
    std::atomic<bool> done{false};
  };
  void start(bool reload);
  void stopWorker();
  void finish(unsigned generation, records::Status status,
              std::shared_ptr<records::stability::Loaded> loaded,
              std::vector<records::stability::Point> points);
  void showSummary();
  void exportAs(bool png);

  QComboBox* kinds_ = nullptr;
  QLineEdit* tau0_ = nullptr;
  StabilityPlot* plot_ = nullptr;
  QLabel* cursor_ = nullptr;
  QLabel* summary_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* png_ = nullptr;
  QPushButton* csv_ = nullptr;
  FileChooser chooseFile_;

  std::optional<records::stability::Request> request_;
  std::filesystem::path file_;
  std::shared_ptr<const records::stability::Loaded> loaded_;  // the readings, once read
  std::thread worker_;
  std::shared_ptr<Job> job_ = std::make_shared<Job>();
  unsigned generation_ = 0;
  std::thread::id workerThread_;
};

}  // namespace records_dialogs
