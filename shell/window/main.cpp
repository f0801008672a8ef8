// model6284-ap: the front-panel program of the model 6284 counter.
#include <QApplication>

#include "shell/window/front_panel_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("model6284-ap"));
  QApplication::setApplicationVersion(QStringLiteral("1.0.5"));
  QGuiApplication::setDesktopFileName(QStringLiteral("model6284-ap"));
  shell::window::CFrontPanelApp frontPanel;
  return frontPanel.run(shell::window::CFrontPanelApp::parseOptions(app));
}
