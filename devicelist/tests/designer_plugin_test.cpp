// The Designer plugin loads as Designer loads it and creates a working CTRList.
#include <QPluginLoader>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include "devicelist/ctrlist.h"

class DesignerPluginTest : public QObject {
  Q_OBJECT

 private slots:
  void loadsAndCreatesTheControl() {
    QPluginLoader loader(QStringLiteral(SCANLIST_DESIGNER_PLUGIN_PATH));
    QObject* instance = loader.instance();
    QVERIFY2(instance, qPrintable(loader.errorString()));
    auto* plugin = qobject_cast<QDesignerCustomWidgetInterface*>(instance);
    QVERIFY(plugin);
    QCOMPARE(plugin->name(), QString("scanlist::CTRList"));
    QCOMPARE(plugin->includeFile(), QString("devicelist/ctrlist.h"));
    QVERIFY(!plugin->isContainer());
    QVERIFY(plugin->domXml().contains("class=\"scanlist::CTRList\""));
    QVERIFY(!plugin->icon().isNull());

    QWidget parent;
    QWidget* created = plugin->createWidget(&parent);
    auto* list = qobject_cast<scanlist::CTRList*>(created);
    QVERIFY(list);
    QCOMPARE(list->parent(), &parent);
    list->IDN("X,6284,S1,1.0", "A");
    QCOMPARE(list->findChild<QTreeWidget*>("lvwCtr")->topLevelItemCount(), 1);
    QVERIFY(!list->findChild<QPushButton*>("cmdConnect")->isEnabled());
  }
};

QTEST_MAIN(DesignerPluginTest)
#include "designer_plugin_test.moc"
