#include "controls/dialog_helpers.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "controls/panel_pictures.h"
#include "controls/picture_button_static.h"

namespace controls {

void SurfaceDrag::press(QWidget* window, QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragging_ = false;
  if (window->windowHandle() && window->windowHandle()->startSystemMove()) return;
  offset_ = event->globalPosition().toPoint() - window->pos();
  dragging_ = true;
}

void SurfaceDrag::move(QWidget* window, QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    window->move(event->globalPosition().toPoint() - offset_);
  }
}

QString accessibleCaption(QString text) {
  while (!text.isEmpty() && (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(':')) ||
                             text.endsWith(QLatin1Char(' ')) || text.endsWith(QChar(0xFF1A)))) {
    text.chop(1);
  }
  return text.trimmed();
}

PictureButtonStatic* pictureButton(QWidget* parent, int id, int normal, int pressed, int hover,
                                   const QString& tooltip) {
  auto* button = new PictureButtonStatic(parent);
  button->setObjectName(QStringLiteral("c%1").arg(id));
  button->setPictures(panelPicture(normal), panelPicture(pressed), panelPicture(hover));
  button->setTooltipText(tooltip);
  return button;
}

PictureButtonStatic* exitPictureButton(QWidget* parent, int id) {
  return pictureButton(parent, id, picture::kExit, picture::kExitPressed, picture::kExitHover,
                       QStringLiteral("Exit ..."));
}

}  // namespace controls
