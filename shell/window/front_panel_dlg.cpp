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
#include "measure/control_ids.h"
#include "records/dialogs/chart_record_dlg.h"
#include "records/dialogs/setting_mode_dlg.h"
#include "records/dialogs/view_record_dlg.h"
#include "shell/language_ids.h"
#include "shell/window/front_panel_layout.h"
#include "shell/window/timer_ticker.h"
#include "shell/window/trend_graph.h"

namespace shell::window {

int ClosePreservingPrompter::message(const std::string& text, const std::string& caption, Icon icon,
                                     Buttons buttons) {
  if (!draining_) {
    draining_ = true;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    draining_ = false;
  }
  int result = inner_.message(text, caption, icon, buttons);
  if (closeRequested_) {
    // Honoured once the call that showed the box has returned to the event loop.
    closeRequested_ = false;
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
const QColor kReadoutColour(0, 128, 128);

// The panel's surface: a light metal front with a display bezel around the graph, a window
// behind the readouts and plates behind the keys and the page controls.
const QColor kReadoutWindow(243, 250, 250);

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
    auto plate = [&](QRectF r, QColor fill, QColor border, qreal radius) {
      p.setPen(QPen(border, 1));
      p.setBrush(fill);
      p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    };
    plate({16, 8, 486, 332}, QColor(250, 251, 252), QColor(176, 182, 190), 6);    // graph bezel
    plate(readoutWindowRect(), kReadoutWindow, QColor(140, 190, 190), 5);         // readouts
    plate({16, 339, 466, 88}, QColor(214, 218, 223), QColor(164, 170, 178), 8);   // keys
    plate({16, 429, 486, 140}, QColor(234, 237, 240), QColor(192, 197, 204), 6);  // pages
  }
};

const char* const kReadSpeeds[] = {"100 ms", "300 ms", "500 ms", "1000 ms", "2000 ms"};
const char* const kDots[] = {"50", "100", "200", "300", "500", "1000"};

// Captions of the window's own statics, with their language ids.
struct StaticText {
  int control;
  int textId;
  const char* english;
};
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

void setTextIfChanged(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

}  // namespace

// ---- construction: the start-up steps of the main window ------------------------------------

CFrontPanelDlg::CFrontPanelDlg(FrontPanelEnvironment environment, QWidget* parent)
    : QDialog(parent),
      ownPrompter_(environment.prompter ? nullptr
                                        : std::make_unique<controls::MessageBoxPrompter>(this)),
      ownSleeper_(environment.sleeper ? nullptr : std::make_unique<instrument_link::RealSleeper>()),
      linkPrompter_(environment.prompter ? *environment.prompter : *ownPrompter_, *this),
      prompter_(environment.prompter ? *environment.prompter : *ownPrompter_),
      language_(environment.language ? *environment.language : processLanguageTable()),
      openUrl_(environment.openUrl ? environment.openUrl : UrlOpener([](const QUrl& url) {
        QDesktopServices::openUrl(url);
      })) {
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
  frontpanel::SessionServices services;
  services.prompter = &prompter_;
  services.linkPrompter = &linkPrompter_;
  services.sleeper = environment.sleeper ? environment.sleeper : ownSleeper_.get();
  services.ticker = ticker_.get();
  services.recordFolder = environment.recordFolder;
  services.text = [this](int id, const std::string& english) { return lookup(id, english); };
  frontpanel::SessionView& view = *this;
  session_ = std::make_unique<frontpanel::FrontPanelSession>(std::move(services), view);

  // The system menu entry, the icons, the side buttons and the menu with Run Stop greyed.
  buildMenu();
  setWindowIcon(controls::programIcon());
  buildPanel();
  menuAction(command::kRunStop)->setEnabled(false);

  // The search (nothing is identified while the list is built).
  session_->searchInstruments();

  // Run options and readouts; the panel's own defaults (function none, previous -2, the
  // default entry texts) come with the panel model.
  readSpeed_->setCurrentIndex(0);
  dots_->setCurrentIndex(1);
  const records::Rgb& pen = session_->recordSettings().drawColor;
  graph_->setPenColour(QColor(pen.red, pen.green, pen.blue));

  chooseStartupLanguage(language_, prompter_);

  dotsAxis_->setText(QStringLiteral("100"));
  session_->setDots("100");
  ApplyMainWindowTexts(language_.currentLanguage());
  stopCount_->setText(QStringLiteral("100"));
  stopTime_->setDateTime(QDateTime::currentDateTime());
  setFixedSize(kWindowWidth, kWindowHeight);

  session_->selectFirstInstrument();
  watchPointer(this);
  qApp->installEventFilter(this);
}

CFrontPanelDlg::~CFrontPanelDlg() {
  qApp->removeEventFilter(this);
  session_->shutdown();
}

void CFrontPanelDlg::buildMenu() {
  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName(QStringLiteral("c145"));
  std::vector<MenuText> menus = mainMenuTexts();
  for (const MenuText& m : menus) {
    QMenu* menu = menuBar_->addMenu(
        QString::fromUtf8(m.titleEnglish.data(), static_cast<int>(m.titleEnglish.size())));
    int position = 0;
    for (const MenuEntryText& e : m.entries) {
      for (; position < e.position; ++position) menu->addSeparator();
      QAction* action =
          menu->addAction(QString::fromUtf8(e.english.data(), static_cast<int>(e.english.size())));
      action->setObjectName(QStringLiteral("m%1").arg(e.commandId));
      action->setData(e.commandId);
      int id = e.commandId;
      connect(action, &QAction::triggered, this, [this, id] { onCommand(id); });
      actions_[id] = action;
      ++position;
    }
  }
  // Linux desktops offer no system menu a program can add to; the entry lives in the window's
  // own context menu instead (right click on a free part of the panel).
  systemMenu_ = new QMenu(this);
  systemMenu_->setObjectName(QStringLiteral("systemMenu"));
  QAction* about = systemMenu_->addAction(QString::fromLatin1(kSystemAboutText));
  about->setObjectName(QStringLiteral("m%1").arg(command::kSystemAbout));
  connect(about, &QAction::triggered, this, [this] { AboutCommand(false); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menuBar_);
}

void CFrontPanelDlg::buildPanel() {
  panel_ = new PanelSurface(this);
  panel_->setObjectName(QStringLiteral("panel"));
  layout()->addWidget(panel_);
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
    if (!isChannelButton(buttons[i].id)) chain.push_back(controls_.at(buttons[i].id));
  }
  for (int id : session_->panel().controlIds()) {
    if (findSideButton(id) == nullptr && !insideInputGroup(id) && id != mid::kInputGroup) {
      chain.push_back(controls_.at(id));
    }
  }
  for (QWidget* w : std::initializer_list<QWidget*>{deviceList_, readSpeed_, dots_, stopTimeCheck_,
                                                    stopTime_, stopCountCheck_, stopCount_}) {
    chain.push_back(w);
  }
  for (int i = 0; i < count; ++i) {
    if (isChannelButton(buttons[i].id)) chain.push_back(controls_.at(buttons[i].id));
  }
  for (int id : session_->panel().controlIds()) {
    if (insideInputGroup(id)) chain.push_back(controls_.at(id));
  }
  for (std::size_t i = 1; i < chain.size(); ++i) setTabOrder(chain[i - 1], chain[i]);
}

void CFrontPanelDlg::place(QWidget* widget, int id) {
  widget->setObjectName(objectNameOf(id));
  if (std::optional<QRect> rect = controlRect(id)) widget->setGeometry(*rect);
  controls_[id] = widget;
}

QWidget* CFrontPanelDlg::createModelWidget(int id) {
  QWidget* parent = insideInputGroup(id) ? static_cast<QWidget*>(inputGroup_) : panel_;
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
      connect(c, &QComboBox::activated, this,
              [&session, id](int index) { session.select(id, index); });
      return c;
    }
    case ControlKind::Edit: {
      auto* e = new QLineEdit(parent);
      e->setAccessibleName(spokenName(id));
      if (std::size_t limit = session.panel().maxLength(id)) {
        e->setMaxLength(static_cast<int>(limit));
      }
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
  inputGroup_ = new controls::FrameGroupBox(panel_);
  place(inputGroup_, mid::kInputGroup);
  for (int id : session_->panel().controlIds()) {
    if (id == mid::kInputGroup) continue;
    QWidget* w = createModelWidget(id);
    place(w, id);
    w->hide();
    auto* key = qobject_cast<controls::IconToggleButton*>(w);
    if (key != nullptr && findSideButton(id) == nullptr) {
      // The function buttons of the pages are panel keys with their caption on the face.
      qreal dpr = devicePixelRatioF();
      key->setBackgrounds({controls::keyFace(key->size(), false, false, dpr),
                           controls::keyFace(key->size(), true, false, dpr),
                           controls::keyFace(key->size(), false, true, dpr),
                           controls::keyFace(key->size(), false, false, dpr)});
      key->setMargin(14);
    }
  }
  measurementLabel_ = static_cast<QLabel*>(controls_.at(mid::kMeasurementLabel));
  QFont bold = font();
  bold.setBold(true);
  bold.setPixelSize(15);
  measurementLabel_->setFont(bold);
  measurementLabel_->setAccessibleDescription(QStringLiteral("Measurement"));
}

void CFrontPanelDlg::buildSideButtons() {
  int count = 0;
  const SideButton* buttons = sideButtons(count);
  for (int i = 0; i < count; ++i) {
    const SideButton& s = buttons[i];
    auto* b = static_cast<controls::IconToggleButton*>(controls_.at(s.id));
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
    auto* l = new QLabel(panel_);
    place(l, id);
    return l;
  };
  for (const StaticText& s : kStaticTexts) {
    if (s.control != ids::kStopTimeCheck && s.control != ids::kStopCountCheck) label(s.control);
  }
  static_cast<QLabel*>(controls_.at(ids::kElapsedLabel))->setAlignment(Qt::AlignRight);
  static_cast<QLabel*>(controls_.at(ids::kCountLabel))->setAlignment(Qt::AlignRight);
  static_cast<QLabel*>(controls_.at(ids::kStdevLabel))->setAlignment(Qt::AlignRight);

  deviceList_ = new QListWidget(panel_);
  place(deviceList_, ids::kDeviceList);
  deviceList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  deviceList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  deviceList_->setEnabled(false);
  deviceList_->setAccessibleDescription(QStringLiteral("Devices and Interfaces"));
  connect(deviceList_, &QListWidget::currentRowChanged, this,
          [this](int row) { session_->selectInstrument(row); });

  auto readout = [&](int id, const char* description) {
    auto* f = new controls::FontStatic(panel_);
    place(f, id);
    f->SetFont(QStringLiteral("Verdana"), 17, kReadoutColour, 0x41);
    f->SetBackgroundColour(kReadoutWindow);
    f->setText(QStringLiteral("0"));
    f->setAccessibleDescription(QString::fromLatin1(description));
    return f;
  };
  maximum_ = readout(ids::kMaximumValue, "Maximum");
  current_ = readout(ids::kCurrentValue, "Current reading");
  minimum_ = readout(ids::kMinimumValue, "Minimum");

  auto value = [&](int id, const char* text, const char* description) {
    QLabel* l = label(id);
    l->setText(QString::fromLatin1(text));
    l->setAccessibleDescription(QString::fromLatin1(description));
    return l;
  };
  elapsed_ = value(ids::kElapsedValue, "0 s", "Elapsed time");
  count_ = value(ids::kCountValue, "0", "Reading count");
  stdev_ = value(ids::kStdevValue, "0", "Standard deviation");

  QLabel* zero = label(ids::kZeroAxisLabel);
  zero->setText(QStringLiteral("0"));
  zero->setAlignment(Qt::AlignHCenter);
  dotsAxis_ = label(ids::kDotsAxisLabel);
  dotsAxis_->setAlignment(Qt::AlignRight);

  graph_ = new TrendGraph(panel_);
  place(graph_, ids::kTrendGraph);
  graph_->setAccessibleName(QStringLiteral("Trend graph"));
}

void CFrontPanelDlg::buildRunOptions() {
  readSpeed_ = new controls::NamedComboBox(panel_);
  place(readSpeed_, ids::kReadSpeedList);
  for (const char* s : kReadSpeeds) readSpeed_->addItem(QString::fromLatin1(s));
  readSpeed_->setAccessibleName(spokenName(ids::kReadSpeedList));
  connect(readSpeed_, &QComboBox::activated, this,
          [this] { session_->changeReadSpeed(readSpeed_->currentText().toStdString()); });

  dots_ = new controls::NamedComboBox(panel_);
  place(dots_, ids::kDotsList);
  for (const char* s : kDots) dots_->addItem(QString::fromLatin1(s));
  dots_->setAccessibleName(spokenName(ids::kDotsList));
  connect(dots_, &QComboBox::activated, this, [this] {
    session_->setDots(dots_->currentText().toStdString());
    dotsAxis_->setText(dots_->currentText());
  });

  stopTimeCheck_ = new QCheckBox(panel_);
  place(stopTimeCheck_, ids::kStopTimeCheck);
  connect(stopTimeCheck_, &QCheckBox::clicked, this,
          [this] { onStopCheckClicked(ids::kStopTimeCheck); });
  stopTime_ = new QDateTimeEdit(panel_);
  place(stopTime_, ids::kStopTimePicker);
  stopTime_->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  stopTime_->setCalendarPopup(true);
  stopTime_->setAccessibleName(spokenName(ids::kStopTimePicker));

  stopCountCheck_ = new QCheckBox(panel_);
  place(stopCountCheck_, ids::kStopCountCheck);
  connect(stopCountCheck_, &QCheckBox::clicked, this,
          [this] { onStopCheckClicked(ids::kStopCountCheck); });
  stopCount_ = new QLineEdit(panel_);
  place(stopCount_, ids::kStopCountEdit);
  stopCount_->setAccessibleName(spokenName(ids::kStopCountEdit));
}

// Pointer movements anywhere over the window reach the run's redraw-after-stop check.
void CFrontPanelDlg::watchPointer(QWidget* root) {
  root->setMouseTracking(true);
  for (QWidget* child : root->findChildren<QWidget*>()) child->setMouseTracking(true);
}

QAction* CFrontPanelDlg::menuAction(int commandId) const {
  auto it = actions_.find(commandId);
  return it == actions_.end() ? nullptr : it->second;
}

QWidget* CFrontPanelDlg::control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

// ---- texts ------------------------------------------------------------------------------------

std::string CFrontPanelDlg::lookup(int id, const std::string& english) const {
  if (id == 0) return english;
  return language_.LanguageText(common::languageKey(id), english);
}

QString CFrontPanelDlg::lookupQ(int id, const char* english) const {
  return QString::fromStdString(lookup(id, english));
}

void CFrontPanelDlg::ApplyMainWindowTexts(const std::string& language) {
  if (language_.currentLanguage() != language) language_.SetCurrentLanguage(language);

  // 1. Menu titles and entries by position, keeping their commands.
  std::vector<MenuText> menus = mainMenuTexts();
  QList<QAction*> titles = menuBar_->actions();
  for (std::size_t m = 0; m < menus.size() && m < static_cast<std::size_t>(titles.size()); ++m) {
    titles[static_cast<qsizetype>(m)]->setText(
        QString::fromStdString(language_.LanguageText(menus[m].titleKey, menus[m].titleEnglish)));
    for (const MenuEntryText& e : menus[m].entries) {
      if (QAction* a = menuAction(e.commandId)) {
        a->setText(QString::fromStdString(language_.LanguageText(e.key, e.english)));
      }
    }
  }

  // 2. The window's own captions; the page captions follow with the lists below.
  for (const StaticText& s : kStaticTexts) {
    QString text = lookupQ(s.textId, s.english);
    QWidget* w = controls_.at(s.control);
    if (auto* check = qobject_cast<QCheckBox*>(w)) {
      check->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      label->setText(text);
    }
  }
  deviceList_->setAccessibleName(lookupQ(501, "Devices and Interfaces"));

  // 3. The measurement label names the function only when the instrument says it is a 6284.
  showLabel(session_->measurementLabelAskingInstrument());

  // 4. Captions and the translated lists, refilled with their selections kept.
  panelChanged();
}

// ---- rendering the panel model ----------------------------------------------------------------

void CFrontPanelDlg::panelChanged() {
  for (const auto& [id, widget] : controls_) {
    if (session_->panel().hasControl(id)) renderControl(id);
  }
}

void CFrontPanelDlg::renderControl(int id) {
  QWidget* w = controls_.at(id);
  const measure::PanelModel& m = session_->panel();
  bool inInputs = id == mid::kInputGroup || insideInputGroup(id);
  w->setEnabled(m.enabled(id) && (!inInputs || m.panelEnabled()));
  measure::TextRef caption = m.caption(id);
  QString captionText = QString::fromStdString(lookup(caption.id, caption.english));

  switch (m.kind(id)) {
    case ControlKind::Button: {
      auto* b = static_cast<controls::IconToggleButton*>(w);
      const QSignalBlocker block(b);
      if (findSideButton(id) == nullptr && b->text() != captionText) b->setText(captionText);
      b->SetCheck(m.checked(id));
      break;
    }
    case ControlKind::Label:
      if (id != mid::kMeasurementLabel) setTextIfChanged(static_cast<QLabel*>(w), captionText);
      break;
    case ControlKind::Check: {
      auto* c = static_cast<QCheckBox*>(w);
      const QSignalBlocker block(c);
      if (c->text() != captionText) c->setText(captionText);
      c->setChecked(m.checked(id));
      break;
    }
    case ControlKind::List: {
      auto* c = static_cast<QComboBox*>(w);
      const QSignalBlocker block(c);
      QStringList entries;
      for (const measure::TextRef& e : m.entries(id)) {
        entries << QString::fromStdString(lookup(e.id, e.english));
      }
      QStringList shown;
      for (int i = 0; i < c->count(); ++i) shown << c->itemText(i);
      if (shown != entries) {
        c->clear();
        c->addItems(entries);
      }
      int selection = m.selection(id);
      c->setCurrentIndex(selection >= 0 && selection < c->count() ? selection : -1);
      break;
    }
    case ControlKind::Edit: {
      auto* e = static_cast<QLineEdit*>(w);
      QString text = QString::fromStdString(m.text(id));
      if (e->text() != text) {
        const QSignalBlocker block(e);
        e->setText(text);
      }
      break;
    }
    case ControlKind::Group:
      static_cast<controls::FrameGroupBox*>(w)->setTitle(captionText);
      break;
  }
  w->setVisible(m.visible(id));
}

void CFrontPanelDlg::deviceListChanged() {
  const instrument_link::DeviceListView& view = session_->discovery().list;
  const QSignalBlocker block(deviceList_);
  QStringList lines;
  for (const std::string& line : view.lines) lines << QString::fromStdString(line);
  QStringList shown;
  for (int i = 0; i < deviceList_->count(); ++i) shown << deviceList_->item(i)->text();
  if (shown != lines) {
    deviceList_->clear();
    deviceList_->addItems(lines);
  }
  deviceList_->setCurrentRow(view.currentRow);
  deviceList_->setEnabled(view.enabled && !session_->running());
}

// ---- user actions -----------------------------------------------------------------------------

void CFrontPanelDlg::onStopCheckClicked(int id) {
  // The two stop conditions exclude each other.
  if (id == ids::kStopTimeCheck) {
    if (stopTimeCheck_->isChecked()) stopCountCheck_->setChecked(false);
  } else {
    if (stopCountCheck_->isChecked()) {
      stopTimeCheck_->setChecked(false);
      stopCount_->setFocus(Qt::OtherFocusReason);
      stopCount_->selectAll();
    }
  }
}

frontpanel::RunRequest CFrontPanelDlg::runRequest() const {
  frontpanel::RunRequest request;
  request.readSpeedText = readSpeed_->currentText().toStdString();
  request.stopTimeEnabled = stopTimeCheck_->isChecked();
  QDateTime stop = stopTime_->dateTime();
  std::tm tm{};
  tm.tm_year = stop.date().year() - 1900;
  tm.tm_mon = stop.date().month() - 1;
  tm.tm_mday = stop.date().day();
  tm.tm_hour = stop.time().hour();
  tm.tm_min = stop.time().minute();
  tm.tm_sec = stop.time().second();
  tm.tm_isdst = -1;
  request.stopTime = tm;
  request.stopCountEnabled = stopCountCheck_->isChecked();
  request.stopCountText = stopCount_->text().toStdString();
  return request;
}

void CFrontPanelDlg::stopCountRefused() {
  stopCount_->setFocus(Qt::OtherFocusReason);
  stopCount_->selectAll();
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

void CFrontPanelDlg::AboutCommand(bool fromHelpMenu) {
  CAboutDlg about(language_, openUrl_, this);
  about.exec();
  if (fromHelpMenu) ApplyMainWindowTexts(language_.currentLanguage());
}

void CFrontPanelDlg::onCommand(int commandId) {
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
      showSettingMode();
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

void CFrontPanelDlg::contextMenuEvent(QContextMenuEvent* event) {
  systemMenu_->popup(event->globalPos());
  event->accept();
}

bool CFrontPanelDlg::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || widget->window() != this) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    // Return and Escape never reach the window: neither closes it.
    int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) return true;
  } else if (event->type() == QEvent::MouseMove) {
    QPoint at = panel_->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    session_->pointerMoved(at.x(), at.y());
  }
  return QDialog::eventFilter(watched, event);
}

// ---- shutdown -------------------------------------------------------------------------------

void CFrontPanelDlg::closeEvent(QCloseEvent* event) {
  if (linkPrompter_.draining()) {
    linkPrompter_.noteCloseRequest();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void CFrontPanelDlg::done(int result) {
  session_->shutdown();
  QDialog::done(result);
}

// ---- the view of the session --------------------------------------------------------------

void CFrontPanelDlg::setBusy(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busyDepth_;
  } else if (busyDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --busyDepth_;
  }
}

// ---- RunView ----------------------------------------------------------------------------------

void CFrontPanelDlg::setDeviceListEnabled(bool enabled) {
  deviceList_->setEnabled(enabled && session_->discovery().list.enabled);
}

void CFrontPanelDlg::setMenuForRun(bool running) {
  for (const auto& [id, action] : actions_) {
    action->setEnabled(id == command::kRunStop ? running : !running);
  }
  systemMenu_->setEnabled(!running);
}

void CFrontPanelDlg::eraseTrend() {
  graph_->erase();
}

void CFrontPanelDlg::showLabel(const std::string& text) {
  measurementLabel_->setText(QString::fromStdString(text));
}

void CFrontPanelDlg::showCurrent(const std::string& text) {
  current_->setText(QString::fromStdString(text));
}

void CFrontPanelDlg::showMaximum(const std::string& text) {
  maximum_->setText(QString::fromStdString(text));
}

void CFrontPanelDlg::showMinimum(const std::string& text) {
  minimum_->setText(QString::fromStdString(text));
}

void CFrontPanelDlg::showCount(const std::string& text) {
  count_->setText(QString::fromStdString(text));
}

void CFrontPanelDlg::showElapsed(const std::string& text) {
  elapsed_->setText(QString::fromStdString(text));
}

void CFrontPanelDlg::showStdev(const std::string& text) {
  stdev_->setText(QString::fromStdString(text));
}

void CFrontPanelDlg::drawTrend(const acquire::TrendBuffer& buffer) {
  graph_->draw(buffer);
}

void CFrontPanelDlg::processPendingEvents() {
  QCoreApplication::processEvents();
}

// ---- SettingModeHost --------------------------------------------------------------------------

void CFrontPanelDlg::showSettingMode() {
  // From the menu, and from the record store when a used slot may not be overwritten.
  records_dialogs::CSettingModeDlg dialog(session_->recordSettings(), prompter_,
                                          records::currentDirectoryRule(), this);
  dialog.exec();
  const records::Rgb& pen = session_->recordSettings().drawColor;
  graph_->setPenColour(QColor(pen.red, pen.green, pen.blue));
}

}  // namespace shell::window
