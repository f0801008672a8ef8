#pragma once
// The About/Language dialog: the product, its version and the maker's web address on the first
// tab, the language choice on the second. Its Exit picture commits the choice and closes; any
// other way out keeps the language. A press on a free point of the dialog drags it.

#include <QDialog>
#include <QPoint>
#include <QUrl>
#include <functional>

#include "language/language_table.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace controls {
class FontStatic;
class PictureButtonStatic;
}  // namespace controls

namespace shell::window {

// Opens a web address with the desktop's default handler.
using UrlOpener = std::function<void(const QUrl&)>;

// The maker's web address shown and opened by the link (a build setting, see CMakeLists.txt).
QUrl makerUrl();

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTabs = 1007;
  static constexpr int kPicture = 1112;
  static constexpr int kProduct = 1106;
  static constexpr int kVersion = 1107;
  static constexpr int kMaker = 1108;
  static constexpr int kLink = 1109;
  static constexpr int kLanguageList = 1111;
  static constexpr int kExitButton = 1322;
  static constexpr int kOkButton = 1;

  CAboutDlg(language::LanguageTable& language, UrlOpener openUrl, QWidget* parent = nullptr);

  // Commits the combo's language and closes (the Exit picture).
  void commit();

  QComboBox* languageList() const { return languages_; }
  QLabel* link() const { return link_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void startDrag(const QPoint& globalPosition);

  language::LanguageTable& language_;
  UrlOpener openUrl_;
  QTabWidget* tabs_ = nullptr;
  controls::FontStatic* product_ = nullptr;
  QLabel* link_ = nullptr;
  QComboBox* languages_ = nullptr;
  QPushButton* ok_ = nullptr;
  controls::PictureButtonStatic* exit_ = nullptr;
  bool dragging_ = false;
  QPoint dragOffset_;
};

}  // namespace shell::window
