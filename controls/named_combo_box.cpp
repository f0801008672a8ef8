#include "controls/named_combo_box.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>

namespace controls {
namespace {

class NamedComboAccessible : public QAccessibleWidget {
 public:
  explicit NamedComboAccessible(QWidget* widget)
      : QAccessibleWidget(widget, QAccessible::ComboBox) {
    addControllingSignal(QStringLiteral("activated(int)"));
  }

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return combo()->currentText();
    if (t == QAccessible::Name) {
      QString name = combo()->accessibleName();
      return name.isEmpty() ? combo()->currentText() : name;
    }
    return QAccessibleWidget::text(t);
  }

  // The pop-up list, so its entries can be read and chosen.
  int childCount() const override { return 1; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(combo()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == combo()->view() ? 0 : -1;
  }

  QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
  void doAction(const QString& action) override {
    if (action == showMenuAction() || action == pressAction()) combo()->showPopup();
  }

 private:
  QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* namedComboFactory(const QString& key, QObject* object) {
  if (key == QLatin1String("controls::NamedComboBox") && object != nullptr &&
      object->isWidgetType()) {
    return new NamedComboAccessible(static_cast<QWidget*>(object));
  }
  return nullptr;
}

}  // namespace

NamedComboBox::NamedComboBox(QWidget* parent) : QComboBox(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(namedComboFactory);
    return true;
  }();
  (void)installed;
}

}  // namespace controls
