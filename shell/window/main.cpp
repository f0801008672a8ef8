// model6284-ap: the front-panel program of the model 6284 counter.
#include <QApplication>
#include <optional>

#include "common/command_line.h"
#include "shell/window/front_panel_app.h"

int main(int argc, char** argv) {
  // Before the application object, which needs a display.
  int exitStatus = 0;
  std::optional<shell::window::FrontPanelOptions> options =
      shell::window::CFrontPanelApp::parseOptions(argc, argv, exitStatus);
  if (!options) return exitStatus;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("model6284-ap"));
  QApplication::setApplicationVersion(QString::fromUtf8(common::projectVersion()));
  QGuiApplication::setDesktopFileName(QStringLiteral("model6284-ap"));
  shell::window::CFrontPanelApp frontPanel;
  return frontPanel.run(*options);
}
