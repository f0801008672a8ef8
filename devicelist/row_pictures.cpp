#include "devicelist/row_pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace scanlist {

QPixmap rowPicture(RowPicture picture, qreal devicePixelRatio) {
  QPixmap pixmap(QSize(kRowPictureWidth, kRowPictureHeight) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);

  const bool connected = picture == RowPicture::Connected;
  const QColor body = connected ? QColor(0x2f, 0x4f, 0x6f) : QColor(0x80, 0x80, 0x80);
  const QColor display = connected ? QColor(0x3c, 0xd0, 0x5a) : QColor(0xc8, 0xc8, 0xc8);

  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);

  // Case with its front panel.
  p.setPen(QPen(body.darker(140), 1.0));
  p.setBrush(body);
  p.drawRoundedRect(QRectF(0.5, 2.5, 15.0, 10.0), 1.5, 1.5);
  // Reading display.
  p.setPen(Qt::NoPen);
  p.setBrush(display);
  p.drawRect(QRectF(2.0, 4.0, 8.0, 4.0));
  // Two input connectors.
  p.setBrush(QColor(0xe0, 0xe0, 0xe0));
  p.drawEllipse(QRectF(2.0, 9.0, 2.5, 2.5));
  p.drawEllipse(QRectF(5.5, 9.0, 2.5, 2.5));

  if (connected) {
    // Link mark: a bright dot with a ring, where the panel's "remote" lamp sits.
    p.setBrush(QColor(0xff, 0xd4, 0x2a));
    p.drawEllipse(QRectF(11.0, 4.0, 3.5, 3.5));
    p.setPen(QPen(QColor(0xff, 0xff, 0xff), 1.0));
    p.setBrush(Qt::NoBrush);
    QPainterPath check;
    check.moveTo(11.0, 10.0);
    check.lineTo(12.5, 11.5);
    check.lineTo(15.0, 8.5);
    p.drawPath(check);
  } else {
    p.setBrush(QColor(0xa8, 0xa8, 0xa8));
    p.drawEllipse(QRectF(11.0, 4.0, 3.5, 3.5));
  }
  return pixmap;
}

}  // namespace scanlist
