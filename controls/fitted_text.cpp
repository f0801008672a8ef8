#include "controls/fitted_text.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QString>

namespace controls {

void setTextCondensedToFit(QLabel& label, const QString& text) {
  QFont font = label.font();
  font.setStretch(QFont::Unstretched);
  const QRectF room(0, 0, label.contentsRect().width(), 1000);
  for (int stretch = QFont::Unstretched; stretch >= 50; --stretch) {
    font.setStretch(stretch);
    // Fits when it is no wider than the box and word wrapping would not break it.
    QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(text) <= room.width() &&
        metrics.boundingRect(room, Qt::TextWordWrap, text).height() <=
            metrics.boundingRect(room, Qt::TextSingleLine, text).height()) {
      break;
    }
  }
  label.setFont(font);
  label.setText(text);
}

}  // namespace controls
