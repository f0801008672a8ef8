/*
 * Builds and runs the counter's main front panel: a dialog that owns the measurement session and
 * shows its panel model as Qt widgets. The constructor takes injected services where given and
 * creates its own otherwise, creates the session with a ticker and the view, builds the menu and
 * the panel, searches the instruments and applies the start-up language. Widgets are made from the
 * session's control ids and registered by id in w_.controls. Their user signals go back to the
 * session by id, and all texts are rewritten from the language table when the language changes.
 * ClosePreservingPrompter holds back a close that arrives while a link message is pending until
 * its box has returned; done and the destructor both shut the session down.
 */
#include "shell/window/front_panel_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "common/vocabulary.h"
#include "console/command_control_dlg.h"
#include "console/tcpip_address_dlg.h"
#include "controls/font_static.h"
#include "controls/frame_group_box.h"
#include "controls/icon_toggle_button.h"
#include "controls/message_box_prompter.h"
#include "controls/named_combo_box.h"
#include "controls/panel_pictures.h"
#include "language/language_ids.h"
#include "measure/control_ids.h"
#include "records/dialogs/chart_record_dlg.h"
#include "records/dialogs/setting_mode_dlg.h"
#include "records/dialogs/view_record_dlg.h"
#include "shell/window/front_panel_layout.h"
#include "shell/window/timer_ticker.h"
#include "shell/window/trend_graph.h"

namespace shell::window {

// Before showing the box, pending events are processed once. draining_ keeps a message raised from
// inside that processing from draining again, and closeEvent reads it to postpone the window's
// close.
int ClosePreservingPrompter::message(const std::string& text, const std::string& caption, Icon icon,
                                     Buttons buttons) {
  if (!draining_) {
    draining_ = true;
    // Mouse and key input is excluded, so no click or key press is acted on in the middle of an
    // exchange; paints, timers and other queued events still run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    draining_ = false;
  }
  int result = inner_.message(text, caption, icon, buttons);
  if (closeRequested_) {
    // Honoured once the call that showed the box has returned to the event loop.
    closeRequested_ = false;
    // The QPointer skips the close if the window has been destroyed before the queued call runs.
    QTimer::singleShot(0, &window_, [w = QPointer<QWidget>(&window_)] {
      if (w) w->close();
    });
  }
  return result;
}

namespace {

using measure::ControlKind;
namespace mid = measure::ids;

// String resource 101: the entry the window adds to its system menu.
constexpr const char* kSystemAboutText = "About Model 6284_AP(&A)...";
// Colour of the digits of the three large readouts; kReadoutWindow is both their background and
// the fill of the readout plate.
const QColor kReadoutColour(0, 128, 128);

// The panel's surface: a light metal front with a display bezel around the graph, a window
// behind the readouts and plates behind the keys and the page controls.
const QColor kReadoutWindow(243, 250, 250);

// Paints the panel's background only; the controls are separate child widgets placed over it at
// fixed coordinates.
class PanelSurface : public QWidget {
 public:
  explicit PanelSurface(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient metal(0, 0, 0, height());
    metal.setColorAt(0, QColor(241, 242, 244));
    metal.setColorAt(1, QColor(225, 228, 232));
    p.fillRect(rect(), metal);
    // Each rectangle is inset by half a pixel so that the 1-pixel antialiased border falls on
    // whole pixels instead of blurring across two.
    auto plate = [&](QRectF r, QColor fill, QColor border, qreal radius) {
      p.setPen(QPen(border, 1));
      p.setBrush(fill);
      p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    };
    // Coordinates are panel pixels. The readout plate takes its rectangle from the layout, so it
    // moves with the readouts.
    plate({16, 8, 486, 332}, QColor(250, 251, 252), QColor(176, 182, 190), 6);    // graph bezel
    plate(readoutWindowRect(), kReadoutWindow, QColor(140, 190, 190), 5);         // readouts
    plate({16, 339, 466, 88}, QColor(214, 218, 223), QColor(164, 170, 178), 8);   // keys
    plate({16, 429, 486, 140}, QColor(234, 237, 240), QColor(192, 197, 204), 6);  // pages
  }
};

// Items fill the combo boxes in this order. Index 0 ("100 ms") and index 1 ("100" dots) are the
// start-up selections set in the constructor.
const char* const kReadSpeeds[] = {"100 ms", "300 ms", "500 ms", "1000 ms", "2000 ms"};
const char* const kDots[] = {"50", "100", "200", "300", "500", "1000"};

// Captions of the window's own statics, with their language ids.
struct StaticText {
  int control;
  // Language id passed to lookup; english is the text returned when no translation is found.
  int textId;
  const char* english;
};
// buildReadouts and ApplyMainWindowTexts both walk this table. Each control listed must already be
// in w_.controls when texts are applied, or at() throws.
constexpr StaticText kStaticTexts[] = {
    {ids::kDeviceListLabel, 501, "Devices and Interfaces"},
    {ids::kReadSpeedLabel, 503, "Read Speed:"},
    {ids::kDotsLabel, 504, "Dots:"},
    {ids::kMaximumLabel, 505, "Max:"},
    {ids::kCurrentLabel, 506, "Current:"},
    {ids::kMinimumLabel, 507, "Min:"},
    {ids::kStopTimeCheck, 801, "Stop Time"},
    {ids::kStopCountCheck, 802, "Stop After N count"},
    {ids::kElapsedLabel, 803, "Elapsed:"},
    {ids::kCountLabel, 804, "Count:"},
    {ids::kStdevLabel, 805, "STDEV:"},
};

}  // namespace

// ---- construction: the start-up steps of the main window ------------------------------------

CFrontPanelDlg::CFrontPanelDlg(FrontPanelEnvironment environment, QWidget* parent)
    : QDialog(parent),
      ownPrompter_(environment.prompter ? nullptr
                                        : std::make_unique<controls::MessageBoxPrompter>(this)),
      ownSleeper_(environment.sleeper ? nullptr : std::make_unique<instrument_link::RealSleeper>()),
      linkPrompter_(environment.prompter ? *environment.prompter : *ownPrompter_, *this),
      prompter_(environment.prompter ? *environment.prompter : *ownPrompter_),
      language_(environment.language ? *environment.language : language::processLanguageTable()),
      openUrl_(environment.openUrl ? environment.openUrl : UrlOpener([](const QUrl& url) {
        // Used when no opener is injected. The own prompter and sleeper are likewise made only
        // when the environment lacks them, and the references bind to whichever exists, so the
        // owned members must be declared before the ones that bind to them.
        QDesktopServices::openUrl(url);
      })),
      view_(w_, *this, prompter_,
            [this](int id, const std::string& english) { return lookup(id, english); }) {
  setObjectName(QStringLiteral("c102"));
  setWindowTitle(QString::fromLatin1(common::kProgramTitle));
  // A fixed frame with caption, system menu and minimise box, shown in the task bar.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // Times New Roman 10 pt, drawn a pixel smaller so the wider free replacement fonts keep to
  // the same layout.
  setFont(controls::panelFont(QStringLiteral("Times New Roman"), 12));

  // The session: instruments, measurement, run and records. The link's failures are reported
  // right after a blocking exchange: see ClosePreservingPrompter.
  ticker_ = std::make_unique<TimerTicker>([this] { session_->tick(); });
  // The session gets pointers to the dialog's prompters, sleeper and ticker, so these must live as
  // long as the session. The ticker's callback reads session_, which is set only a few lines
  // below.
  frontpanel::SessionServices services;
  services.prompter = &prompter_;
  services.linkPrompter = &linkPrompter_;
  services.sleeper = environment.sleeper ? environment.sleeper : ownSleeper_.get();
  services.ticker = ticker_.get();
  services.recordFolder = environment.recordFolder;
  // The same lookup the view uses, so the session's texts follow the current language too.
  services.text = [this](int id, const std::string& english) { return lookup(id, english); };
  session_ = std::make_unique<frontpanel::FrontPanelSession>(std::move(services), view_);
  view_.attach(*session_);

  // The system menu entry, the icons, the side buttons and the menu with Run Stop greyed.
  buildMenu();
  setWindowIcon(controls::programIcon());
  buildPanel();
  // menuAction returns null for an unknown id, so kRunStop must be one of the menu's command ids.
  menuAction(command::kRunStop)->setEnabled(false);

  // The search (nothing is identified while the list is built).
  session_->searchInstruments();

  // Run options and readouts; the panel's own defaults (function none, previous -2, the
  // default entry texts) come with the panel model.
  w_.readSpeed->setCurrentIndex(0);
  // Index 1 is "100" in kDots, which matches the axis text and the setDots value set below.
  w_.dots->setCurrentIndex(1);
  const records::Rgb& pen = session_->recordSettings().drawColor;
  w_.graph->setPenColour(QColor(pen.red, pen.green, pen.blue));

  // The language is chosen before any text is applied; ApplyMainWindowTexts then uses whatever
  // language this made current.
  language::chooseStartupLanguage(language_, prompter_);

  w_.dotsAxis->setText(QStringLiteral("100"));
  session_->setDots("100");
  ApplyMainWindowTexts(language_.currentLanguage());
  w_.stopCount->setText(QStringLiteral("100"));
  w_.stopTime->setDateTime(QDateTime::currentDateTime());
  // The size is fixed because every control sits at absolute coordinates.
  setFixedSize(kWindowWidth, kWindowHeight);

  session_->selectFirstInstrument();
  // This must come after all controls exist, since watchPointer reaches only the children present
  // now. The application-wide filter then passes this window's key presses and pointer moves to
  // eventFilter.
  watchPointer(this);
  qApp->installEventFilter(this);
}

// The filter is removed first, so no event reaches eventFilter while the session is being shut
// down.
CFrontPanelDlg::~CFrontPanelDlg() {
  qApp->removeEventFilter(this);
  session_->shutdown();
}

// Entries come from the language module's menu table. e.position counts slots including
// separators: an entry at position 3 that follows one at 0 gets two separators before it. Each
// action is stored in w_.actions under its command id and routes to onCommand.
void CFrontPanelDlg::buildMenu() {
  w_.menuBar = new QMenuBar(this);
  w_.menuBar->setObjectName(QStringLiteral("c145"));
  std::vector<language::MenuText> menus = language::mainMenuTexts();
  for (const language::MenuText& m : menus) {
    QMenu* menu = w_.menuBar->addMenu(
        QString::fromUtf8(m.titleEnglish.data(), static_cast<int>(m.titleEnglish.size())));
    int position = 0;
    for (const language::MenuEntryText& e : m.entries) {
      for (; position < e.position; ++position) menu->addSeparator();
      QAction* action =
          menu->addAction(QString::fromUtf8(e.english.data(), static_cast<int>(e.english.size())));
      action->setObjectName(QStringLiteral("m%1").arg(e.commandId));
      action->setData(e.commandId);
      int id = e.commandId;
      connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
      w_.actions[id] = action;
      ++position;
    }
  }
  // Linux desktops offer no system menu a program can add to; the entry lives in the window's
  // own context menu instead (right click on a free part of the panel).
  w_.systemMenu = new QMenu(this);
  w_.systemMenu->setObjectName(QStringLiteral("systemMenu"));
  QAction* about = w_.systemMenu->addAction(QString::fromLatin1(kSystemAboutText));
  about->setObjectName(QStringLiteral("m%1").arg(command::kSystemAbout));
  connect(about, &QAction::triggered, this, [this] { AboutCommand(false); });

  // setMenuBar puts the bar above the panel, which buildPanel adds as the layout's widget;
  // layout() in buildPanel relies on this layout existing.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(w_.menuBar);
}

void CFrontPanelDlg::buildPanel() {
  w_.panel = new PanelSurface(this);
  w_.panel->setObjectName(QStringLiteral("panel"));
  layout()->addWidget(w_.panel);
  buildModelControls();
  buildSideButtons();
  buildReadouts();
  buildRunOptions();
  orderTabs();
}

// Tab goes down the left side (pages, Run, Stop, then the open page's controls), then down the
// right side (devices, run options, channels, channel inputs).
void CFrontPanelDlg::orderTabs() {
  std::vector<QWidget*> chain;
  int count = 0;
  const SideButton* buttons = sideButtons(count);
  auto isChannelButton = [](int id) {
    return id == mid::kCh1Button || id == mid::kCh2Button || id == mid::kCh3Button;
  };
  for (int i = 0; i < count; ++i) {
    if (!isChannelButton(buttons[i].id)) chain.push_back(w_.controls.at(buttons[i].id));
  }
  for (int id : session_->panel().controlIds()) {
    // The controls that are neither side buttons nor in the input group, and not the group itself:
    // the open page's controls.
    if (findSideButton(id) == nullptr && !insideInputGroup(id) && id != mid::kInputGroup) {
      chain.push_back(w_.controls.at(id));
    }
  }
  for (QWidget* w :
       std::initializer_list<QWidget*>{w_.deviceList, w_.readSpeed, w_.dots, w_.stopTimeCheck,
                                       w_.stopTime, w_.stopCountCheck, w_.stopCount}) {
    chain.push_back(w);
  }
  for (int i = 0; i < count; ++i) {
    if (isChannelButton(buttons[i].id)) chain.push_back(w_.controls.at(buttons[i].id));
  }
  for (int id : session_->panel().controlIds()) {
    if (insideInputGroup(id)) chain.push_back(w_.controls.at(id));
  }
  // Links neighbours pairwise: the chain [a, b, c] gives setTabOrder(a, b), then setTabOrder(b,
  // c). Every id looked up with at() above must already have been placed.
  for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

// Every control is registered here. It gets its object name and, when the layout knows the id, its
// rectangle. A second widget placed under the same id replaces the first in the map.
void CFrontPanelDlg::place(QWidget* widget, int id) {
  widget->setObjectName(objectNameOf(id));
  if (std::optional<QRect> rect = controlRect(id)) widget->setGeometry(*rect);
  w_.controls[id] = widget;
}

QWidget* CFrontPanelDlg::createModelWidget(int id) {
  // Channel inputs are children of the input group, so their rectangles are relative to the group;
  // all other controls are relative to the panel.
  QWidget* parent = insideInputGroup(id) ? static_cast<QWidget*>(w_.inputGroup) : w_.panel;
  frontpanel::FrontPanelSession& session = *session_;
  switch (session.panel().kind(id)) {
    case ControlKind::Button: {
      auto* b = new controls::IconToggleButton(controls::IconToggleButton::Kind::Toggle, parent);
      if (findSideButton(id) == nullptr) {  // a function button of a page
        b->SetTextColour(QColor(33, 37, 41));
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
      }
      connect(b, &QAbstractButton::clicked, this, [&session, id] { session.click(id); });
      return b;
    }
    case ControlKind::Label:
      return new QLabel(parent);
    case ControlKind::List: {
      auto* c = new controls::NamedComboBox(parent);
      c->setAccessibleName(spokenName(id));
      // activated fires only on a user's choice, not on setCurrentIndex from code, so refilling a
      // list does not echo back to the session.
      connect(c, &QComboBox::activated, this,
              [&session, id](int index) { session.select(id, index); });
      return c;
    }
    case ControlKind::Edit: {
      auto* e = new QLineEdit(parent);
      e->setAccessibleName(spokenName(id));
      // A limit of 0 means none, and Qt's default length stays.
      if (std::size_t limit = session.panel().maxLength(id)) {
        e->setMaxLength(static_cast<int>(limit));
      }
      // textEdited, unlike textChanged, does not fire for setText from code.
      connect(e, &QLineEdit::textEdited, this,
              [&session, id](const QString& text) { session.editText(id, text.toStdString()); });
      return e;
    }
    case ControlKind::Check: {
      auto* c = new QCheckBox(parent);
      connect(c, &QCheckBox::clicked, this, [&session, id] { session.click(id); });
      return c;
    }
    case ControlKind::Group:
      return new controls::FrameGroupBox(parent);
  }
  return nullptr;
}

void CFrontPanelDlg::buildModelControls() {
  // The group first, so the channel inputs can go inside it.
  w_.inputGroup = new controls::FrameGroupBox(w_.panel);
  place(w_.inputGroup, mid::kInputGroup);
  for (int id : session_->panel().controlIds()) {
    if (id == mid::kInputGroup) continue;
    QWidget* w = createModelWidget(id);
    place(w, id);
    // Every model control is created hidden.
    w->hide();
    auto* key = qobject_cast<controls::IconToggleButton*>(w);
    if (key != nullptr && findSideButton(id) == nullptr) {
      // The function buttons of the pages are panel keys with their caption on the face.
      qreal dpr = devicePixelRatioF();
      // The faces are built for the key's current size, so place must set the rectangle first;
      // they use the screen's pixel ratio, and the first and last faces are built alike.
      key->setBackgrounds({controls::keyFace(key->size(), false, false, dpr),
                           controls::keyFace(key->size(), true, false, dpr),
                           controls::keyFace(key->size(), false, true, dpr),
                           controls::keyFace(key->size(), false, false, dpr)});
      key->setMargin(14);
    }
  }
  // The cast assumes the model declares this id as a Label; at() throws if the id is missing.
  w_.measurementLabel = static_cast<QLabel*>(w_.controls.at(mid::kMeasurementLabel));
  QFont bold = font();
  bold.setBold(true);
  bold.setPixelSize(15);
  w_.measurementLabel->setFont(bold);
  w_.measurementLabel->setAccessibleDescription(QStringLiteral("Measurement"));
}

void CFrontPanelDlg::buildSideButtons() {
  int count = 0;
  const SideButton* buttons = sideButtons(count);
  for (int i = 0; i < count; ++i) {
    const SideButton& s = buttons[i];
    // Side buttons are model buttons that buildModelControls has already created, so this must run
    // after it; their ids must be of Button kind for the cast to hold.
    auto* b = static_cast<controls::IconToggleButton*>(w_.controls.at(s.id));
    b->SetIcons(controls::panelPicture(s.normalPicture, devicePixelRatioF()),
                controls::IconToggleButton::IconPlacement::TopCentre,
                controls::panelPicture(s.checkedPicture, devicePixelRatioF()));
    b->SetTooltip(QString::fromLatin1(s.tooltip));
    b->SetTextColour(Qt::black);
    // Reached with Tab (and toggled with Space), not taken by a click, so a click leaves the
    // focus where the user was typing.
    b->setFocusPolicy(Qt::TabFocus);
    // No face of their own: the key pictures stand on the panel.
    QPixmap clear(b->size());
    clear.fill(Qt::transparent);
    b->setBackgrounds({clear, clear, clear, clear});
  }
}

void CFrontPanelDlg::buildReadouts() {
  auto label = [&](int id) {
    auto* l = new QLabel(w_.panel);
    place(l, id);
    return l;
  };
  for (const StaticText& s : kStaticTexts) {
    // The two stop checks are in the table for their texts but are built as check boxes in
    // buildRunOptions.
    if (s.control != ids::kStopTimeCheck && s.control != ids::kStopCountCheck) label(s.control);
  }
  static_cast<QLabel*>(w_.controls.at(ids::kElapsedLabel))->setAlignment(Qt::AlignRight);
  static_cast<QLabel*>(w_.controls.at(ids::kCountLabel))->setAlignment(Qt::AlignRight);
  static_cast<QLabel*>(w_.controls.at(ids::kStdevLabel))->setAlignment(Qt::AlignRight);

  w_.deviceList = new QListWidget(w_.panel);
  place(w_.deviceList, ids::kDeviceList);
  w_.deviceList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  w_.deviceList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The list starts disabled. currentRowChanged also fires for rows set from code, so filling or
  // selecting rows programmatically also calls selectInstrument.
  w_.deviceList->setEnabled(false);
  w_.deviceList->setAccessibleDescription(QStringLiteral("Devices and Interfaces"));
  connect(w_.deviceList, &QListWidget::currentRowChanged, this,
          [this](int row) { session_->selectInstrument(row); });

  auto readout = [&](int id, const char* description) {
    auto* f = new controls::FontStatic(w_.panel);
    place(f, id);
    f->SetFont(QStringLiteral("Verdana"), 17, kReadoutColour, 0x41);
    f->SetBackgroundColour(kReadoutWindow);
    f->setText(QStringLiteral("0"));
    f->setAccessibleDescription(QString::fromLatin1(description));
    return f;
  };
  w_.maximum = readout(ids::kMaximumValue, "Maximum");
  w_.current = readout(ids::kCurrentValue, "Current reading");
  w_.minimum = readout(ids::kMinimumValue, "Minimum");

  auto value = [&](int id, const char* text, const char* description) {
    QLabel* l = label(id);
    l->setText(QString::fromLatin1(text));
    l->setAccessibleDescription(QString::fromLatin1(description));
    return l;
  };
  w_.elapsed = value(ids::kElapsedValue, "0 s", "Elapsed time");
  w_.count = value(ids::kCountValue, "0", "Reading count");
  w_.stdev = value(ids::kStdevValue, "0", "Standard deviation");

  QLabel* zero = label(ids::kZeroAxisLabel);
  zero->setText(QStringLiteral("0"));
  zero->setAlignment(Qt::AlignHCenter);
  w_.dotsAxis = label(ids::kDotsAxisLabel);
  w_.dotsAxis->setAlignment(Qt::AlignRight);

  w_.graph = new TrendGraph(w_.panel);
  place(w_.graph, ids::kTrendGraph);
  w_.graph->setAccessibleName(QStringLiteral("Trend graph"));
}

void CFrontPanelDlg::buildRunOptions() {
  w_.readSpeed = new controls::NamedComboBox(w_.panel);
  place(w_.readSpeed, ids::kReadSpeedList);
  for (const char* s : kReadSpeeds) w_.readSpeed->addItem(QString::fromLatin1(s));
  w_.readSpeed->setAccessibleName(spokenName(ids::kReadSpeedList));
  // The session gets the visible text itself, for example "300 ms", not the index.
  connect(w_.readSpeed, &QComboBox::activated, this,
          [this] { session_->changeReadSpeed(w_.readSpeed->currentText().toStdString()); });

  w_.dots = new controls::NamedComboBox(w_.panel);
  place(w_.dots, ids::kDotsList);
  for (const char* s : kDots) w_.dots->addItem(QString::fromLatin1(s));
  w_.dots->setAccessibleName(spokenName(ids::kDotsList));
  // Choosing 500 sends "500" to the session and writes 500 as the graph axis's end label.
  connect(w_.dots, &QComboBox::activated, this, [this] {
    session_->setDots(w_.dots->currentText().toStdString());
    w_.dotsAxis->setText(w_.dots->currentText());
  });

  w_.stopTimeCheck = new QCheckBox(w_.panel);
  place(w_.stopTimeCheck, ids::kStopTimeCheck);
  connect(w_.stopTimeCheck, &QCheckBox::clicked, this,
          [this] { onStopCheckClicked(ids::kStopTimeCheck); });
  w_.stopTime = new QDateTimeEdit(w_.panel);
  place(w_.stopTime, ids::kStopTimePicker);
  w_.stopTime->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  w_.stopTime->setCalendarPopup(true);
  w_.stopTime->setAccessibleName(spokenName(ids::kStopTimePicker));

  w_.stopCountCheck = new QCheckBox(w_.panel);
  place(w_.stopCountCheck, ids::kStopCountCheck);
  connect(w_.stopCountCheck, &QCheckBox::clicked, this,
          [this] { onStopCheckClicked(ids::kStopCountCheck); });
  w_.stopCount = new QLineEdit(w_.panel);
  place(w_.stopCount, ids::kStopCountEdit);
  w_.stopCount->setAccessibleName(spokenName(ids::kStopCountEdit));
}

// Pointer movements anywhere over the window reach the run's redraw-after-stop check.
void CFrontPanelDlg::watchPointer(QWidget* root) {
  // Only widgets that exist at the time of the call are covered; widgets created later get no
  // tracking unless this runs again.
  root->setMouseTracking(true);
  for (QWidget* child : root->findChildren<QWidget*>()) child->setMouseTracking(true);
}

// Returns null for an id that was never registered, unlike the builders' at() calls, so callers
// must check the result.
QAction* CFrontPanelDlg::menuAction(int commandId) const {
  auto it = w_.actions.find(commandId);
  return it == w_.actions.end() ? nullptr : it->second;
}

QWidget* CFrontPanelDlg::control(int id) const {
  auto it = w_.controls.find(id);
  return it == w_.controls.end() ? nullptr : it->second;
}

// ---- texts ------------------------------------------------------------------------------------

std::string CFrontPanelDlg::lookup(int id, const std::string& english) const {
  // Id 0 means the text has no translation: the English text is returned unchanged.
  if (id == 0) return english;
  return language_.LanguageText(common::languageKey(id), english);
}

QString CFrontPanelDlg::lookupQ(int id, const char* english) const {
  return QString::fromStdString(lookup(id, english));
}

// Makes the language current if it is not already, then rewrites every visible text. It runs at
// start-up and after an About dialog opened from the Help menu.
void CFrontPanelDlg::ApplyMainWindowTexts(const std::string& language) {
  if (language_.currentLanguage() != language) language_.SetCurrentLanguage(language);

  // 1. Menu titles and entries by position, keeping their commands.
  std::vector<language::MenuText> menus = language::mainMenuTexts();
  QList<QAction*> titles = w_.menuBar->actions();
  // Titles are matched by index to the menu bar's actions, stopping at the shorter list; entries
  // are found by command id, so their order does not matter.
  for (std::size_t m = 0; m < menus.size() && m < static_cast<std::size_t>(titles.size()); ++m) {
    titles[static_cast<qsizetype>(m)]->setText(
        QString::fromStdString(language_.LanguageText(menus[m].titleKey, menus[m].titleEnglish)));
    for (const language::MenuEntryText& e : menus[m].entries) {
      if (QAction* a = menuAction(e.commandId)) {
        a->setText(QString::fromStdString(language_.LanguageText(e.key, e.english)));
      }
    }
  }

  // 2. The window's own captions; the page captions follow with the lists below.
  for (const StaticText& s : kStaticTexts) {
    QString text = lookupQ(s.textId, s.english);
    QWidget* w = w_.controls.at(s.control);
    // The table mixes check boxes and labels, so each widget is tried as either.
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
      check->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(text);
    }
  }
  w_.deviceList->setAccessibleName(lookupQ(501, "Devices and Interfaces"));

  // 3. The measurement label names the function only when the instrument says it is a 6284.
  view_.showLabel(session_->measurementLabelAskingInstrument());

  // 4. Captions and the translated lists, refilled with their selections kept.
  view_.panelChanged();
}

// ---- rendering the panel model ----------------------------------------------------------------

// ---- user actions -----------------------------------------------------------------------------

void CFrontPanelDlg::onStopCheckClicked(int id) {
  // The two stop conditions exclude each other.
  if (id == ids::kStopTimeCheck) {
    // setChecked from code does not emit clicked, so clearing the other box does not call this
    // handler again.
    if (w_.stopTimeCheck->isChecked()) w_.stopCountCheck->setChecked(false);
  } else {
    if (w_.stopCountCheck->isChecked()) {
      w_.stopTimeCheck->setChecked(false);
      // Checking the count condition puts the cursor in the count field with its text selected, so
      // the default 100 can be typed over.
      w_.stopCount->setFocus(Qt::OtherFocusReason);
      w_.stopCount->selectAll();
    }
  }
}

void CFrontPanelDlg::RunStartCommand() {
  session_->startRun();
}

void CFrontPanelDlg::RunStopCommand() {
  session_->stopRun();
}

void CFrontPanelDlg::RefreshCommand() {
  session_->refresh();
}

// The modal dialog may change the current language. Only the Help-menu path re-applies the texts;
// the context-menu path leaves them as they are.
void CFrontPanelDlg::AboutCommand(bool fromHelpMenu) {
  CAboutDlg about(language_, openUrl_, this);
  about.exec();
  if (fromHelpMenu) ApplyMainWindowTexts(language_.currentLanguage());
}

void CFrontPanelDlg::onCommand(int commandId) {
  // Command ids not listed here are ignored.
  switch (commandId) {
    case command::kRefresh:
      RefreshCommand();
      break;
    case command::kRunStart:
      RunStartCommand();
      break;
    case command::kRunStop:
      RunStopCommand();
      break;
    case command::kAbout:
      AboutCommand(true);
      break;
    case command::kSettingMode:
      view_.showSettingMode();
      break;
    case command::kTcpipAddresses: {
      console::CTcpipAddressDlg dialog(this);
      session_->editTcpipAddresses(dialog);  // edits the addresses, then refreshes the list
      break;
    }
    case command::kViewRecord: {
      records_dialogs::CViewRecordDlg dialog(prompter_, records::currentDirectoryRule(), this);
      dialog.exec();
      break;
    }
    case command::kChartRecord: {
      records_dialogs::CChartRecordDlg dialog(prompter_, records::currentDirectoryRule(), this);
      dialog.exec();
      break;
    }
    case command::kCommandControl: {
      console::CCommandControlDlg dialog(console::deviceRows(session_->discovery()), prompter_,
                                         this);
      dialog.exec();
      break;
    }
    default:
      break;
  }
}

// Any right click that no child takes opens the menu with the About entry at the pointer.
void CFrontPanelDlg::contextMenuEvent(QContextMenuEvent* event) {
  w_.systemMenu->popup(event->globalPos());
  event->accept();
}

// Installed on the application, this filter sees every object's events. It acts only on widgets
// whose top-level window is this dialog, so dialogs opened from here keep their own keys.
bool CFrontPanelDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    // Return and Escape never reach the window: neither closes it.
    int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) return true;
  } else if (event->type() == QEvent::MouseMove) {
    // Pointer positions are mapped into panel coordinates, the same space as the surface's plates,
    // before they reach the session. The event is always passed on.
    QPoint at =
        w_.panel->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    session_->pointerMoved(at.x(), at.y());
  }
  return QDialog::eventFilter(watched, event);
}

// ---- shutdown -------------------------------------------------------------------------------

void CFrontPanelDlg::closeEvent(QCloseEvent* event) {
  // While ClosePreservingPrompter::message is draining events, a close is recorded and refused;
  // message then re-issues it as a queued close after its box has returned.
  if (linkPrompter_.draining()) {
    linkPrompter_.noteCloseRequest();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CFrontPanelDlg::done(int result) {
  // accept, reject and the --quit-after timer all end here, and a user's close reaches it through
  // reject. The session is shut down before the dialog closes; the destructor calls shutdown as
  // well.
  session_->shutdown();
  QDialog::done(result);
}

}  // namespace shell::window
