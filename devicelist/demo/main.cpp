// scanlist-demo: fills a CTRList from the logging library's device search, the way a host embeds
// the control. The search covers USB, GPIB and the known TCP/IP resources
// ($MODEL6284_VISA_RESOURCES or $XDG_CONFIG_HOME/model6284/visa-resources.conf).
//
//   scanlist-demo [--connect ROW] [--quit-after SECONDS] [--help] [--version]
//
// --connect selects row ROW (from 1) after the search and presses Connect, as a user would;
// --quit-after closes the window after the given time (for screenshots and scripted runs).
// On exit the connected address (mark_Address) is written to standard output.

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "common/command_line.h"
#include "devicelist/ctrlist.h"
#include "devicelist/errors.h"
#include "meterlog/application.h"

namespace {

struct Options {
  int connectRow = 0;
  double quitAfterSeconds = 0;
};

const char* const kHelp =
    "Usage: scanlist-demo [--connect ROW] [--quit-after SECONDS] [Qt options]\n"
    "  --connect ROW         after the search, select row ROW (from 1) and press Connect\n"
    "  --quit-after SECONDS  close the window after SECONDS\n"
    "  --help                this text\n"
    "  --version             the program's name and version\n"
    "An option's value may also be given as --option=VALUE; -- ends the options. Qt's own\n"
    "options (-platform NAME, -geometry WxH+X+Y, ...) are passed on to Qt. On exit the\n"
    "connected address is printed as mark_Address=ADDRESS.\n";

// Parsed before the application object exists, so --help and --version need no display.
// Returns the exit status when the program is not to run.
std::optional<int> parseOptions(int argc, const char* const* argv, Options& options) {
  common::CommandLine cli("scanlist-demo", kHelp);
  cli.option("--connect", common::CommandLine::Value::Required)
      .option("--quit-after", common::CommandLine::Value::Required)
      .toolkitOptions();
  const common::CommandLine::Parsed parsed = cli.parse(argc, argv);
  if (std::optional<int> status = cli.answer(parsed)) return status;
  if (!parsed.operands.empty())
    return cli.usageError("unexpected argument '" + parsed.operands.front() + "'");
  for (const auto& [name, value] : parsed.options) {
    const QString text = QString::fromStdString(value.value_or(""));
    bool ok = false;
    if (name == "--connect") {
      options.connectRow = text.toInt(&ok);
      if (!ok || options.connectRow < 1)
        return cli.usageError("--connect needs a row number from 1, not '" + *value + "'");
    } else if (name == "--quit-after") {
      options.quitAfterSeconds = text.toDouble(&ok);
      if (!ok || !(options.quitAfterSeconds > 0 && options.quitAfterSeconds <= 86400))
        return cli.usageError("--quit-after needs seconds above 0, up to 86400, not '" + *value +
                              "'");
    }
  }
  return std::nullopt;
}

class DemoWindow : public QWidget {
 public:
  DemoWindow() {
    setWindowTitle(QStringLiteral("Scanlist demo"));
    list_ = new scanlist::CTRList(this);
    search_ = new QPushButton(QStringLiteral("Search again"), this);
    search_->setObjectName(QStringLiteral("searchAgain"));
    search_->setAccessibleName(QStringLiteral("Search again"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    status_->setAccessibleName(QStringLiteral("Connection status"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(search_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addLayout(bottom);

    // The control raises no events: like a host, read mark_Address after its buttons did their work
    // (these connections come after the control's own, so they run after them).
    for (const char* name : {"cmdConnect", "cmdDisconnect"})
      connect(list_->findChild<QPushButton*>(name), &QPushButton::clicked, this,
              &DemoWindow::showConnection);
    connect(search_, &QPushButton::clicked, this, &DemoWindow::search);
  }

  scanlist::CTRList& list() { return *list_; }

  void search() {
    list_->ListClear();
    app_.put_m_DevCount(0);
    app_.FindDevice();
    const int count = app_.get_m_DevCount();
    int failed = 0;
    for (int i = 0; i < count; ++i) {
      try {
        app_.GetIDN(static_cast<std::int16_t>(i));
        list_->IDN(QString::fromStdString(app_.get_m_IDNbuff()),
                   QString::fromStdString(app_.get_m_IDNAddr()));
      } catch (const meterlog::AutomationError&) {
        ++failed;  // a row of the search table without a session
      } catch (const scanlist::SubscriptError&) {
        ++failed;  // a reply that is no identification; the row shows it anyway
      }
    }
    // Show the connection the user made before this search, if that instrument is still there.
    if (!list_->mark_Address().isEmpty()) list_->selmark();
    searched_ = QStringLiteral("%1 instrument(s) found").arg(count);
    if (failed) searched_ += QStringLiteral(", %1 not identified").arg(failed);
    showConnection();
  }

  // What a user would do: choose the row, then press Connect.
  void connectRow(int row) {
    auto* lvw = list_->findChild<QTreeWidget*>(QStringLiteral("lvwCtr"));
    QTreeWidgetItem* item = lvw->topLevelItem(row - 1);
    if (!item) {
      std::cerr << "scanlist-demo: no row " << row << "\n";
      return;
    }
    lvw->setCurrentItem(item);
    list_->findChild<QPushButton*>(QStringLiteral("cmdConnect"))->click();
  }

 private:
  void showConnection() {
    const QString address = list_->mark_Address();
    status_->setText(searched_ + QStringLiteral(" · ") +
                     (address.isEmpty() ? QStringLiteral("not connected")
                                        : QStringLiteral("connected to ") + address));
  }

  meterlog::Application app_;
  scanlist::CTRList* list_;
  QPushButton* search_;
  QLabel* status_;
  QString searched_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (std::optional<int> status = parseOptions(argc, argv, options)) return *status;
  QApplication qapp(argc, argv);

  DemoWindow window;
  window.show();
  QTimer::singleShot(0, &window, [&] {
    window.search();
    if (options.connectRow > 0) window.connectRow(options.connectRow);
  });
  if (options.quitAfterSeconds > 0)
    QTimer::singleShot(static_cast<int>(options.quitAfterSeconds * 1000), &qapp,
                       &QApplication::quit);
  const int status = QApplication::exec();
  std::cout << "mark_Address=" << window.list().mark_Address().toStdString() << std::endl;
  return status;
}
