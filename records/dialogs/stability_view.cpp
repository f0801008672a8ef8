#include "records/dialogs/stability_view.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <fstream>

namespace records_dialogs {

namespace stab = records::stability;

namespace {

constexpr int kPlotWidth = 360;   // the dialog stays within a 1024-pixel screen
constexpr int kPlotHeight = 337;  // the readings chart's height
// Reading the rows and computing the taus share the progress bar like this.
constexpr double kReadingShare = 0.8;
constexpr int kProgressSteps = 1000;

QString number(double v) {
  return QString::number(v, 'g', 4);
}

QString decade(int power) {
  return power == 0 ? QStringLiteral("1") : QStringLiteral("1e%1").arg(power);
}

}  // namespace

// --- The plot ----------------------------------------------------------------------------------

StabilityPlot::StabilityPlot(QWidget* parent) : QWidget(parent) {
  setFixedSize(kPlotWidth, kPlotHeight);
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Stability plot"));
  setAccessibleDescription(QStringLiteral("Deviation against averaging time, log-log"));
}

void StabilityPlot::setPoints(std::vector<stab::Point> points, stab::Kind kind) {
  points_.clear();
  // Only positive values have a place on logarithmic axes.
  for (const stab::Point& p : points)
    if (p.tau > 0 && p.deviation > 0) points_.push_back(p);
  kind_ = kind;
  nearest_ = -1;
  if (!points_.empty()) {
    double tMin = points_.front().tau, tMax = tMin, sMin = points_.front().deviation, sMax = sMin;
    for (const stab::Point& p : points_) {
      tMin = std::min(tMin, p.tau);
      tMax = std::max(tMax, p.tau);
      sMin = std::min(sMin, p.low > 0 ? p.low : p.deviation);
      sMax = std::max(sMax, std::isfinite(p.high) ? p.high : p.deviation);
    }
    tauLow_ = static_cast<int>(std::floor(std::log10(tMin)));
    tauHigh_ = std::max(tauLow_ + 1, static_cast<int>(std::ceil(std::log10(tMax))));
    sigmaLow_ = static_cast<int>(std::floor(std::log10(sMin)));
    sigmaHigh_ = std::max(sigmaLow_ + 1, static_cast<int>(std::ceil(std::log10(sMax))));
  }
  update();
}

QRectF StabilityPlot::frame() const {
  return QRectF(62, 12, width() - 62 - 14, height() - 12 - 42);
}

std::optional<QPointF> StabilityPlot::position(double tau, double sigma) const {
  if (points_.empty() || tau <= 0 || sigma <= 0) return std::nullopt;
  const QRectF f = frame();
  const double x = (std::log10(tau) - tauLow_) / (tauHigh_ - tauLow_);
  const double y = (std::log10(sigma) - sigmaLow_) / (sigmaHigh_ - sigmaLow_);
  return QPointF(f.left() + x * f.width(), f.bottom() - y * f.height());
}

std::optional<std::pair<double, double>> StabilityPlot::valueAt(QPointF position) const {
  if (points_.empty()) return std::nullopt;
  const QRectF f = frame();
  const double x = (position.x() - f.left()) / f.width();
  const double y = (f.bottom() - position.y()) / f.height();
  return std::make_pair(std::pow(10.0, tauLow_ + x * (tauHigh_ - tauLow_)),
                        std::pow(10.0, sigmaLow_ + y * (sigmaHigh_ - sigmaLow_)));
}

void StabilityPlot::paintOn(QPainter& p) const {
  p.fillRect(rect(), Qt::black);
  const QRectF f = frame();
  p.setRenderHint(QPainter::Antialiasing, false);
  const QColor grid(0, 128, 128), minor(0, 60, 60), text(200, 200, 200);
  QFont small = font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.85));
  p.setFont(small);
  auto xAt = [&](double power) {
    return f.left() + (power - tauLow_) / (tauHigh_ - tauLow_) * f.width();
  };
  auto yAt = [&](double power) {
    return f.bottom() - (power - sigmaLow_) / (sigmaHigh_ - sigmaLow_) * f.height();
  };
  // Decades, with the 2 to 9 lines between them when there is room; only the frame while there
  // is nothing to show.
  if (points_.empty()) {
    p.setPen(grid);
    p.drawRect(f);
  }
  const bool tauMinor = (tauHigh_ - tauLow_) <= 8, sigmaMinor = (sigmaHigh_ - sigmaLow_) <= 6;
  for (int d = tauLow_; !points_.empty() && d <= tauHigh_; ++d) {
    if (tauMinor && d < tauHigh_) {
      p.setPen(minor);
      for (int k = 2; k <= 9; ++k) {
        const double x = xAt(d + std::log10(k));
        p.drawLine(QPointF(x, f.top()), QPointF(x, f.bottom()));
      }
    }
    p.setPen(grid);
    p.drawLine(QPointF(xAt(d), f.top()), QPointF(xAt(d), f.bottom()));
    p.setPen(text);
    p.drawText(QRectF(xAt(d) - 30, f.bottom() + 2, 60, 14), Qt::AlignHCenter | Qt::AlignTop,
               decade(d));
  }
  for (int d = sigmaLow_; !points_.empty() && d <= sigmaHigh_; ++d) {
    if (sigmaMinor && d < sigmaHigh_) {
      p.setPen(minor);
      for (int k = 2; k <= 9; ++k) {
        const double y = yAt(d + std::log10(k));
        p.drawLine(QPointF(f.left(), y), QPointF(f.right(), y));
      }
    }
    p.setPen(grid);
    p.drawLine(QPointF(f.left(), yAt(d)), QPointF(f.right(), yAt(d)));
    p.setPen(text);
    p.drawText(QRectF(0, yAt(d) - 7, f.left() - 4, 14), Qt::AlignRight | Qt::AlignVCenter,
               decade(d));
  }
  p.setPen(text);
  p.drawText(QRectF(f.left(), f.bottom() + 18, f.width(), 16), Qt::AlignHCenter,
             QStringLiteral("tau / s"));
  if (points_.empty()) {
    p.drawText(f, Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("Draw Chart analyses the drawn readings here."));
  }
  p.save();
  p.translate(12, f.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-f.height() / 2, -8, f.height(), 16), Qt::AlignHCenter,
             QString::fromLatin1(stab::kindLabel(kind_)));
  p.restore();
  if (points_.empty()) return;

  p.setRenderHint(QPainter::Antialiasing, true);
  p.setClipRect(f.adjusted(-4, -4, 4, 4));
  // Error bars first, the curve and its points over them.
  p.setPen(QPen(QColor(255, 200, 0), 1));
  for (const stab::Point& pt : points_) {
    std::optional<QPointF> c = position(pt.tau, pt.deviation);
    std::optional<QPointF> lo = position(pt.tau, pt.low > 0 ? pt.low : pt.deviation);
    std::optional<QPointF> hi = position(pt.tau, std::isfinite(pt.high) ? pt.high : pt.deviation);
    if (!c || !lo || !hi) continue;
    p.drawLine(*lo, *hi);
    p.drawLine(QPointF(c->x() - 3, lo->y()), QPointF(c->x() + 3, lo->y()));
    p.drawLine(QPointF(c->x() - 3, hi->y()), QPointF(c->x() + 3, hi->y()));
  }
  QPainterPath curve;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const QPointF c = *position(points_[i].tau, points_[i].deviation);
    if (i == 0)
      curve.moveTo(c);
    else
      curve.lineTo(c);
  }
  p.setPen(QPen(QColor(0, 255, 255), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawPath(curve);
  p.setBrush(QColor(0, 255, 255));
  for (const stab::Point& pt : points_) p.drawEllipse(*position(pt.tau, pt.deviation), 2.5, 2.5);
  if (nearest_ >= 0 && nearest_ < static_cast<int>(points_.size())) {
    const stab::Point& pt = points_[static_cast<std::size_t>(nearest_)];
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(*position(pt.tau, pt.deviation), 5, 5);
  }
}

QImage StabilityPlot::picture() const {
  QImage image(size(), QImage::Format_RGB32);
  QPainter p(&image);
  paintOn(p);
  return image;
}

void StabilityPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintOn(p);
}

void StabilityPlot::mouseMoveEvent(QMouseEvent* event) {
  std::optional<std::pair<double, double>> value = valueAt(event->position());
  if (!value) return;
  int nearest = -1;
  double best = 0;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    const double dx =
        std::fabs(position(points_[i].tau, points_[i].deviation)->x() - event->position().x());
    if (nearest < 0 || dx < best) {
      nearest = static_cast<int>(i);
      best = dx;
    }
  }
  if (nearest != nearest_) {
    nearest_ = nearest;
    update();
  }
  emit cursorMoved(value->first, value->second, nearest);
}

void StabilityPlot::leaveEvent(QEvent*) {
  if (nearest_ >= 0) {
    nearest_ = -1;
    update();
  }
  emit cursorMoved(0, 0, -1);
}

// --- The view ----------------------------------------------------------------------------------

StabilityView::StabilityView(QWidget* parent) : QWidget(parent) {
  setAccessibleName(QStringLiteral("Stability"));
  auto* title = new QLabel(QStringLiteral("Stability:"), this);
  kinds_ = new QComboBox(this);
  kinds_->setObjectName(QStringLiteral("stabilityKind"));
  for (stab::Kind k :
       {stab::Kind::Adev, stab::Kind::Oadev, stab::Kind::Mdev, stab::Kind::Tdev, stab::Kind::Hdev})
    kinds_->addItem(QString::fromLatin1(stab::kindName(k)).toUpper(), static_cast<int>(k));
  kinds_->setCurrentIndex(1);  // overlapping ADEV
  kinds_->setAccessibleName(QStringLiteral("Stability kind"));
  title->setBuddy(kinds_);
  auto* tau0Label = new QLabel(QStringLiteral("tau0 (s):"), this);
  tau0_ = new QLineEdit(this);
  tau0_->setObjectName(QStringLiteral("stabilityTau0"));
  tau0_->setPlaceholderText(QStringLiteral("from the time stamps"));
  tau0_->setFixedWidth(130);
  tau0_->setAccessibleName(QStringLiteral("tau0"));
  tau0Label->setBuddy(tau0_);
  plot_ = new StabilityPlot(this);
  plot_->setObjectName(QStringLiteral("stabilityPlot"));
  cursor_ = new QLabel(this);
  cursor_->setObjectName(QStringLiteral("stabilityCursor"));
  cursor_->setFixedWidth(kPlotWidth);
  cursor_->setMinimumHeight(3 * cursor_->fontMetrics().lineSpacing());
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("stabilitySummary"));
  summary_->setWordWrap(true);
  summary_->setFixedWidth(kPlotWidth);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("stabilityProgress"));
  progress_->setRange(0, kProgressSteps);
  progress_->setVisible(false);
  progress_->setAccessibleName(QStringLiteral("Stability analysis progress"));
  png_ = new QPushButton(QStringLiteral("Export PNG..."), this);
  png_->setObjectName(QStringLiteral("stabilityPng"));
  csv_ = new QPushButton(QStringLiteral("Export CSV..."), this);
  csv_->setObjectName(QStringLiteral("stabilityCsv"));
  png_->setEnabled(false);
  csv_->setEnabled(false);

  auto* top = new QHBoxLayout;
  top->addWidget(title);
  top->addWidget(kinds_);
  top->addSpacing(12);
  top->addWidget(tau0Label);
  top->addWidget(tau0_);
  top->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(progress_, 1);
  bottom->addStretch();
  bottom->addWidget(png_);
  bottom->addWidget(csv_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(top);
  column->addWidget(plot_);
  column->addWidget(cursor_);
  column->addWidget(summary_);
  column->addStretch();
  column->addLayout(bottom);

  connect(kinds_, &QComboBox::currentIndexChanged, this, [this] {
    if (request_) {
      request_->kind = kind();
      start(loaded_ == nullptr);
    }
  });
  connect(tau0_, &QLineEdit::editingFinished, this, [this] {
    if (!request_) return;
    bool ok = false;
    const double value = tau0_->text().trimmed().toDouble(&ok);
    std::optional<double> tau0;
    if (ok && value > 0 && std::isfinite(value)) tau0 = value;
    if (tau0 == request_->tau0) return;
    request_->tau0 = tau0;
    start(true);
  });
  connect(plot_, &StabilityPlot::cursorMoved, this, [this](double tau, double sigma, int nearest) {
    if (nearest < 0) {
      cursor_->clear();
      return;
    }
    const stab::Point& p = plot_->points()[static_cast<std::size_t>(nearest)];
    const QString name = QString::fromLatin1(stab::kindName(kind())).toUpper();
    cursor_->setText(QStringLiteral("cursor: tau %1 s, %2 %3\nnearest: tau %4 s, %2 %5, n %6\n"
                                    "error bar: %7 to %8")
                         .arg(number(tau), name, number(sigma), number(p.tau), number(p.deviation))
                         .arg(p.terms)
                         .arg(number(p.low), number(p.high)));
  });
  connect(png_, &QPushButton::clicked, this, [this] { exportAs(true); });
  connect(csv_, &QPushButton::clicked, this, [this] { exportAs(false); });
}

StabilityView::~StabilityView() {
  stopWorker();
}

void StabilityView::hideEvent(QHideEvent* event) {
  // The dialog closed: a long analysis stops rather than go on unseen.
  if (busy()) {
    stopWorker();
    ++generation_;
    progress_->setVisible(false);
    summary_->setText(QStringLiteral("Stopped."));
  }
  QWidget::hideEvent(event);
}

stab::Kind StabilityView::kind() const {
  return static_cast<stab::Kind>(kinds_->currentData().toInt());
}

void StabilityView::analyse(const std::filesystem::path& file, std::int64_t first,
                            std::int64_t count) {
  stab::Request request;
  request.kind = kind();
  request.first = first;
  request.count = count;
  bool ok = false;
  const double tau0 = tau0_->text().trimmed().toDouble(&ok);
  if (ok && tau0 > 0 && std::isfinite(tau0)) request.tau0 = tau0;
  request_ = request;
  file_ = file;
  loaded_.reset();
  start(true);
}

void StabilityView::clear() {
  stopWorker();
  ++generation_;
  request_.reset();
  loaded_.reset();
  plot_->setPoints({}, kind());
  cursor_->clear();
  summary_->clear();
  progress_->setVisible(false);
  png_->setEnabled(false);
  csv_->setEnabled(false);
}

void StabilityView::stopWorker() {
  if (!worker_.joinable()) return;
  job_->cancel = true;
  worker_.join();
}

void StabilityView::start(bool reload) {
  stopWorker();
  if (reload) loaded_.reset();
  const unsigned generation = ++generation_;
  auto job = std::make_shared<Job>();
  job_ = job;
  progress_->setValue(0);
  progress_->setVisible(true);
  summary_->setText(reload ? QStringLiteral("Reading the readings...")
                           : QStringLiteral("Computing..."));
  png_->setEnabled(false);
  csv_->setEnabled(false);

  const stab::Request request = *request_;
  const std::filesystem::path file = file_;
  std::shared_ptr<const stab::Loaded> loaded = loaded_;
  worker_ = std::thread([this, generation, job, request, file, loaded] {
    using Clock = std::chrono::steady_clock;
    auto lastPost = Clock::now() - std::chrono::seconds(1);
    // Progress goes to the window at most every 50 ms; a cancelled job stops at the next report.
    auto post = [&](double done) {
      if (job->cancel) return false;
      if (Clock::now() - lastPost >= std::chrono::milliseconds(50)) {
        lastPost = Clock::now();
        const int value = static_cast<int>(done * kProgressSteps);
        QMetaObject::invokeMethod(
            this,
            [this, generation, value] {
              if (generation == generation_) progress_->setValue(value);
            },
            Qt::QueuedConnection);
      }
      return true;
    };
    records::Status status;
    std::shared_ptr<stab::Loaded> fresh;
    const double readShare = loaded ? 0.0 : kReadingShare;
    if (!loaded) {
      fresh = std::make_shared<stab::Loaded>();
      status = stab::loadSlot(file, request, *fresh, post, readShare);
    }
    auto points = std::make_shared<std::vector<stab::Point>>();
    if (status) {
      const stab::Loaded& input = loaded ? *loaded : *fresh;
      struct Context {
        decltype(post)* report;
        double from;
      } context{&post, readShare};
      *points = stab::analyse(
          *input.phase, request.kind, request.taus, input.tau0,
          [](void* c, std::size_t done, std::size_t total) {
            auto* ctx = static_cast<Context*>(c);
            return (*ctx->report)(ctx->from + (1 - ctx->from) * static_cast<double>(done) /
                                                  static_cast<double>(total));
          },
          &context);
      if (job->cancel) status = records::Status::failure("cancelled");
    }
    job->done = true;
    QMetaObject::invokeMethod(
        this,
        [this, generation, status, fresh, points] { finish(generation, status, fresh, *points); },
        Qt::QueuedConnection);
  });
  workerThread_ = worker_.get_id();
}

void StabilityView::finish(unsigned generation, records::Status status,
                           std::shared_ptr<stab::Loaded> loaded, std::vector<stab::Point> points) {
  if (generation != generation_) return;  // a later request replaced this one
  if (worker_.joinable()) worker_.join();
  progress_->setVisible(false);
  if (loaded && status) loaded_ = std::move(loaded);
  if (!status) {
    plot_->setPoints({}, kind());
    summary_->setText(QString::fromStdString(status.message()));
    emit finished();
    return;
  }
  plot_->setPoints(std::move(points), request_->kind);
  showSummary();
  png_->setEnabled(true);
  csv_->setEnabled(!plot_->points().empty());
  emit finished();
}

void StabilityView::showSummary() {
  if (!loaded_) return;
  const stab::Loaded& l = *loaded_;
  QString text = QStringLiteral("%1 readings").arg(l.rows);
  if (l.gaps > 0)
    text += QStringLiteral(", %1 without a frequency left out (%2 segments)")
                .arg(l.gaps)
                .arg(l.segments);
  text += QStringLiteral("; tau0 %1 s%2; f0 %3 Hz. Error bars: 68 % chi-squared, edf of white FM.")
              .arg(number(l.tau0),
                   l.tau0FromStamps ? QStringLiteral(" (from the time stamps)") : QString(),
                   QString::number(l.nominal, 'g', 12));
  if (plot_->points().empty()) text += QStringLiteral(" Too few readings for any tau.");
  summary_->setText(text);
}

bool StabilityView::exportPng(const std::filesystem::path& file) const {
  return plot_->picture().save(QString::fromStdString(file.string()), "PNG");
}

bool StabilityView::exportCsv(const std::filesystem::path& file) const {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << stab::csvHeader() << '\n';
  for (const stab::Point& p : plot_->points()) out << stab::csvLine(p) << '\n';
  out.close();
  return static_cast<bool>(out);
}

void StabilityView::exportAs(bool png) {
  const QString title = png ? QStringLiteral("Export the stability plot")
                            : QStringLiteral("Export the stability values");
  const QString filter =
      png ? QStringLiteral("PNG images (*.png)") : QStringLiteral("CSV files (*.csv)");
  std::optional<std::filesystem::path> file;
  if (chooseFile_) {
    file = chooseFile_(this, title, filter);
  } else {
    const QString name = QFileDialog::getSaveFileName(this, title, QString(), filter);
    if (!name.isEmpty()) file = std::filesystem::path(name.toStdString());
  }
  if (!file) return;
  // A name typed without an extension gets the format's.
  if (!file->has_extension()) *file += png ? ".png" : ".csv";
  const bool written = png ? exportPng(*file) : exportCsv(*file);
  cursor_->setText(
      written ? QStringLiteral("Written to %1").arg(QString::fromStdString(file->string()))
              : QStringLiteral("Could not write %1").arg(QString::fromStdString(file->string())));
}

}  // namespace records_dialogs
