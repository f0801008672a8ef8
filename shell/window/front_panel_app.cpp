#include "shell/window/front_panel_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include "measure/control_ids.h"
#include "shell/language_table.h"
#include "shell/window/front_panel_dlg.h"

namespace shell::window {

FrontPanelOptions CFrontPanelApp::parseOptions(QApplication& app) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Front panel of the model 6284 universal frequency counter."));
  parser.addHelpOption();
  QCommandLineOption autoRun(QStringLiteral("auto-run"),
                             QStringLiteral("Press Run as soon as the window is up."));
  QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                               QStringLiteral("Close the window after <seconds>."),
                               QStringLiteral("seconds"));
  parser.addOption(autoRun);
  parser.addOption(quitAfter);
  parser.process(app);

  FrontPanelOptions options;
  options.autoRun = parser.isSet(autoRun);
  if (parser.isSet(quitAfter)) {
    bool ok = false;
    double seconds = parser.value(quitAfter).toDouble(&ok);
    if (!ok || seconds < 0) parser.showHelp(2);
    options.quitAfterSeconds = seconds;
  }
  return options;
}

int CFrontPanelApp::run(const FrontPanelOptions& options) {
  // Every language look-up of the program reads the file found here.
  LanguageTable& language = processLanguageTable();
  FrontPanelEnvironment environment;
  environment.language = &language;
  CFrontPanelDlg window(environment);
  if (options.autoRun) {
    QTimer::singleShot(0, &window, [&window] {
      if (auto* run = qobject_cast<QAbstractButton*>(window.control(measure::ids::kRunButton))) {
        run->click();
      }
    });
  }
  if (options.quitAfterSeconds) {
    QTimer::singleShot(static_cast<int>(*options.quitAfterSeconds * 1000), &window,
                       &QDialog::reject);
  }
  window.exec();
  // The window has returned its instruments to local control; no message loop follows.
  return 0;
}

}  // namespace shell::window
