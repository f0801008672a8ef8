// scanlist-demo: fills a CTRList from the logging library's device search, the way a host embeds
// the control. The search covers USB, GPIB and the known TCP/IP resources
// ($MODEL6284_VISA_RESOURCES or $XDG_CONFIG_HOME/model6284/visa-resources.conf).
//
//   scanlist-demo [--connect ROW] [--quit-after SECONDS]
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
#include <string>

#include "devicelist/ctrlist.h"
#include "devicelist/errors.h"
#include "meterlog/application.h"

namespace {

struct Options {
  int connectRow = 0;
  double quitAfterSeconds = 0;
};

[[noreturn]] void usage(int status) {
  (status ? std::cerr : std::cout)
      << "usage: scanlist-demo [--connect ROW] [--quit-after SECONDS]\n"
         "  --connect ROW         after the search, select row ROW (from 1) and press Connect\n"
         "  --quit-after SECONDS  close the window after SECONDS\n";
  std::exit(status);
}

Options parseOptions(const QStringList& args) {
  Options options;
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    if (a == "--help" || a == "-h") {
      usage(0);
    } else if (a == "--connect" && hasValue) {
      options.connectRow = args[++i].toInt(&ok);
      ok = ok && options.connectRow >= 1;
    } else if (a == "--quit-after" && hasValue) {
      options.quitAfterSeconds = args[++i].toDouble(&ok);
      ok = ok && options.quitAfterSeconds > 0;
    } else {
      ok = false;
    }
    if (!ok) usage(2);
  }
  return options;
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
  QApplication qapp(argc, argv);
  const Options options = parseOptions(QApplication::arguments());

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
