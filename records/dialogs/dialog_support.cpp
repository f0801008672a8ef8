#include "records/dialogs/dialog_support.h"

#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <memory>

#include "common/vocabulary.h"
#include "controls/picture_button_static.h"
#include "language/language_table.h"

namespace records_dialogs {

records::TextLookup languageLookup() {
  return [](int id, const std::string& english) {
    return language::processLanguageTable().LanguageText(common::languageKey(id), english);
  };
}

QString languageText(int id, const char* english) {
  return QString::fromStdString(languageLookup()(id, english));
}

QColor toQColor(records::Rgb colour) {
  return QColor(colour.red, colour.green, colour.blue);
}

records::Rgb toRgb(const QColor& colour) {
  return records::Rgb{colour.red(), colour.green(), colour.blue()};
}

std::optional<records::Rgb> QtChoosers::chooseColour(QWidget* parent) {
  const QColor chosen = QColorDialog::getColor(QColor(), parent);
  if (!chosen.isValid()) return std::nullopt;
  return toRgb(chosen);
}

std::optional<std::filesystem::path> QtChoosers::chooseCsvFile(QWidget* parent) {
  const QString chosen =
      QFileDialog::getSaveFileName(parent, QString(), QString(), QStringLiteral("CSV Files(*.CSV)"),
                                   nullptr, QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty()) return std::nullopt;
  return std::filesystem::path(chosen.toStdString());
}

WaitCursor::WaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}
WaitCursor::~WaitCursor() {
  QApplication::restoreOverrideCursor();
}

records::SummaryProgress summaryProgress(QWidget* parent) {
  auto dialog = std::make_shared<QPointer<QProgressDialog>>();
  return [parent = QPointer<QWidget>(parent), dialog](double done) {
    if (!*dialog) {
      if (done >= 1) return;
      *dialog = new QProgressDialog(QStringLiteral("Preparing the record file for fast viewing..."),
                                    QString(), 0, 1000, parent);
      (*dialog)->setWindowModality(Qt::WindowModal);
      (*dialog)->setMinimumDuration(0);
      (*dialog)->setAutoClose(false);
    }
    (*dialog)->setValue(static_cast<int>(done * 1000));
    if (done >= 1) {
      (*dialog)->deleteLater();
      *dialog = nullptr;
    }
  };
}

namespace {

// A rounded key like the Exit picture's, with a symbol drawn on it.
QPixmap drawPicture(Picture picture, int state) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor face = state == 1   ? QColor(150, 170, 200)
                      : state == 2 ? QColor(225, 235, 250)
                                   : QColor(200, 212, 230);
  p.setPen(QPen(QColor(70, 80, 100), 1));
  p.setBrush(face);
  const int shift = state == 1 ? 1 : 0;
  p.drawRoundedRect(QRectF(1.5 + shift, 1.5 + shift, 28, 28), 5, 5);
  p.translate(shift, shift);
  QPen ink(QColor(20, 40, 90), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(ink);
  p.setBrush(Qt::NoBrush);
  switch (picture) {
    case Picture::Refresh: {
      p.drawArc(QRectF(8, 8, 16, 16), 60 * 16, 280 * 16);
      QPainterPath head;
      head.moveTo(20, 5);
      head.lineTo(24.5, 9.5);
      head.lineTo(18.5, 11.5);
      head.closeSubpath();
      p.setBrush(ink.color());
      p.drawPath(head);
      break;
    }
    case Picture::Delete:
      p.setPen(QPen(QColor(170, 20, 20), 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(10, 10), QPointF(22, 22));
      p.drawLine(QPointF(22, 10), QPointF(10, 22));
      break;
    case Picture::Csv: {
      p.setBrush(Qt::white);
      p.setPen(QPen(QColor(20, 40, 90), 1.2));
      p.drawRect(QRectF(8, 6, 16, 20));
      p.setPen(QPen(QColor(20, 110, 40), 1.2));
      for (int y = 11; y <= 22; y += 4) p.drawLine(QPointF(10, y), QPointF(22, y));
      p.drawLine(QPointF(16, 8), QPointF(16, 24));
      break;
    }
    case Picture::Draw:
      p.setBrush(Qt::black);
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(6, 6, 20, 20));
      p.setPen(QPen(QColor(0, 220, 220), 1.6));
      p.drawPolyline(QPolygonF(
          {QPointF(7, 20), QPointF(11, 14), QPointF(15, 18), QPointF(19, 9), QPointF(25, 13)}));
      break;
    case Picture::Clear:
      p.setBrush(Qt::black);
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(6, 6, 20, 20));
      p.setPen(QPen(QColor(0, 110, 110), 1));
      for (int i = 10; i < 26; i += 5) {
        p.drawLine(QPointF(i, 6), QPointF(i, 26));
        p.drawLine(QPointF(6, i), QPointF(26, i));
      }
      break;
    case Picture::Colour: {
      const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
      p.setPen(Qt::NoPen);
      for (int i = 0; i < 4; ++i) {
        p.setBrush(colours[i]);
        p.drawEllipse(QRectF(7 + (i % 2) * 9, 7 + (i / 2) * 9, 9, 9));
      }
      break;
    }
  }
  return pixmap;
}

}  // namespace

controls::PictureButtonStatic* iconButton(QWidget* parent, int id, Picture picture,
                                          const char* tooltip) {
  auto* button = new controls::PictureButtonStatic(parent);
  button->setObjectName(QStringLiteral("c%1").arg(id));
  button->setPictures(drawPicture(picture, 0), drawPicture(picture, 1), drawPicture(picture, 2));
  button->setTooltipText(QString::fromLatin1(tooltip));
  button->setFixedSize(32, 32);
  return button;
}

controls::PictureButtonStatic* exitButton(QWidget* parent, int id) {
  auto* button = controls::exitPictureButton(parent, id);
  button->setFixedSize(32, 32);
  return button;
}

}  // namespace records_dialogs
