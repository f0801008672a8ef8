// model6284-load FILE: opens the add-in workbook (*.xla) or the toolbar template (*.dot) in the
// office, then shows "Open FILE" in a small window for a moment and ends; the office keeps running.
#include <chrono>
#include <cstdio>
#include <thread>

#include "launcher/loader.h"
#include "launcher/office_binding.h"

#ifdef MODEL6284_LOAD_GUI
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#endif

namespace {

#ifdef MODEL6284_LOAD_GUI
class MessageBoxPrompter : public common::Prompter {
 public:
  int message(const std::string& text, const std::string& caption, Icon icon,
              Buttons buttons) override {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (icon) {
      case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
      case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
      case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
      case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
      case Icon::None:
        break;
    }
    switch (buttons) {
      case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
      case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
      case Buttons::YesNo:
      case Buttons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(buttons == Buttons::YesNo ? QMessageBox::Yes : QMessageBox::No);
        break;
    }
    switch (box.exec()) {
      case QMessageBox::Yes:
        return kYes;
      case QMessageBox::No:
        return kNo;
      case QMessageBox::Cancel:
        return kCancel;
      default:
        return kOk;
    }
  }
};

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
  const std::string commandLine = launcher::commandLineText(argc, argv);
#ifdef MODEL6284_LOAD_GUI
  QApplication app(argc, argv);
  MessageBoxPrompter prompter;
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
