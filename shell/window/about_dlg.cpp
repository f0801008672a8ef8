/*
 * Builds a fixed-size Qt About dialog with two tabs: the About tab shows the program picture,
 * name, version, maker and a clickable address label, and the Language tab holds a combo box of
 * languages. Tab titles and the combo's selection are set in showEvent from the LanguageTable, so
 * each showing reflects the current language. Only the exit picture button commits: commit stores
 * the chosen language and accepts. Closing any other way keeps the old language. A left press on
 * the dialog or on the link label starts a window drag, which mouseMoveEvent follows and
 * mouseReleaseEvent ends.
 */
#include "shell/window/about_dlg.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>

#include "controls/font_static.h"
#include "controls/panel_pictures.h"
#include "controls/picture_button_static.h"
#include "shell/window/front_panel_layout.h"

#ifndef MODEL6284_MAKER_URL
// The fallback when the build does not define the macro; makerUrl is its only reader here.
#define MODEL6284_MAKER_URL "https://www.veltrano-labs.example/model6284"
#endif

namespace shell::window {
namespace {

// The language list's entries in order, and the language each one commits.
struct LanguageEntry {
  // The text put in the combo box; the entry's position in kLanguages is its combo index.
  const char* shown;
  std::string_view language;
};
// The order matters: showEvent and commit map combo index 1 and 2 to the two Chinese languages and
// any other index to English, matching this array.
constexpr LanguageEntry kLanguages[] = {
    {"English(U.S)", language::kEnglish},
    {"Chinese(T.C)", language::kChineseTraditional},
    {"Chinese(S.C)", language::kChineseSimplified},
};

// Asks the table for the text with id, passing the English wording along, and converts the
// std::string result to a QString.
QString text(const language::LanguageTable& table, const char* id, const char* english) {
  return QString::fromStdString(table.LanguageText(id, english));
}

}  // namespace

QUrl makerUrl() {
  return QUrl(QStringLiteral(MODEL6284_MAKER_URL));
}

CAboutDlg::CAboutDlg(language::LanguageTable& language, UrlOpener openUrl, QWidget* parent)
    : QDialog(parent), language_(language), openUrl_(std::move(openUrl)) {
  setObjectName(QStringLiteral("c100"));
  setWindowTitle(QStringLiteral("About Counter Tool"));
  setWindowIcon(controls::programIcon());
  setFont(controls::panelFont(QStringLiteral("Times New Roman"), 13));
  // The exit button's position below is computed from this 340 by 262 size.
  setFixedSize(340, 262);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(objectNameOf(kTabs));
  tabs_->setGeometry(10, 10, 320, 200);
  auto* about = new QWidget;
  auto* languagePage = new QWidget;
  // Titles start empty and are set in showEvent on each showing; addTab makes the tab widget the
  // pages' parent.
  tabs_->addTab(about, QString());
  tabs_->addTab(languagePage, QString());

  auto* picture = new QLabel(about);
  picture->setObjectName(objectNameOf(kPicture));
  picture->setPixmap(controls::panelPicture(controls::picture::kProgramIcon));
  picture->setGeometry(14, 14, 32, 32);
  picture->setAccessibleName(QStringLiteral("Program icon"));

  product_ = new controls::FontStatic(about);
  product_->setObjectName(objectNameOf(kProduct));
  product_->setText(QStringLiteral("Tevra 6284_AP"));
  product_->SetFont(QStringLiteral("Times New Roman"), 22, Qt::black,
                    controls::FontStatic::Bold | controls::FontStatic::Centre);
  product_->SetBackgroundColour(Qt::transparent);  // on the tab page's own background
  product_->setGeometry(54, 14, 240, 30);

  auto* version = new QLabel(QStringLiteral("Version 1.0.5"), about);
  version->setObjectName(objectNameOf(kVersion));
  version->setAlignment(Qt::AlignCenter);
  version->setGeometry(54, 48, 240, 20);

  auto* maker = new QLabel(QStringLiteral("Veltrano Labs, counters and timers"), about);
  maker->setObjectName(objectNameOf(kMaker));
  maker->setAlignment(Qt::AlignCenter);
  maker->setGeometry(10, 92, 296, 20);

  link_ = new QLabel(about);
  link_->setObjectName(objectNameOf(kLink));
  link_->setTextFormat(Qt::PlainText);
  // The address without its scheme fits the line; the link opens the full one.
  link_->setText(makerUrl().host() + makerUrl().path());
  link_->setAlignment(Qt::AlignCenter);
  QFont linkFont = link_->font();
  linkFont.setUnderline(true);
  link_->setFont(linkFont);
  QPalette linkPalette = link_->palette();
  // The underline and this blue give the label a link's look; it stays plain text, so a click does
  // nothing until eventFilter acts on it.
  linkPalette.setColor(QPalette::WindowText, QColor(0, 0, 238));
  link_->setPalette(linkPalette);
  link_->setGeometry(10, 118, 296, 20);
  link_->setCursor(Qt::PointingHandCursor);
  link_->setAccessibleName(makerUrl().toString());
  link_->setAccessibleDescription(QStringLiteral("Maker's web site"));
  // The dialog watches the label's events so that a left press there can open the address.
  link_->installEventFilter(this);

  languages_ = new QComboBox(languagePage);
  languages_->setObjectName(objectNameOf(kLanguageList));
  languages_->setAccessibleName(QStringLiteral("Language"));
  // Items are added in kLanguages order, so combo index and array index agree.
  for (const LanguageEntry& e : kLanguages) languages_->addItem(QString::fromLatin1(e.shown));
  languages_->setGeometry(20, 24, 200, 26);

  // The OK button is hidden: Enter closes without committing, like Escape.
  ok_ = new QPushButton(text(language_, "003", "OK"), this);
  ok_->setObjectName(objectNameOf(kOkButton));
  ok_->setGeometry(180, 222, 80, 28);
  ok_->hide();
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  exit_ = new controls::PictureButtonStatic(this);
  exit_->setObjectName(objectNameOf(kExitButton));
  exit_->setPictures(controls::panelPicture(controls::picture::kExit),
                     controls::panelPicture(controls::picture::kExitPressed),
                     controls::panelPicture(controls::picture::kExitHover));
  exit_->setTooltipText(QStringLiteral("Exit ..."));
  // 12 pixels from the right and 10 from the bottom edge: with 340 by 262, the button's top left
  // is at (296, 220).
  exit_->setGeometry(width() - 32 - 12, height() - 32 - 10, 32, 32);
  // The only path that stores a language choice.
  connect(exit_, &QAbstractButton::clicked, this, &CAboutDlg::commit);
}

void CAboutDlg::showEvent(QShowEvent* event) {
  tabs_->setTabText(0, text(language_, "551", "About"));
  tabs_->setTabText(1, text(language_, "552", "Language"));
  // Any language other than the two Chinese ones selects index 0, English.
  std::string current = language_.currentLanguage();
  int index = 0;
  if (current == language::kChineseTraditional) index = 1;
  if (current == language::kChineseSimplified) index = 2;
  languages_->setCurrentIndex(index);
  QDialog::showEvent(event);
}

void CAboutDlg::commit() {
  int index = languages_->currentIndex();
  // Index -1, no item selected, also falls to English.
  std::string_view chosen = index == 1   ? language::kChineseTraditional
                            : index == 2 ? language::kChineseSimplified
                                         : language::kEnglish;
  language_.SetCurrentLanguage(chosen);
  accept();
}

bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
  // A left press on the link opens the address when an opener was given, then starts a drag as a
  // press anywhere else would; returning true keeps the label from handling the press.
  if (watched == link_ && event->type() == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) {
      // What the desktop does with the address is not examined.
      if (openUrl_) openUrl_(makerUrl());
      startDrag(mouse->globalPosition().toPoint());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void CAboutDlg::startDrag(const QPoint& globalPosition) {
  dragging_ = true;
  // Keeps the cursor's offset from the frame's corner: a frame at (100, 100) pressed at (150, 120)
  // gives (50, 20), so a later cursor at (300, 200) moves the dialog to (250, 180).
  dragOffset_ = globalPosition - frameGeometry().topLeft();
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
  // Other buttons keep QDialog's own handling.
  if (event->button() == Qt::LeftButton) {
    startDrag(event->globalPosition().toPoint());
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void CAboutDlg::mouseMoveEvent(QMouseEvent* event) {
  // Moves only after a left press started a drag and while the left button is still held.
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
    return;
  }
  QDialog::mouseMoveEvent(event);
}

void CAboutDlg::mouseReleaseEvent(QMouseEvent* event) {
  // Any button's release ends a drag.
  dragging_ = false;
  QDialog::mouseReleaseEvent(event);
}

}  // namespace shell::window
