/*
 * Turns the command line into run options, then runs the front panel window modally. parseOptions
 * has a CommandLine parser answer help, version and usage errors itself, refuses stray operands
 * and checks the --quit-after value. run builds the window on the process-wide language table and,
 * before exec, queues single-shot timers that press Run and reject the dialog.
 */
#include "shell/window/front_panel_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <string>

#include "common/command_line.h"
#include "language/language_table.h"
#include "measure/control_ids.h"
#include "shell/window/front_panel_dlg.h"

namespace shell::window {

namespace {

const char* const kHelp =
    "Usage: model6284-ap [--auto-run] [--quit-after SECONDS] [Qt options]\n"
    "\n"
    "Front panel of the model 6284 universal frequency counter.\n"
    "  --auto-run            press Run as soon as the window is up\n"
    "  --quit-after SECONDS  close the window after SECONDS (closing returns the instruments to\n"
    "                        local control as a user's close does)\n"
    "  --help                this text\n"
    "  --version             the program's name and version\n"
    "An option's value may also be given as --option=VALUE; -- ends the options. Qt's own\n"
    "options (-platform NAME, -geometry WxH+X+Y, -style NAME, ...) are passed on to Qt.\n";

}  // namespace

std::optional<FrontPanelOptions> CFrontPanelApp::parseOptions(int argc, const char* const* argv,
                                                              int& exitStatus) {
  common::CommandLine cli("model6284-ap", kHelp);
  cli.option("--auto-run")
      .option("--quit-after", common::CommandLine::Value::Required)
      .toolkitOptions();
  const common::CommandLine::Parsed parsed = cli.parse(argc, argv);
  // answer yields a status only when the parse already settled the outcome (help, version or a
  // parse error); nullopt then tells the caller to exit with that status.
  if (std::optional<int> status = cli.answer(parsed)) {
    exitStatus = *status;
    return std::nullopt;
  }
  // Any operand is an error; only the first one is named in the message.
  if (!parsed.operands.empty()) {
    exitStatus = cli.usageError("unexpected argument '" + parsed.operands.front() + "'");
    return std::nullopt;
  }
  FrontPanelOptions options;
  options.autoRun = parsed.has("--auto-run");
  if (std::optional<std::string> text = parsed.value("--quit-after")) {
    char* end = nullptr;
    // end marks the first character strtod did not consume, so "5s" leaves end on 's' and is
    // refused below.
    const double seconds = std::strtod(text->c_str(), &end);
    // Beyond a day the timer's milliseconds would overflow; no demonstration runs that long.
    if (text->empty() || *end != '\0' || !(seconds >= 0 && seconds <= 86400)) {
      exitStatus =
          cli.usageError("--quit-after needs seconds from 0 to 86400, not '" + *text + "'");
      return std::nullopt;
    }
    options.quitAfterSeconds = seconds;
  }
  return options;
}

int CFrontPanelApp::run(const FrontPanelOptions& options) {
  // Every language look-up of the program reads the file found here.
  language::LanguageTable& language = language::processLanguageTable();
  FrontPanelEnvironment environment;
  environment.language = &language;
  CFrontPanelDlg window(environment);
  if (options.autoRun) {
    // A zero-delay single shot runs only once exec's event loop is running, so the click lands on
    // a shown window; if the Run control is absent or not a button, nothing happens.
    QTimer::singleShot(0, &window, [&window] {
      if (auto* run = qobject_cast<QAbstractButton*>(window.control(measure::ids::kRunButton))) {
        run->click();
      }
    });
  }
  if (options.quitAfterSeconds) {
    // For example, 2.5 seconds becomes 2500 ms. reject ends in done, which shuts the session down
    // as a user's close does.
    QTimer::singleShot(static_cast<int>(*options.quitAfterSeconds * 1000), &window,
                       &QDialog::reject);
  }
  // exec's result is ignored; the program always exits with 0 here.
  window.exec();
  // The window has returned its instruments to local control; no message loop follows.
  return 0;
}

}  // namespace shell::window
