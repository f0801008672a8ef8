// The main window under the offscreen platform, against simulated counters on loopback reached
// through our VISA layer over VXI-11: start-up, pages, a run from the Run button, Stop, the
// language switch of the About dialog, the swallowed keys and the close during a run.
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "acquire/reading_formatter.h"
#include "common/testing/recording_prompter.h"
#include "controls/fitted_text.h"
#include "controls/font_static.h"
#include "controls/icon_toggle_button.h"
#include "controls/message_box_prompter.h"
#include "language/language_table.h"
#include "measure/control_ids.h"
#include "records/slot_files.h"
#include "records/slot_reader.h"
#include "shell/window/about_dlg.h"
#include "shell/window/front_panel_dlg.h"
#include "shell/window/front_panel_layout.h"
#include "shell/window/trend_graph.h"
#include "sim/server/server.h"
#include "sim/testing/known_resources.h"
#include "sim/testing/simulated_counter.h"
#include "visa.h"

using namespace shell::window;
namespace mid = measure::ids;

namespace {

// A counter whose readings carry no noise, so displays can be compared exactly.
struct SimulatedCounter : sim::testing::SimulatedCounter {
  // Passes the address to the base counter, then sets noise to 0 on its simulator. Every reading
  // is then identical, which lets the run tests compare displays such as "10.0000000000 M Hz" and
  // a deviation of "0  Hz" exactly.
  explicit SimulatedCounter(const std::string& at) : sim::testing::SimulatedCounter(at) {
    simulator->setSignalParameter("noise", 0);
  }
};

// Pauses for real (the identification needs its 30 ms) and remembers each one.
class RecordingSleeper : public instrument_link::Sleeper {
 public:
  // Records the requested duration before sleeping, so slept lists each pause in call order. The
  // close test clears it once the run is going and then expects exactly one entry.
  void sleepMs(int ms) override {
    slept.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  std::vector<int> slept;
};

// Built with an explicit length of 19, so the trailing NUL byte stays part of the string. The
// std::string constructor without a length would stop at the NUL and give 18 characters, which
// would not equal what the counters are expected to have received.
const std::string kLocal("syst:comm:rlst loc\0", 19);

// One main window against the counters on the given addresses (none: nothing to find).
struct Bench {
  // Builds the counters first, because their resource strings make up the KnownResources list the
  // window searches. Next it makes a per-process record folder, wires the environment and creates
  // the window. Finally it waits until the window is active, because the Tab, Space and key tests
  // need it to have keyboard focus.
  explicit Bench(const std::vector<std::string>& addresses,
                 common::Prompter* messageBoxes = nullptr)
      : language(MODEL6284_LANGUAGE_FILE_SOURCE) {
    // Holds the resource of each counter in the order of addresses; the two-counter test expects
    // this order as the device list rows.
    std::vector<std::string> found;
    for (const std::string& a : addresses) {
      counters.push_back(std::make_unique<SimulatedCounter>(a));
      found.push_back(counters.back()->resource());
    }
    // With an empty addresses vector this list is empty, and the window then shows its "Device Not
    // Found" row.
    resources = std::make_unique<sim::testing::KnownResources>("window", found);
    // Adds the process id to the folder name, so separate test processes running at the same time
    // do not share record files.
    recordFolder =
        std::filesystem::temp_directory_path() / ("window-records-" + std::to_string(getpid()));
    std::filesystem::create_directories(recordFolder);
    FrontPanelEnvironment env;
    // A caller's prompter, such as one that shows real message boxes, replaces the recording one;
    // otherwise calls land in prompter, where tests read them back through calls().
    env.prompter = messageBoxes != nullptr ? messageBoxes : &prompter;
    env.sleeper = &sleeper;
    env.language = &language;
    env.recordFolder = records::fixedFolder(recordFolder);
    // Keeps the URL instead of opening it, so the About test can check what the link asked for.
    // The lambda holds this Bench's address, so the Bench must outlive the window.
    env.openUrl = [this](const QUrl& url) { opened.push_back(url); };
    window = std::make_unique<CFrontPanelDlg>(env);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
  }
  // Resets the window before removing the folder, so anything the window still holds in the record
  // folder is released before remove_all runs.
  ~Bench() {
    window.reset();
    std::filesystem::remove_all(recordFolder);
  }

  // qobject_cast returns null when the widget is not a T. Callers dereference the result directly,
  // so the id and type must match.
  template <typename T = QWidget>
  T* control(int id) const {
    return qobject_cast<T*>(window->control(id));
  }
  controls::IconToggleButton* button(int id) const {
    return control<controls::IconToggleButton>(id);
  }
  // QTest::mouseClick presses and releases at the widget's centre.
  void click(int id) const { QTest::mouseClick(window->control(id), Qt::LeftButton); }
  bool running() const { return window->runController().state().running; }
  QString text(int id) const { return control<QLabel>(id)->text(); }
  // Searches from the end, so it finds the last time `from` was sent. The base() of a reverse
  // iterator points one past the found element, so the result holds everything sent after it,
  // without `from` itself. For example, {A, "INIT:CONT ON", "fetch?\n", "INIT:CONT OFF"} with from
  // "INIT:CONT ON" gives {"fetch?\n", "INIT:CONT OFF"}. If `from` was never sent, the result is
  // empty.
  std::vector<std::string> messagesAfter(const SimulatedCounter& c, const std::string& from) {
    std::vector<std::string> m = c.messages();
    auto it = std::find(m.rbegin(), m.rend(), from);
    return it == m.rend() ? std::vector<std::string>{}
                          : std::vector<std::string>(it.base(), m.end());
  }

  // Members are destroyed in reverse order, so the resources, counters, prompter, sleeper and
  // language, all declared before window, outlive it.
  std::unique_ptr<sim::testing::KnownResources> resources;
  std::filesystem::path recordFolder;
  std::vector<std::unique_ptr<SimulatedCounter>> counters;
  common::testing::RecordingPrompter prompter;
  RecordingSleeper sleeper;
  language::LanguageTable language;
  std::vector<QUrl> opened;
  std::unique_ptr<CFrontPanelDlg> window;
};

// The text the language file gives an id in a language.
QString fileText(const std::string& language, const char* id) {
  // Uses a table of its own built from the same source, so looking up a text never changes the
  // language that the Bench's table, which the window uses, has selected. A missing id yields
  // "(missing)", which makes the comparison fail visibly.
  language::LanguageTable table(MODEL6284_LANGUAGE_FILE_SOURCE);
  table.SetCurrentLanguage(language);
  return QString::fromStdString(table.LanguageText(id, "(missing)"));
}

// Runs `drive` on the About dialog once it is open modally.
void whenAboutOpens(const std::function<void(CAboutDlg&)>& drive) {
  // The zero-delay timer fires only when an event loop runs. Triggering About opens the dialog
  // modally, and the dialog's own loop then runs this lambda while the dialog is the active modal
  // widget. The call must therefore come before the trigger.
  QTimer::singleShot(0, [drive] {
    auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
    // A failed QVERIFY returns from this lambda only, so drive is skipped and the failure is
    // recorded.
    QVERIFY(about != nullptr);
    drive(*about);
  });
}

// The widest text each display makes for each function: every prefix, both signs, and the
// mantissas that round up to four integer digits.
std::vector<std::string> widestReadings() {
  using F = common::MeasurementFunction;
  // Receives per function the widest current and extreme texts, then at most four prefix-swapped
  // variants. With 11 functions that makes at least 22 entries, the minimum the test asserts.
  std::vector<std::string> widest;
  for (F f : {F::None, F::Freq, F::Volt, F::Ratio, F::Period, F::Edge, F::Width, F::Intval,
              F::Phase, F::DutyCycle, F::Total}) {
    acquire::ReadingFormatter formatter(f, true);
    std::string current, extreme;
    // Compares byte length only and is strict, so on a tie the text found first is kept.
    auto wider = [](const std::string& a, const std::string& b) { return a.size() > b.size(); };
    // For each function: 37 exponents × 2 signs × 3 mantissas = 222 readings, formatted both as a
    // reply and as an extreme value.
    for (int e = -18; e <= 18; ++e) {
      for (int sign : {1, -1}) {
        // Two mantissas carry more nines than the display keeps, so they round up. The eights keep
        // all their digits without rounding.
        for (const char* mantissa : {"9.99999999999", "9.9999999999999999", "8.88888888888"}) {
          char reply[64];
          // Builds a reply in the instrument's exponent form, for example sign 1, mantissa
          // "9.99999999999" and e = 5 give "+9.99999999999E+005". %03d pads the exponent's
          // magnitude to three digits.
          std::snprintf(reply, sizeof reply, "%c%sE%c%03d", sign > 0 ? '+' : '-', mantissa,
                        e >= 0 ? '+' : '-', std::abs(e));
          std::string c = formatter.FormatCurrent(reply);
          if (wider(c, current)) current = c;
          char value[128];
          // Turns the same number into a plain decimal with 30 fraction digits, the form
          // FormatExtreme is fed. For example, e = -3 gives "0.00999999999999…".
          std::snprintf(value, sizeof value, "%.30lf",
                        sign * std::atof(mantissa) * std::pow(10.0, e));
          std::string x = formatter.FormatExtreme(value);
          if (wider(x, extreme)) extreme = x;
        }
      }
    }
    widest.push_back(current);
    widest.push_back(extreme);
    // The same length drawn with the widest prefix letters.
    for (const char* p : {" m", " M"}) {
      for (std::string* t : {&current, &extreme}) {
        // Copied afresh for each text, because replace changes v in place.
        std::string v = *t;
        for (const char* q : {" P", " T", " G", " M", " K", " f", " p", " n", " u", " m"}) {
          std::size_t at = v.find(q);
          if (at != std::string::npos) {
            widest.push_back(v.replace(at, 2, p));
            break;
          }
        }
      }
    }
  }
  return widest;
}

// Whether the text goes on one line inside the widget's contents in the font.
bool fitsOnOneLine(const QWidget& box, const QFont& font, const QString& text) {
  QFontMetricsF metrics(font);
  QRectF area = box.contentsRect();
  // Lays the text out with word wrap inside the contents width. If the text needed a second line,
  // this rectangle would be taller than the single-line one.
  QRectF wrapped = metrics.boundingRect(area, Qt::TextWordWrap, text);
  QRectF line = metrics.boundingRect(area, Qt::TextSingleLine, text);
  // The text fits only when all three hold: its advance is within the contents width, wrapping
  // adds no line, and one line's height fits the contents height. contentsRect excludes the frame
  // and margins.
  return metrics.horizontalAdvance(text) <= area.width() && wrapped.height() <= line.height() &&
         line.height() <= area.height();
}

// Message boxes as the program shows them (modal over the window), answered after a moment.
class AnsweringPrompter : public common::Prompter {
 public:
  // Records the text, then shows a real warning box modal over the active window and returns kOk
  // whatever buttons were asked for. exec() runs a nested event loop, so queued events such as a
  // close request are processed while the box is up.
  int message(const std::string& text, const std::string&, Icon, Buttons) override {
    texts.push_back(text);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Model 6284_AP"),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    // The box is the timer's context object, so the accept cannot run after the box on this stack
    // frame is gone.
    QTimer::singleShot(200, &box, &QMessageBox::accept);
    box.exec();
    return kOk;
  }
  std::vector<std::string> texts;
};

// A close request as the window system hands it over: dropped while a modal box blocks the
// window, otherwise a spontaneous close event.
void windowSystemClose(QWidget* window) {
  // A modal widget other than the window itself blocks the request, which is then dropped. The
  // window may itself be the modal one, since it is a dialog, and that case does not block.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != window) return;
  QCloseEvent close;
  // Sent to the widget's QWindow, so the event takes the window-system path into the widget rather
  // than a call to QWidget::close().
  QApplication::sendEvent(window->windowHandle(), &close);
}
}  // namespace

class FrontPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void everyReadingFitsItsReadoutOnOneLine() {
    // Checks layout only, so no counter is needed.
    Bench b({});
    std::vector<std::string> texts = widestReadings();
    QVERIFY(texts.size() >= 22);
    for (int id : {ids::kMaximumValue, ids::kCurrentValue, ids::kMinimumValue}) {
      auto* box = b.control<controls::FontStatic>(id);
      // The readout font's cell is 17 pixels high: its em is smaller.
      QVERIFY(std::abs(QFontMetricsF(box->drawingFont()).height() - 17) <= 1);
      for (const std::string& t : texts) {
        QString text = QString::fromStdString(t);
        QVERIFY2(fitsOnOneLine(*box, box->drawingFont(), text),
                 qPrintable(QStringLiteral("%1 in %2: %3 px of %4")
                                .arg(text)
                                .arg(id)
                                .arg(QFontMetricsF(box->drawingFont()).horizontalAdvance(text))
                                .arg(box->contentsRect().width())));
      }
    }
    // The period reading the panel shows most often, drawn: nothing below the line.
    auto* current = b.control<controls::FontStatic>(ids::kCurrentValue);
    // Sets a typical period text, then checks the drawn image. No pixel of colour (0,128,128) may
    // appear at or below the first line's height.
    current->setText(QStringLiteral("0.2500000000000 u Sec"));
    QImage drawn = current->grab().toImage();
    // qCeil rounds up, so a line height of 17.2 starts the check at row 18.
    int lineBottom = qCeil(QFontMetricsF(current->drawingFont()).height());
    for (int y = lineBottom; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        QVERIFY2(drawn.pixelColor(x, y) != QColor(0, 128, 128), qPrintable(QString::number(y)));
      }
    }

    // The statistics line: days of elapsed time, the record limit's count; and the captions
    // in the three languages.
    QFont font = b.control(ids::kElapsedValue)->font();
    // The longest elapsed time: 99×86400 + 23×3600 + 59×60 + 59 = 8639999 seconds, 99 days and
    // 23:59:59. The next check uses 86400 + 86399 = 172799 seconds, one day and 23:59:59.
    QVERIFY(fitsOnOneLine(*b.control(ids::kElapsedValue), font,
                          QString::fromStdString(acquire::ReadingFormatter::FormatElapsed(
                              99 * 86400 + 23 * 3600 + 59 * 60 + 59))));
    QVERIFY(fitsOnOneLine(
        *b.control(ids::kElapsedValue), font,
        QString::fromStdString(acquire::ReadingFormatter::FormatElapsed(86400 + 86399))));
    // Nine digits, the count that the record limit can reach.
    QVERIFY(fitsOnOneLine(*b.control(ids::kCountValue), font, QStringLiteral("100000000")));
    // The deviation of every function at every prefix, with the widest mantissa, set as the view
    // sets it.
    using F = common::MeasurementFunction;
    for (F f : {F::Freq, F::Volt, F::Ratio, F::Period, F::Edge, F::Width, F::Intval, F::Phase,
                F::DutyCycle, F::Total}) {
      acquire::ReadingFormatter formatter(f, true);
      for (int e = -18; e <= 18; ++e) {
        char value[128];
        // Formats each value with %.30lf, the form in which the view passes deviations to
        // FormatStdev.
        std::snprintf(value, sizeof value, "%.30lf", 9.99999949 * std::pow(10.0, e));
        QString text = QString::fromStdString(formatter.FormatStdev(value));
        auto& box = *b.control<QLabel>(ids::kStdevValue);
        // The text must stay exactly as given afterwards, so any fitting has to come from the
        // label's font. The fit is then judged with box.font() as it stands after the call.
        controls::setTextCondensedToFit(box, text);
        QCOMPARE(box.text(), text);
        QVERIFY2(fitsOnOneLine(box, box.font(), text),
                 qPrintable(QStringLiteral("%1: %2 px of %3")
                                .arg(text)
                                .arg(QFontMetricsF(box.font()).horizontalAdvance(text))
                                .arg(box.contentsRect().width())));
      }
    }
    // Uses the language names as the language file spells them. Texts are applied directly,
    // without the About dialog.
    for (const char* language : {"English(U.S)", "Chinese(Simplify)", "Chinese(Traditional)"}) {
      b.window->ApplyMainWindowTexts(language);
      for (int id : {ids::kMaximumLabel, ids::kCurrentLabel, ids::kMinimumLabel, ids::kElapsedLabel,
                     ids::kCountLabel, ids::kStdevLabel}) {
        QVERIFY2(fitsOnOneLine(*b.control(id), b.control(id)->font(), b.text(id)),
                 qPrintable(QStringLiteral("%1 (%2)").arg(b.text(id)).arg(id)));
      }
    }

    // The readouts' window ends above the Read Speed list, with a pixel of panel between.
    QRect window = readoutWindowRect();
    for (int id :
         {ids::kMaximumLabel, ids::kMaximumValue, ids::kMinimumLabel, ids::kMinimumValue}) {
      // Every maximum and minimum label and value lies wholly inside the readout window rectangle.
      QVERIFY(window.contains(b.control(id)->geometry()));
    }
    QRect speed = b.control(ids::kReadSpeedList)->geometry();
    // QRect::bottom() is top + height − 1, so bottom() + 1 is the first row below. Requiring it to
    // be above speed.top() leaves at least one free row. For example, bottom 199 needs the list to
    // start at row 201 or lower, leaving row 200 free.
    QVERIFY2(window.bottom() + 1 < speed.top(),
             qPrintable(QStringLiteral("%1 %2").arg(window.bottom()).arg(speed.top())));
    QImage panel = b.window->panelArea()->grab().toImage();
    QColor border(140, 190, 190);
    // The border colour must appear neither on the row above the list nor on its top row.
    for (int x = speed.left(); x < speed.right(); ++x) {
      QVERIFY(panel.pixelColor(x, speed.top() - 1) != border);
      QVERIFY(panel.pixelColor(x, speed.top()) != border);
    }
  }

  void sideButtonsAreReachedWithTabAndToggledWithSpace() {
    Bench b({"127.0.13.31"});
    // The order Tab must follow: the eight pages, then Run, then Stop.
    const int pagesRunStop[] = {mid::kFreqRatioPage, mid::kTimePeriodPage, mid::kVoltPage,
                                mid::kOtherMeasPage, mid::kUtilityPage,    mid::kGatePage,
                                mid::kLimitPage,     mid::kScalePage,      mid::kRunButton,
                                mid::kStopButton};
    // From the device list, Tab reaches every side button, the pages first in reading order.
    b.control(ids::kDeviceList)->setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> visited;
    // Records the focus widget after each of 80 Tab presses, starting from the device list. If the
    // cycle wraps, only first visits count below.
    for (int i = 0; i < 80; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited.push_back(QApplication::focusWidget());
    }
    auto position = [&](int id) {
      // Gives the index of the first visit, or visited.size() if the control never got focus.
      return std::find(visited.begin(), visited.end(), b.control(id)) - visited.begin();
    };
    for (int id : {mid::kCh1Button, mid::kFreqRatioPage, mid::kRunButton, mid::kStopButton}) {
      // The cast makes both sides signed for the comparison; the check fails for any id that Tab
      // never reached.
      QVERIFY2(position(id) < static_cast<long>(visited.size()), qPrintable(QString::number(id)));
    }
    for (std::size_t i = 1; i < std::size(pagesRunStop); ++i) {
      // Each key comes directly after the one before it, so no other widget sits between them in
      // the Tab chain.
      QCOMPARE(position(pagesRunStop[i]), position(pagesRunStop[i - 1]) + 1);
    }

    // Space on the focused Time & Period key opens its page; the key shows a focus mark.
    auto* key = b.button(mid::kTimePeriodPage);
    key->setFocus(Qt::TabFocusReason);
    QVERIFY(key->hasFocus());
    QTest::keyClick(key, Qt::Key_Space);
    QVERIFY(key->GetCheck());
    QVERIFY(!b.button(mid::kFreqRatioPage)->GetCheck());
    QVERIFY(b.button(mid::kPeriodButton)->isVisible());
    QCOMPARE(b.text(mid::kMeasurementLabel), QStringLiteral("Period Measurement"));
    auto* volt = b.button(mid::kVoltPage);
    // Grabs before and after focusing. A different image shows that focus draws a mark on the key.
    QImage unfocused = volt->grab().toImage();
    volt->setFocus(Qt::TabFocusReason);
    QVERIFY(volt->grab().toImage() != unfocused);
    // A click does not take the focus from where the user was typing.
    auto* count = b.control<QLineEdit>(ids::kStopCountEdit);
    // The edit holds focus when the page key is clicked. For focus to stay, the key must not take
    // focus on a click.
    count->setFocus();
    b.click(mid::kFreqRatioPage);
    QVERIFY(count->hasFocus());
    QVERIFY(b.button(mid::kFreqRatioPage)->GetCheck());
  }

  void screenReadersHearNamesAndPlainDescriptions() {
    Bench b({"127.0.13.32"});
    int named = 0;
    // Only visible lists are checked. The id comes from the object name after its first character,
    // for example "c1322" gives 1322. A name that is not numeric gives 0.
    for (QComboBox* list : b.window->findChildren<QComboBox*>()) {
      if (!list->isVisible()) continue;
      int id = list->objectName().mid(1).toInt();
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
      QVERIFY(a != nullptr);
      QCOMPARE(a->role(), QAccessible::ComboBox);
      QCOMPARE(a->text(QAccessible::Name), spokenName(id));
      QVERIFY(!a->text(QAccessible::Name).isEmpty());
      QCOMPARE(a->text(QAccessible::Value), list->currentText());
      // Each list exposes exactly one accessible child.
      QCOMPARE(a->childCount(), 1);
      ++named;
    }
    // At least ten visible lists must have been checked, so the loop did not pass trivially.
    QVERIFY2(named >= 10, qPrintable(QString::number(named)));
    QAccessibleInterface* speed =
        QAccessible::queryAccessibleInterface(b.control(ids::kReadSpeedList));
    QCOMPARE(speed->text(QAccessible::Name), QStringLiteral("Read speed"));
    QCOMPARE(speed->text(QAccessible::Value), QStringLiteral("100 ms"));

    int count = 0;
    // sideButtons sets count to the number of entries in the returned array.
    const SideButton* buttons = sideButtons(count);
    for (int i = 0; i < count; ++i) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b.control(buttons[i].id));
      QString description = a->text(QAccessible::Description);
      // The tooltip doubles an ampersand so it is not taken as a mnemonic. The spoken description
      // has it single, for example "A && B" is heard as "A & B".
      QCOMPARE(description, QString::fromLatin1(buttons[i].tooltip).replace("&&", "&"));
      QCOMPARE(a->text(QAccessible::Name), description);
    }
  }

  void aCloseDuringAFrozenReadIsHonouredWhenTheReadReturns() {
    AnsweringPrompter boxes;
    Bench b({"127.0.13.33"}, &boxes);
    b.click(mid::kRunButton);
    // Waits for a first reading, so the run is already reading from the counter when it falls
    // silent.
    QTRY_VERIFY_WITH_TIMEOUT(b.window->runController().state().readingCount >= 1, 10000);
    // The counter stops answering; a short read time-out stands in for the 15 s one.
    viSetAttribute(b.window->session().link().selected, VI_ATTR_TMO_VALUE, 700);
    b.counters[0]->simulator->setFault({sim::FaultKind::Silence});
    // The close box is pressed while the window waits for the reply: the request is queued
    // until the window handles events again.
    std::atomic<bool> requested{false};
    QWidget* window = b.window.get();
    // The thread only posts the request. invokeMethod with Qt::QueuedConnection runs the lambda on
    // the GUI thread once its event loop runs again, so no widget is touched from this thread.
    std::thread closer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      QMetaObject::invokeMethod(
          qApp, [window] { windowSystemClose(window); }, Qt::QueuedConnection);
      requested = true;
    });
    // QTRY_VERIFY_WITH_TIMEOUT keeps processing events while it polls, so the GUI thread goes on
    // running as it waits.
    QTRY_VERIFY_WITH_TIMEOUT(requested.load(), 5000);
    closer.join();
    // Waits up to 8 s for the shut-down, spinning the event loop so the timed-out read, its
    // message box and the queued close can all be handled.
    QTRY_VERIFY_WITH_TIMEOUT(b.window->shutDown(), 8000);
    QVERIFY(!b.window->isVisible());
    QVERIFY(!b.running());
    QCOMPARE(boxes.texts.size(), std::size_t(1));  // the failed read was still reported
    // The close also ended the instrument session.
    QCOMPARE(b.window->session().link().selected, instrument_link::kNoSession);
  }

  void startsWithoutAnInstrument() {
    Bench b({});
    QListWidget* list = b.control<QListWidget>(ids::kDeviceList);
    // With nothing found, the list holds one disabled placeholder row.
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Device Not Found"));
    QVERIFY(!list->isEnabled());
    QVERIFY(!b.window->menuAction(command::kRunStop)->isEnabled());
    // Start stays enabled even without a device, so it can report that none is connected, as
    // checked below.
    QVERIFY(b.window->menuAction(command::kRunStart)->isEnabled());
    QVERIFY(!b.window->panelModel().panelEnabled());
    QVERIFY(!b.control(mid::kInputGroup)->isEnabled());
    QVERIFY(!b.button(mid::kFreqRatioPage)->GetCheck());
    QVERIFY(!b.button(mid::kStopButton)->GetCheck());
    QVERIFY(!b.control(mid::kFreqButton)->isVisible());
    QCOMPARE(b.text(mid::kMeasurementLabel), QStringLiteral(" Measurement"));

    // The side buttons are inert: a click leaves them unchecked and starts nothing.
    b.click(mid::kFreqRatioPage);
    b.click(mid::kRunButton);
    QVERIFY(!b.button(mid::kFreqRatioPage)->GetCheck());
    QVERIFY(!b.button(mid::kRunButton)->GetCheck());
    QVERIFY(!b.running());
    QVERIFY(b.prompter.calls().empty());

    b.window->menuAction(command::kRunStart)->trigger();
    QCOMPARE(b.prompter.calls().size(), 1u);
    QCOMPARE(b.prompter.calls()[0].text, std::string("No Device Connected"));
    QCOMPARE(b.prompter.calls()[0].caption, std::string("Model 6284_AP"));
    QVERIFY(!b.running());
  }

  void startsWithTwoCountersAndIdentifiesTheFirst() {
    Bench b({"127.0.13.21", "127.0.13.22"});
    QListWidget* list = b.control<QListWidget>(ids::kDeviceList);
    QCOMPARE(list->count(), 2);
    // Each row reads model, "TCPIP" and address, joined by double dashes.
    QCOMPARE(list->item(0)->text(), QStringLiteral("6284--TCPIP--127.0.13.21"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("6284--TCPIP--127.0.13.22"));
    QCOMPARE(list->currentRow(), 0);
    QVERIFY(list->isEnabled());
    QCOMPARE(b.window->discovery().identifiedModel, std::string("6284"));
    QVERIFY(b.window->panelModel().panelEnabled());
    QVERIFY(b.control(mid::kInputGroup)->isEnabled());
    QVERIFY(b.button(mid::kFreqRatioPage)->GetCheck());
    QVERIFY(b.button(mid::kCh1Button)->GetCheck());
    QVERIFY(b.button(mid::kStopButton)->GetCheck());
    QVERIFY(!b.button(mid::kRunButton)->GetCheck());
    QVERIFY(b.button(mid::kFreqButton)->isVisible());
    QVERIFY(b.button(mid::kFreqButton)->GetCheck());
    QVERIFY(b.control(mid::kRatioPairList)->isVisible());
    QVERIFY(!b.control(mid::kPeriodButton)->isVisible());
    QVERIFY(!b.window->menuAction(command::kRunStop)->isEnabled());
    QCOMPARE(b.text(mid::kMeasurementLabel), QStringLiteral("Freq Measurement"));
    QCOMPARE(b.control<QGroupBox>(mid::kInputGroup)->title(), QStringLiteral("CH1"));
    QCOMPARE(b.control<QComboBox>(ids::kReadSpeedList)->currentText(), QStringLiteral("100 ms"));
    QCOMPARE(b.control<QComboBox>(ids::kDotsList)->currentText(), QStringLiteral("100"));
    QCOMPARE(b.text(ids::kDotsAxisLabel), QStringLiteral("100"));
    QCOMPARE(b.control<QLineEdit>(ids::kStopCountEdit)->text(), QStringLiteral("100"));
    // The stop-time picker starts within a minute of now, in either direction, since the
    // difference is taken as an absolute value.
    QVERIFY(std::abs(b.control<QDateTimeEdit>(ids::kStopTimePicker)
                         ->dateTime()
                         .secsTo(QDateTime::currentDateTime())) < 60);
    QVERIFY(b.prompter.calls().empty());

    // The first was asked who it is again when selected (no line feed); the second only
    // during the search.
    std::vector<std::string> first = b.counters[0]->messages();
    // The count matches only the exact string "*IDN?", without a line feed, which selecting the
    // device sends.
    QVERIFY(std::count(first.begin(), first.end(), "*IDN?") >= 1);
    std::vector<std::string> second = b.counters[1]->messages();
    // Exactly two queries with line feed, both from the search, and nothing after them.
    QCOMPARE(second, (std::vector<std::string>{"*IDN?\n", "*IDN?\n"}));

    // Selecting the second row makes it the target of the next commands.
    b.counters[1]->simulator->transcript().clear();
    list->setCurrentRow(1);
    // Clearing first makes this one query the only traffic, proving the selection went to the
    // second counter.
    QCOMPARE(b.counters[1]->messages(), std::vector<std::string>{"*IDN?"});
  }

  void pagesAndFunctionButtonsDriveThePanel() {
    Bench b({"127.0.13.23"});
    b.click(mid::kTimePeriodPage);
    QVERIFY(b.button(mid::kTimePeriodPage)->GetCheck());
    QVERIFY(!b.button(mid::kFreqRatioPage)->GetCheck());
    QVERIFY(b.button(mid::kPeriodButton)->isVisible());
    // Opening the page also checks its first function button, Period.
    QVERIFY(b.button(mid::kPeriodButton)->GetCheck());
    QVERIFY(!b.control(mid::kFreqButton)->isVisible());
    QCOMPARE(b.text(mid::kMeasurementLabel), QStringLiteral("Period Measurement"));

    b.click(mid::kEdgeButton);
    QCOMPARE(b.window->panelModel().settings().function, measure::MeasurementFunction::Edge);
    QVERIFY(b.button(mid::kEdgeButton)->GetCheck());
    QVERIFY(!b.button(mid::kPeriodButton)->GetCheck());
    QVERIFY(b.button(mid::kCh2Button)->isVisible());
    QVERIFY(!b.control(mid::kSlopeList1)->isEnabled());  // Edge takes the slope from its list
    // Edge's default level on CH1 is 10; on CH2 it is 90, as checked below.
    QCOMPARE(b.control<QComboBox>(mid::kLevelPercentList1)->currentText(), QStringLiteral("10"));
    b.click(mid::kEdgeButton);  // the checked function button stays checked
    QVERIFY(b.button(mid::kEdgeButton)->GetCheck());

    b.click(mid::kCh2Button);
    QCOMPARE(b.control<QGroupBox>(mid::kInputGroup)->title(), QStringLiteral("CH2"));
    QVERIFY(b.control(mid::kSlopeList2)->isVisible());
    QVERIFY(!b.control(mid::kSlopeList1)->isVisible());
    QCOMPARE(b.control<QComboBox>(mid::kLevelPercentList2)->currentText(), QStringLiteral("90"));

    // A list forwards its selection: Freq on channel 2 routes the inputs to channel 2.
    b.click(mid::kFreqRatioPage);
    auto* channel = b.control<QComboBox>(mid::kFreqChannelList);
    // One step down in the channel list selects index 1. The model stores it as freqChannel 1 and
    // switches the inputs to channel 2.
    QTest::keyClick(channel, Qt::Key_Down);
    QCOMPARE(b.window->panelModel().settings().choices.freqChannel, 1);
    QVERIFY(b.window->panelModel().settings().useChannel2);
    QVERIFY(b.button(mid::kCh2Button)->GetCheck());
    QVERIFY(!b.button(mid::kCh1Button)->isVisible());

    // An edit forwards its text; a settings page refuses Volt through the prompter.
    b.click(mid::kVoltPage);
    QVERIFY(b.control(mid::kVoltQuantityList)->isVisible());
    QVERIFY(!b.control(mid::kLevelModeList2)->isEnabled());
    b.click(mid::kLimitPage);
    // The refusal comes through the prompter, and the checked page stays Volt.
    QCOMPARE(b.prompter.calls().size(), 1u);
    QCOMPARE(b.prompter.calls()[0].text, std::string("Volt does not support Limit configure !"));
    QVERIFY(!b.button(mid::kLimitPage)->GetCheck());
    QVERIFY(b.button(mid::kVoltPage)->GetCheck());

    b.click(mid::kOtherMeasPage);
    b.click(mid::kDutyCycleButton);
    b.click(mid::kScalePage);
    QVERIFY(b.control(mid::kScaleEdit)->isVisible());
    // Typing inserts one character, so the expected "1.05" means the edit held "1.0" with the
    // cursor at its end.
    QTest::keyClicks(b.control(mid::kScaleEdit), QStringLiteral("5"));
    QCOMPARE(b.window->panelModel().settings().scaleOffset.scale, std::string("1.05"));
    QVERIFY(b.window->panelModel().settings().scaleOffset.on);
  }

  void aFrequencyRunOfFiveFromTheRunButton() {
    Bench b({"127.0.13.24"});
    // The two stop conditions exclude each other.
    b.click(ids::kStopTimeCheck);
    b.click(ids::kStopCountCheck);
    QVERIFY(!b.control<QCheckBox>(ids::kStopTimeCheck)->isChecked());
    QVERIFY(b.control<QCheckBox>(ids::kStopCountCheck)->isChecked());
    auto* count = b.control<QLineEdit>(ids::kStopCountEdit);
    // Checking the count focuses its edit with "100" selected, so typing "5" replaces it and the
    // stop count becomes 5.
    QVERIFY(count->hasFocus());
    QCOMPARE(count->selectedText(), QStringLiteral("100"));
    QTest::keyClicks(count, QStringLiteral("5"));
    // Clearing the transcript leaves only the run's traffic, whose first command selects the
    // function.
    b.counters[0]->simulator->transcript().clear();

    b.click(mid::kRunButton);
    QVERIFY(b.running());
    QVERIFY(b.button(mid::kRunButton)->GetCheck());
    QVERIFY(!b.button(mid::kStopButton)->GetCheck());
    QVERIFY(b.window->menuAction(command::kRunStop)->isEnabled());
    QVERIFY(!b.window->menuAction(command::kRunStart)->isEnabled());
    QVERIFY(!b.window->menuAction(command::kAbout)->isEnabled());
    QVERIFY(!b.control(ids::kDeviceList)->isEnabled());
    // A second click while running does not uncheck Run.
    b.click(mid::kRunButton);  // Run stays checked while running
    QVERIFY(b.button(mid::kRunButton)->GetCheck());

    // The run ends by itself once it has made five readings.
    QTRY_VERIFY_WITH_TIMEOUT(!b.running(), 10000);
    QCOMPARE(b.text(ids::kCountValue), QStringLiteral("5"));
    // The current reading has one space before the unit; the maximum and minimum have two, and the
    // comparisons are exact.
    QCOMPARE(b.text(ids::kCurrentValue), QStringLiteral("10.0000000000 M Hz"));
    QCOMPARE(b.text(ids::kMaximumValue), QStringLiteral("10.0000000000 M  Hz"));
    QCOMPARE(b.text(ids::kMinimumValue), QStringLiteral("10.0000000000 M  Hz"));
    QCOMPARE(b.text(ids::kStdevValue), QStringLiteral("0  Hz"));
    QVERIFY(b.text(ids::kElapsedValue).endsWith(QLatin1Char('s')));
    QCOMPARE(b.text(mid::kMeasurementLabel), QStringLiteral("Freq Measurement"));
    QVERIFY(!b.button(mid::kRunButton)->GetCheck());
    QVERIFY(b.button(mid::kStopButton)->GetCheck());
    QVERIFY(!b.window->menuAction(command::kRunStop)->isEnabled());
    QVERIFY(b.control(ids::kDeviceList)->isEnabled());

    // Everything after the last continuous-mode start must be one "fetch?\n" per reading, five
    // here, then the stop of continuous mode.
    std::vector<std::string> run = b.messagesAfter(*b.counters[0], "INIT:CONT ON");
    std::vector<std::string> expected(5, "fetch?\n");
    expected.push_back("INIT:CONT OFF");
    QCOMPARE(run, expected);
    std::vector<std::string> all = b.counters[0]->messages();
    QCOMPARE(all.front(), std::string("FUNC 'FREQ 1'"));

    // Constant readings: a flat blue trace through the middle of the graph.
    const QImage& picture = b.control<TrendGraph>(ids::kTrendGraph)->picture();
    int blue = 0;
    // Scans three rows around the middle over the first 25 columns, 75 pixels in all. At least 15
    // must be pure blue.
    for (int y = picture.height() / 2 - 1; y <= picture.height() / 2 + 1; ++y) {
      for (int x = 0; x < 25; ++x) blue += picture.pixelColor(x, y) == QColor(0, 0, 255);
    }
    QVERIFY2(blue >= 15, qPrintable(QString::number(blue)));
    QVERIFY(b.prompter.calls().empty());

    // After the stop the graph is drawn once more when the pointer comes into the window.
    auto* graph = b.control<TrendGraph>(ids::kTrendGraph);
    QImage drawn = graph->picture();
    // Erasing changes the picture. Moving the pointer from outside the redraw rectangle into it
    // draws the graph again, but only the first time after a stop.
    graph->erase();
    QVERIFY(graph->picture() != drawn);
    QWidget* panel = b.window->panelArea();
    QTest::mouseMove(panel, QPoint(2, 100));  // outside the redraw rectangle
    QTest::mouseMove(panel, QPoint(300, 300));
    QCOMPARE(graph->picture(), drawn);
    graph->erase();
    QTest::mouseMove(panel, QPoint(2, 100));
    QTest::mouseMove(panel, QPoint(300, 300));
    QVERIFY(graph->picture() != drawn);  // only once
  }

  void stopEndsARunAndAnNCountOutOfRangeIsRefused() {
    Bench b({"127.0.13.25"});
    b.click(ids::kStopCountCheck);
    // The selected "100" is replaced by "0", which is out of range. Run is then refused with
    // kStopCountRangeText and focus goes back to the edit.
    QTest::keyClicks(b.control(ids::kStopCountEdit), QStringLiteral("0"));
    b.click(mid::kRunButton);
    QVERIFY(!b.running());
    QCOMPARE(b.prompter.calls().size(), 1u);
    QCOMPARE(b.prompter.calls()[0].text, std::string(kStopCountRangeText));
    QVERIFY(!b.button(mid::kRunButton)->GetCheck());
    QVERIFY(b.control(ids::kStopCountEdit)->hasFocus());

    // With the count unchecked, no stop condition is left, so the run goes on until Stop.
    b.click(ids::kStopCountCheck);  // no stop condition
    b.control<QLineEdit>(ids::kStopCountEdit)->setText(QStringLiteral("100"));
    b.click(mid::kRunButton);
    QTRY_VERIFY_WITH_TIMEOUT(b.window->runController().state().readingCount >= 2, 10000);
    b.click(mid::kStopButton);
    QVERIFY(!b.running());
    QVERIFY(b.button(mid::kStopButton)->GetCheck());
    QVERIFY(!b.button(mid::kRunButton)->GetCheck());
    // The stop of continuous mode is sent within the click itself, before any waiting.
    QCOMPARE(b.counters[0]->messages().back(), std::string("INIT:CONT OFF"));
    int count = b.window->runController().state().readingCount;
    // At the default 100 ms read speed, 300 ms would allow about three more readings if the timer
    // still ran.
    QTest::qWait(300);  // the timer is gone: no further readings
    QCOMPARE(b.window->runController().state().readingCount, count);
  }

  void aRunWithSavingOnStoresEveryReadingInTheChosenSlot() {
    Bench b({"127.0.13.29"});
    QCOMPARE(b.window->recordSettings().deviceCount, 1);
    // Saving is off at start, so the test sets the record settings directly.
    QVERIFY(!b.window->recordSettings().saveEnabled);  // saving starts off at every start
    // What the Setting Mode dialog sets when the user picks slot 3 with Save on.
    b.window->recordSettings().saveEnabled = true;
    b.window->recordSettings().slotNumber = 3;
    b.click(ids::kStopCountCheck);
    // The selected "100" is replaced by "4", so the run stops after four readings.
    QTest::keyClicks(b.control(ids::kStopCountEdit), QStringLiteral("4"));
    b.click(mid::kRunButton);
    QTRY_VERIFY_WITH_TIMEOUT(!b.running(), 10000);
    QVERIFY(!b.window->recordStore().recording());  // closed by the stop

    records::SlotReader reader;
    // Opens the file of the chosen slot, 3, through the store's own path.
    QVERIFY(reader.open(b.window->recordStore().slotPath(3)).ok());
    std::int64_t rows = 0;
    QVERIFY(reader.rowCount(rows).ok());
    QCOMPARE(rows, std::int64_t(4));
    records::Statistics stats;
    QVERIFY(reader.statistics(stats).ok());
    // Readings carry no noise, so the stored maximum is exactly 10 MHz.
    QCOMPARE(*stats.maximum, 10.0e6);
    std::optional<double> stamp;
    QVERIFY(reader.startStamp(stamp).ok());
    QVERIFY(stamp.has_value());
    QVERIFY(b.prompter.calls().empty());
  }

  void aboutDialogSwitchesTheLanguage() {
    Bench b({"127.0.13.26"});
    auto* slope = b.control<QComboBox>(mid::kSlopeList1);
    // One step down selects index 1. The check at the end shows relabelling keeps it.
    QTest::keyClick(slope, Qt::Key_Down);  // "Neg"
    QCOMPARE(slope->currentIndex(), 1);

    // From the Help menu the texts are applied again at once.
    whenAboutOpens([](CAboutDlg& about) {
      QCOMPARE(about.languageList()->currentText(), QStringLiteral("English(U.S)"));
      about.languageList()->setCurrentIndex(2);  // Chinese(S.C)
      QTest::mouseClick(about.findChild<QWidget*>(QStringLiteral("c1322")), Qt::LeftButton);
    });
    // Blocks until the dialog has closed, so the checks below see what it applied.
    b.window->menuAction(command::kAbout)->trigger();
    const std::string simplified = "Chinese(Simplify)";
    QCOMPARE(b.language.currentLanguage(), simplified);
    // Looks up texts by id in the file itself. The setting text must differ from the English word,
    // proving the language really changed.
    QString setting = fileText(simplified, "651");
    QVERIFY(setting != QStringLiteral("Setting"));
    QCOMPARE(b.window->menuBarWidget()->actions()[0]->text(), setting);
    QCOMPARE(b.window->menuAction(command::kRunStart)->text(), fileText(simplified, "672"));
    QCOMPARE(b.text(ids::kDeviceListLabel), fileText(simplified, "501"));
    QCOMPARE(b.control<QCheckBox>(ids::kStopCountCheck)->text(), fileText(simplified, "802"));
    QCOMPARE(b.button(mid::kFreqButton)->text(), fileText(simplified, "581"));
    QCOMPARE(slope->itemText(0), fileText(simplified, "533"));
    QCOMPARE(slope->itemText(1), fileText(simplified, "534"));
    QCOMPARE(slope->currentIndex(), 1);
    // The measurement label is the function button's text, a space, then the text of id "806".
    QCOMPARE(b.text(mid::kMeasurementLabel),
             fileText(simplified, "581") + QLatin1Char(' ') + fileText(simplified, "806"));

    // From the window's system menu the language changes, but these texts stay until the next
    // Help > About.
    whenAboutOpens([](CAboutDlg& about) {
      QCOMPARE(about.languageList()->currentText(), QStringLiteral("Chinese(S.C)"));
      about.languageList()->setCurrentIndex(1);  // Chinese(T.C)
      about.commit();
    });
    // The system menu's first action opens the same dialog. The language changes, but the menu
    // keeps the Simplified text.
    b.window->systemMenu()->actions()[0]->trigger();
    QCOMPARE(b.language.currentLanguage(), std::string("Chinese(Traditional)"));
    QCOMPARE(b.window->menuBarWidget()->actions()[0]->text(), setting);

    // Closing with Escape keeps the language; Help > About still applies its texts.
    whenAboutOpens([](CAboutDlg& about) {
      // Choosing another language and then pressing Escape rejects the dialog, so Traditional
      // stays the current language.
      about.languageList()->setCurrentIndex(0);
      QTest::keyClick(&about, Qt::Key_Escape);
    });
    b.window->menuAction(command::kAbout)->trigger();
    QCOMPARE(b.language.currentLanguage(), std::string("Chinese(Traditional)"));
    // The Help path applies the texts even after a rejection, so the menu now shows the
    // Traditional text.
    QCOMPARE(b.window->menuBarWidget()->actions()[0]->text(),
             fileText("Chinese(Traditional)", "651"));

    // A press on a free point drags the dialog.
    whenAboutOpens([](CAboutDlg& about) {
      QPoint before = about.pos();
      QWidget* page = about.languageList()->parentWidget();
      // Pressing at (150,120) and releasing at (180,140) must move the dialog by the same (30,20).
      QTest::mousePress(page, Qt::LeftButton, {}, QPoint(150, 120));
      QTest::mouseMove(page, QPoint(180, 140));
      QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(180, 140));
      QCOMPARE(about.pos(), before + QPoint(30, 20));
      about.reject();
    });
    b.window->menuAction(command::kAbout)->trigger();

    // The link opens the maker's address.
    whenAboutOpens([](CAboutDlg& about) {
      // The click reaches the openUrl hook once, with makerUrl().
      QTest::mouseClick(about.link(), Qt::LeftButton);
      about.reject();
    });
    b.window->menuAction(command::kAbout)->trigger();
    QCOMPARE(b.opened.size(), std::size_t(1));
    QCOMPARE(b.opened[0], makerUrl());
  }

  void menuCommandsOpenTheSideDialogs() {
    Bench b({"127.0.13.28"});
    // Pairs each menu command with the class name of the dialog it opens, as metaObject reports
    // it, including its namespace.
    struct Case {
      int command;
      const char* dialogClass;
    } cases[] = {
        {command::kSettingMode, "records_dialogs::CSettingModeDlg"},
        {command::kViewRecord, "records_dialogs::CViewRecordDlg"},
        {command::kChartRecord, "records_dialogs::CChartRecordDlg"},
        {command::kCommandControl, "console::CCommandControlDlg"},
        {command::kTcpipAddresses, "console::CTcpipAddressDlg"},
    };
    for (const Case& c : cases) {
      QString opened;
      // Posted before the trigger, so it runs inside the modal loop, records the dialog's class
      // and closes it. If no modal dialog is open, opened stays empty and the comparison fails.
      QTimer::singleShot(0, [&opened] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr) {
          opened = QString::fromLatin1(modal->metaObject()->className());
          modal->close();
        }
      });
      b.window->menuAction(c.command)->trigger();
      QCOMPARE(opened, QString::fromLatin1(c.dialogClass));
    }
    // Closing the TCP/IP dialog any way refreshes the list, probing only the typed addresses:
    // with all four at 0.0.0.0 no TCP/IP counter is listed.
    QCOMPARE(b.window->discovery().total, 0);
  }

  void returnAndEscapeDoNothing() {
    Bench b({});
    // The window is a QDialog, so Return or Escape handled as a dialog key would emit finished.
    QSignalSpy finished(b.window.get(), &QDialog::finished);
    auto* count = b.control<QLineEdit>(ids::kStopCountEdit);
    // No returnPressed means Return and Enter never reached the line edit.
    QSignalSpy returnPressed(count, &QLineEdit::returnPressed);
    count->setFocus();
    QTest::keyClick(count, Qt::Key_Return);
    QTest::keyClick(count, Qt::Key_Enter);
    QTest::keyClick(b.window.get(), Qt::Key_Escape);
    QTest::keyClick(b.window.get(), Qt::Key_Return);
    QVERIFY(b.window->isVisible());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(returnPressed.count(), 0);
    // Only the close box sets shutDown and emits finished, exactly once.
    QVERIFY(!b.window->shutDown());
    b.window->close();  // the close box ends it
    QCOMPARE(finished.count(), 1);
    QVERIFY(b.window->shutDown());
  }

  void closingDuringARunWaitsAndReturnsTheCountersToLocal() {
    Bench b({"127.0.13.27", "127.0.13.28"});
    auto* speed = b.control<QComboBox>(ids::kReadSpeedList);
    // One step down selects 300 ms.
    QTest::keyClick(speed, Qt::Key_Down);  // 300 ms
    QCOMPARE(speed->currentText(), QStringLiteral("300 ms"));
    b.click(mid::kRunButton);
    QTRY_VERIFY_WITH_TIMEOUT(b.window->runController().state().readingCount >= 1, 10000);
    // Clears transcripts and sleeps once a reading exists, so only the closing traffic is left to
    // check.
    for (auto& c : b.counters) c->simulator->transcript().clear();
    b.sleeper.slept.clear();

    auto started = std::chrono::steady_clock::now();
    // close() returns only after the shut-down is finished, so the time measured covers the whole
    // wait.
    b.window->close();
    auto waited = std::chrono::steady_clock::now() - started;
    QVERIFY(!b.running());
    // The close requests a single 600 ms pause through the sleeper. Because the sleeper really
    // sleeps, at least 600 ms pass.
    QCOMPARE(b.sleeper.slept, std::vector<int>{600});
    QVERIFY(waited >= std::chrono::milliseconds(600));
    // The running counter first leaves continuous mode, then receives the local command. The idle
    // one gets only the local command.
    QCOMPARE(b.counters[0]->messages(), (std::vector<std::string>{"INIT:CONT OFF", kLocal}));
    QCOMPARE(b.counters[1]->messages(), std::vector<std::string>{kLocal});
    QCOMPARE(b.window->session().link().selected, instrument_link::kNoSession);
  }
};

// QTEST_MAIN creates the application and runs each private slot as a test. The included .moc file
// supplies the Q_OBJECT metadata those slots need.
QTEST_MAIN(FrontPanelTest)
#include "front_panel_test.moc"
