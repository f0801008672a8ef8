// model6284-load [--] FILE: opens the add-in workbook (*.xla) or the toolbar template (*.dot) in
// the office, then shows "Open FILE" in a small window for a moment and ends; the office keeps
// running.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "launcher/loader.h"
#include "launcher/office_binding.h"

#ifdef MODEL6284_LOAD_GUI
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "controls/message_box_prompter.h"
#endif

namespace {

#ifdef MODEL6284_LOAD_GUI
// Twips to pixels at the screen's logical resolution (1440 twips to the inch).
QRect toPixels(const launcher::TwipRect& r, double dpi) {
  auto px = [dpi](int twips) { return static_cast<int>(twips * dpi / 1440.0 + 0.5); };
  return QRect(px(r.left), px(r.top), px(r.width), px(r.height));
}
#else
class ConsolePrompter : public common::Prompter {
 public:
  int message(const std::string& text, const std::string& caption, Icon, Buttons buttons) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return common::defaultButton(buttons);
  }
};
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef MODEL6284_LOAD_GUI
  constexpr bool kToolkit = true;
#else
  constexpr bool kToolkit = false;
#endif
  // Before the application object, so that --help and --version need no display.
  int exitStatus = 0;
  const std::optional<std::string> parsed =
      launcher::parseCommandLine(argc, argv, kToolkit, exitStatus);
  if (!parsed) return exitStatus;
  const std::string& commandLine = *parsed;
#ifdef MODEL6284_LOAD_GUI
  QApplication app(argc, argv);
  controls::MessageBoxPrompter prompter;
  auto binding = launcher::makeOfficeBinding();
  launcher::LoadResult result = launcher::load(commandLine, *binding, prompter);
  binding.reset();
  if (result.outcome == launcher::LoadResult::Outcome::WrongFile) return 0;

  const double dpi =
      app.primaryScreen() != nullptr ? app.primaryScreen()->logicalDotsPerInch() : 96;
  QWidget window;
  window.setObjectName("Form1");
  window.setWindowTitle(launcher::kTitle);
  window.setWindowIcon(QIcon::fromTheme("x-office-spreadsheet"));
  window.setStyleSheet("background: white;");
  window.setGeometry(toPixels(launcher::kWindowTwips, dpi));
  QLabel label(QString::fromStdString(result.label), &window);
  label.setObjectName("Label2");
  label.setGeometry(toPixels(launcher::kLabelTwips, dpi));
  window.show();
  // Paint first, then keep the window up for its moment.
  QApplication::processEvents();
  QTimer::singleShot(launcher::kShowMilliseconds, &app, &QApplication::quit);
  return QApplication::exec();
#else
  ConsolePrompter prompter;
  auto binding = launcher::makeOfficeBinding();
  launcher::LoadResult result = launcher::load(commandLine, *binding, prompter);
  binding.reset();
  if (result.outcome == launcher::LoadResult::Outcome::WrongFile) return 0;
  std::printf("%s\n", result.label.c_str());
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(launcher::kShowMilliseconds));
  return 0;
#endif
}
