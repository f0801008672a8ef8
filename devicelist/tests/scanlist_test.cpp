// CTRList: rows from identification replies, marking with selmark, and the Connect/Disconnect
// states, driven through the widget as a user and a host would drive it.
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "devicelist/ctrlist.h"
#include "devicelist/errors.h"
#include "devicelist/identity.h"
#include "devicelist/row_pictures.h"

using scanlist::CTRList;
using scanlist::RowPicture;

namespace {

enum class Buttons { None, ConnectOnly, DisconnectOnly, Both };

struct Fixture {
  Fixture() {
    list.show();
    lvw = list.findChild<QTreeWidget*>("lvwCtr");
    connect = list.findChild<QPushButton*>("cmdConnect");
    disconnect = list.findChild<QPushButton*>("cmdDisconnect");
  }
  void addRows(const QStringList& addresses) {
    for (const auto& a : addresses) list.IDN("VELTRANO LABS,6284,S,1.0", a);
  }
  void clickRow(int row) {  // 1-based
    QTreeWidgetItem* item = lvw->topLevelItem(row - 1);
    QVERIFY(item);
    QTest::mouseClick(lvw->viewport(), Qt::LeftButton, {}, lvw->visualItemRect(item).center());
  }
  Buttons buttons() const {
    if (connect->isEnabled() && disconnect->isEnabled()) return Buttons::Both;
    if (connect->isEnabled()) return Buttons::ConnectOnly;
    if (disconnect->isEnabled()) return Buttons::DisconnectOnly;
    return Buttons::None;
  }
  // 1-based rows showing the connected picture, as the model and as the view's icons say.
  QList<int> connectedRows() const {
    QList<int> rows;
    const QImage connectedIcon = scanlist::rowPicture(RowPicture::Connected).toImage();
    for (int i = 0; i < list.model().rowCount(); ++i) {
      const bool inModel =
          list.model().rows()[static_cast<std::size_t>(i)].picture == RowPicture::Connected;
      const QImage shown = lvw->topLevelItem(i)
                               ->icon(0)
                               .pixmap(scanlist::kRowPictureWidth, scanlist::kRowPictureHeight)
                               .toImage()
                               .convertToFormat(connectedIcon.format());
      if (inModel != (shown == connectedIcon)) rows << -1000;  // view out of step with model
      if (inModel) rows << i + 1;
    }
    return rows;
  }
  int selectedRow() const {
    const auto selected = lvw->selectedItems();
    return selected.isEmpty() ? 0 : lvw->indexOfTopLevelItem(selected.first()) + 1;
  }

  CTRList list;
  QTreeWidget* lvw = nullptr;
  QPushButton* connect = nullptr;
  QPushButton* disconnect = nullptr;
};

QStringList rowTexts(QTreeWidget* lvw, int row) {
  QStringList texts;
  for (int c = 0; c < 4; ++c) texts << lvw->topLevelItem(row - 1)->text(c);
  return texts;
}

}  // namespace

Q_DECLARE_METATYPE(Buttons)

class ScanlistTest : public QObject {
  Q_OBJECT

 private slots:
  void initialStateAndLayout() {
    Fixture f;
    QVERIFY(f.lvw && f.connect && f.disconnect);
    QCOMPARE(f.buttons(), Buttons::None);
    QCOMPARE(f.list.lvw_now(), qint16(0));
    QCOMPARE(f.list.model().markedIndex(), -1);
    QCOMPARE(f.list.mark_Address(), QString());
    QCOMPARE(f.lvw->topLevelItemCount(), 0);
    QCOMPARE(f.list.findChild<QGroupBox*>("frame")->title(),
             QString("Identified Instruments on My Computer"));
    QCOMPARE(f.lvw->headerItem()->text(0), QString("Instrument"));
    QCOMPARE(f.lvw->headerItem()->text(1), QString("Name"));
    QCOMPARE(f.lvw->headerItem()->text(2), QString("Manufacturer"));
    QCOMPARE(f.lvw->headerItem()->text(3), QString("Address"));
    QCOMPARE(f.lvw->columnWidth(0), 96);
    QCOMPARE(f.lvw->columnWidth(1), 96);
    QCOMPARE(f.lvw->columnWidth(2), 96);
    QCOMPARE(scanlist::kAddressColumnWidthTwips, 8175 - 3 * 1440 - 60);
    // The Address column takes the rest of the list's width, less 60 twips, at any size.
    for (int width : {569, 700}) {
      f.list.resize(width, 225);
      QCoreApplication::processEvents();
      QCOMPARE(f.lvw->columnWidth(3), f.lvw->width() - 3 * 96 - 4);
    }
    QCOMPARE(f.connect->text(), QString("Connect"));
    QCOMPARE(f.disconnect->text(), QString("Disconnect"));
    QCOMPARE(f.list.sizeHint(), QSize(569, 225));
    for (QWidget* w : f.list.findChildren<QWidget*>())
      if (w->isVisibleTo(&f.list) && w->focusPolicy() != Qt::NoFocus)
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
    QCOMPARE(QString(scanlist::kControlClassId), QString("{5B18C3F9-A24E-4E86-9D37-6F2B8E1A0C54}"));
  }

  void idnRows_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("row");
    QTest::newRow("identified") << "X,6284,S1,1.0" << QStringList{"Counter", "6284", "X", "A"};
    QTest::newRow("no reply") << "" << QStringList{"", "", "NA:COMMAND ERR", "A"};
    QTest::newRow("two fields") << "X," << QStringList{"Counter", "", "X", "A"};
    QTest::newRow("spaces kept") << " X , 6284\n" << QStringList{"Counter", " 6284\n", " X ", "A"};
  }
  void idnRows() {
    QFETCH(QString, reply);
    QFETCH(QStringList, row);
    Fixture f;
    f.list.IDN("FIRST,1", "B");
    f.list.IDN(reply, "A");
    QCOMPARE(f.lvw->topLevelItemCount(), 2);
    QCOMPARE(rowTexts(f.lvw, 2), row);
    QCOMPARE(f.connectedRows(), QList<int>{});
    QVERIFY(!(f.lvw->topLevelItem(1)->flags() & Qt::ItemIsEditable));
    QCOMPARE(f.lvw->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(f.buttons(), Buttons::None);  // adding rows chooses none
  }

  void idnWithOneFieldAddsTheRowThenThrows() {
    Fixture f;
    bool thrown = false;
    try {
      f.list.IDN("GARBAGE", "A");
    } catch (const scanlist::SubscriptError& e) {
      thrown = true;
      QCOMPARE(e.number(), 9);
    }
    QVERIFY(thrown);
    QCOMPARE(f.lvw->topLevelItemCount(), 1);
    QCOMPARE(rowTexts(f.lvw, 1), (QStringList{"Counter", "", "", ""}));
    f.list.IDN("X,6284", "B");  // the list goes on working
    QCOMPARE(rowTexts(f.lvw, 2), (QStringList{"Counter", "6284", "X", "B"}));
  }

  void selmarkMarksTheThirdRow() {
    Fixture f;
    f.addRows({"A", "B", "C", "D"});
    f.list.setMark_Address("C");
    QCOMPARE(f.list.selmark(), qint16(0));
    QCOMPARE(f.selectedRow(), 3);
    QCOMPARE(f.list.lvw_now(), qint16(3));
    QCOMPARE(f.list.model().markedIndex(), 3);
    QCOMPARE(f.list.model().connectedAddress(), std::string("C"));
    QCOMPARE(f.list.mark_Address(), QString("C"));
    QCOMPARE(f.connectedRows(), QList<int>{3});
    QCOMPARE(f.buttons(), Buttons::DisconnectOnly);

    // Marking another row moves the picture.
    f.list.setMark_Address("A");
    f.list.selmark();
    QCOMPARE(f.connectedRows(), QList<int>{1});
    QCOMPARE(f.selectedRow(), 1);
  }

  void selmarkWithoutMatchClearsTheMarking() {
    Fixture f;
    f.addRows({"A", "B", "C"});
    f.list.setMark_Address("C");
    f.list.selmark();
    f.list.setMark_Address("Z");
    QCOMPARE(f.list.selmark(), qint16(0));
    QCOMPARE(f.list.mark_Address(), QString());
    QCOMPARE(f.list.model().connectedAddress(), std::string());
    QCOMPARE(f.list.model().markedIndex(), -1);
    QCOMPARE(f.list.lvw_now(), qint16(0));
    QCOMPARE(f.connectedRows(), QList<int>{});
    QCOMPARE(f.selectedRow(), 0);
    QCOMPARE(f.buttons(), Buttons::ConnectOnly);
  }

  void selmarkWithDuplicateAddressesMarksTheLaterRow() {
    Fixture f;
    f.addRows({"A", "B", "A", "C"});
    f.list.setMark_Address("A");
    f.list.selmark();
    QCOMPARE(f.connectedRows(), QList<int>{3});
    QCOMPARE(f.list.lvw_now(), qint16(3));

    // Row 1 has the connected address too, so clicking it offers Disconnect; that must not leave
    // row 3 looking connected.
    f.clickRow(1);
    QCOMPARE(f.buttons(), Buttons::DisconnectOnly);
    QTest::mouseClick(f.disconnect, Qt::LeftButton);
    QCOMPARE(f.connectedRows(), QList<int>{});
    QCOMPARE(f.list.mark_Address(), QString());
  }

  void listClearThenSelmarkLeavesTheButtons_data() {
    QTest::addColumn<bool>("connectFirst");
    QTest::addColumn<Buttons>("expected");
    QTest::newRow("nothing chosen") << false << Buttons::None;
    QTest::newRow("connected") << true << Buttons::DisconnectOnly;
  }
  void listClearThenSelmarkLeavesTheButtons() {
    QFETCH(bool, connectFirst);
    QFETCH(Buttons, expected);
    Fixture f;
    f.addRows({"A", "B"});
    if (connectFirst) {
      f.list.setMark_Address("B");
      f.list.selmark();
    }
    QVERIFY(!f.list.ListClear().isValid());
    QCOMPARE(f.lvw->topLevelItemCount(), 0);
    QCOMPARE(f.buttons(), expected);
    QCOMPARE(f.list.mark_Address(), QString(connectFirst ? "B" : ""));
    QCOMPARE(f.list.model().markedIndex(), connectFirst ? 2 : -1);
    QCOMPARE(f.list.selmark(), qint16(0));
    QCOMPARE(f.buttons(), expected);
    QCOMPARE(f.list.mark_Address(), QString(connectFirst ? "B" : ""));

    // New rows after a clear: the stale marking points past the list and is simply replaced.
    f.addRows({"B"});
    f.list.selmark();
    QCOMPARE(f.connectedRows(), connectFirst ? QList<int>{1} : QList<int>{});
  }

  // The three-state table, walked through by a user with the mouse.
  void buttonStatesAfterEachUserAction() {
    Fixture f;
    f.addRows({"A", "B", "C"});
    QCOMPARE(f.buttons(), Buttons::None);

    QTest::mouseClick(f.connect, Qt::LeftButton);  // disabled: nothing happens
    QCOMPARE(f.list.mark_Address(), QString());

    f.clickRow(2);
    QCOMPARE(f.selectedRow(), 2);
    QCOMPARE(f.buttons(), Buttons::ConnectOnly);

    QTest::mouseClick(f.connect, Qt::LeftButton);
    QCOMPARE(f.buttons(), Buttons::DisconnectOnly);
    QCOMPARE(f.list.mark_Address(), QString("B"));
    QCOMPARE(f.list.lvw_now(), qint16(2));
    QCOMPARE(f.connectedRows(), QList<int>{2});
    QVERIFY(f.lvw->hasFocus() || !QApplication::focusWindow());

    f.clickRow(3);
    QCOMPARE(f.buttons(), Buttons::ConnectOnly);
    QCOMPARE(f.connectedRows(), QList<int>{2});  // choosing is not connecting

    f.clickRow(2);
    QCOMPARE(f.buttons(), Buttons::DisconnectOnly);

    f.clickRow(3);
    QTest::mouseClick(f.connect, Qt::LeftButton);
    QCOMPARE(f.connectedRows(), QList<int>{3});
    QCOMPARE(f.list.mark_Address(), QString("C"));
    QCOMPARE(f.list.lvw_now(), qint16(3));

    QTest::mouseClick(f.disconnect, Qt::LeftButton);
    QCOMPARE(f.buttons(), Buttons::ConnectOnly);
    QCOMPARE(f.connectedRows(), QList<int>{});
    QCOMPARE(f.list.mark_Address(), QString());
    QCOMPARE(f.list.lvw_now(), qint16(0));
    QCOMPARE(f.selectedRow(), 0);

    // Connect with no row selected does nothing.
    QTest::mouseClick(f.connect, Qt::LeftButton);
    QCOMPARE(f.buttons(), Buttons::ConnectOnly);
    QCOMPARE(f.list.mark_Address(), QString());

    // Double-clicking a row never opens an editor.
    const QRect r = f.lvw->visualItemRect(f.lvw->topLevelItem(0));
    QTest::mouseDClick(f.lvw->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(f.lvw->findChildren<QLineEdit*>().isEmpty());
    QCOMPARE(f.lvw->topLevelItem(0)->text(0), QString("Counter"));
  }

  // A host that knows the control only by its meta-object.
  void hostReachesPropertiesAndMethodsByName() {
    Fixture f;
    QObject* control = &f.list;
    QVERIFY(QMetaObject::invokeMethod(control, "IDN", Q_ARG(QString, "X,6284,S1,1.0"),
                                      Q_ARG(QString, "TCPIP::127.0.0.5::inst0::INSTR")));
    QVERIFY(control->setProperty("mark_Address", "TCPIP::127.0.0.5::inst0::INSTR"));
    qint16 result = -1;
    QVERIFY(QMetaObject::invokeMethod(control, "selmark", Q_RETURN_ARG(qint16, result)));
    QCOMPARE(result, qint16(0));
    QCOMPARE(control->property("lvw_now").value<qint16>(), qint16(1));
    QVERIFY(control->setProperty("lvw_now", QVariant::fromValue<qint16>(7)));
    QCOMPARE(f.list.lvw_now(), qint16(7));
    QCOMPARE(f.selectedRow(), 1);  // the property is only a value; it selects nothing
  }

  void rowPicturesDiffer() {
    const QImage connected = scanlist::rowPicture(RowPicture::Connected).toImage();
    const QImage other = scanlist::rowPicture(RowPicture::Other).toImage();
    QCOMPARE(connected.size(), QSize(16, 14));
    QCOMPARE(other.size(), QSize(16, 14));
    QVERIFY(connected != other);
    QCOMPARE(qAlpha(connected.pixel(0, 0)), 0);  // corners stay transparent
    QVERIFY(qAlpha(connected.pixel(8, 7)) > 0);
    const QPixmap sharp = scanlist::rowPicture(RowPicture::Other, 2.0);
    QCOMPARE(sharp.size(), QSize(32, 28));
  }
};

QTEST_MAIN(ScanlistTest)
#include "scanlist_test.moc"
