// The Command Control and TCP/IP Address dialogs, offscreen: the console talks to two simulated
// counters on loopback; the address dialog is driven through its fields and icon.
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "common/testing/recording_prompter.h"
#include "console/command_control_dlg.h"
#include "console/tcpip_address_dlg.h"
#include "controls/picture_button_static.h"
#include "language/language_table.h"
#include "sim/server/server.h"
#include "sim/testing/vxi11_test_server.h"

using console::CCommandControlDlg;
using console::CTcpipAddressDlg;
using console::DeviceRow;
using console::InterfaceKind;

class ConsoleDialogsTest : public QObject {
  Q_OBJECT

 private:
  template <typename T>
  static T* child(QWidget& dialog, const char* name) {
    T* w = dialog.findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }

 private slots:
  void queryOnTheSecondInstrument() {
    sim::SimulatorOptions a, b;
    a.identity.serial = "FIRST01";
    b.identity.serial = "SECOND2";
    sim::Simulator first(a), second(b);
    auto s1 = sim::testing::startVxi11TestServer(first, "127.0.0.203");
    auto s2 = sim::testing::startVxi11TestServer(second, "127.0.0.204");
    ViSession rm = 0, v1 = 0, v2 = 0;
    QCOMPARE(viOpenDefaultRM(&rm), VI_SUCCESS);
    QCOMPARE(viOpen(rm, const_cast<ViChar*>("TCPIP::127.0.0.203::inst0::INSTR"), 0, 0, &v1),
             VI_SUCCESS);
    QCOMPARE(viOpen(rm, const_cast<ViChar*>("TCPIP::127.0.0.204::inst0::INSTR"), 0, 0, &v2),
             VI_SUCCESS);
    viSetAttribute(v1, VI_ATTR_TMO_VALUE, 2000);
    viSetAttribute(v2, VI_ATTR_TMO_VALUE, 2000);

    common::testing::RecordingPrompter prompter;
    CCommandControlDlg dlg({{"6284--TCPIP--127.0.0.203", InterfaceKind::Tcpip, v1},
                            {"6284--TCPIP--127.0.0.204", InterfaceKind::Tcpip, v2}},
                           prompter);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* devices = child<QComboBox>(dlg, "c1174");
    auto* send = child<QLineEdit>(dlg, "c1116");
    auto* reply = child<QPlainTextEdit>(dlg, "c1117");
    auto* history = child<QComboBox>(dlg, "c1111");
    QCOMPARE(devices->count(), 2);
    QCOMPARE(send->text(), QStringLiteral("*IDN?"));
    QVERIFY(!history->isVisible());
    QVERIFY(!child<QPushButton>(dlg, "c1175")->isVisible());

    devices->setCurrentIndex(1);
    emit devices->activated(1);
    QTest::mouseClick(child<controls::PictureButtonStatic>(dlg, "c1323"), Qt::LeftButton);
    QCOMPARE(reply->toPlainText(), QStringLiteral("VELTRANO LABS,6284,SECOND2,1.00\n"));
    QVERIFY(history->isVisible());
    QCOMPARE(history->count(), 1);
    QVERIFY(send->hasFocus() || !dlg.isActiveWindow());

    // Write empties the reply; Read then shows what waited.
    send->setText(QStringLiteral("*ESR?"));
    QTest::mouseClick(child<controls::PictureButtonStatic>(dlg, "c1324"), Qt::LeftButton);
    QCOMPARE(reply->toPlainText(), QString());
    QTest::mouseClick(child<controls::PictureButtonStatic>(dlg, "c1325"), Qt::LeftButton);
    QCOMPARE(reply->toPlainText(), QStringLiteral("+0\n"));
    QCOMPARE(history->count(), 2);
    QCOMPARE(history->itemText(0), QStringLiteral("*ESR?"));

    // A history entry goes back into the send field.
    emit history->activated(1);
    QCOMPARE(send->text(), QStringLiteral("*IDN?"));

    QSignalSpy rejected(&dlg, &QDialog::rejected);
    QTest::mouseClick(child<controls::PictureButtonStatic>(dlg, "c1326"), Qt::LeftButton);
    QCOMPARE(rejected.count(), 1);
    viClose(rm);
    s1->stop();
    s2->stop();
  }

  void noDeviceDisablesSendingAndReturnCloses() {
    common::testing::RecordingPrompter prompter;
    language::processLanguageTable().SetCurrentLanguage(language::kChineseSimplified);
    CCommandControlDlg dlg({}, prompter);
    language::processLanguageTable().SetCurrentLanguage(language::kEnglish);
    auto* devices = child<QComboBox>(dlg, "c1174");
    QVERIFY(!devices->isEnabled());
    QCOMPARE(devices->currentText(), QString::fromUtf8("未连接设备"));
    QCOMPARE(dlg.windowTitle(), QString::fromUtf8("命令控制"));
    for (const char* name : {"c1323", "c1324", "c1325"}) {
      QVERIFY(!child<QWidget>(dlg, name)->isEnabled());
    }
    QVERIFY(child<QWidget>(dlg, "c1326")->isEnabled());
    QCOMPARE(child<QWidget>(dlg, "c1323")->accessibleName(), QStringLiteral("Query command"));
    QCOMPARE(child<QWidget>(dlg, "c1324")->accessibleName(),
             QStringLiteral("Write command to device"));
    QVERIFY(!child<QWidget>(dlg, "c1116")->accessibleDescription().isEmpty());

    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QSignalSpy rejected(&dlg, &QDialog::rejected);
    QTest::keyClick(&dlg, Qt::Key_Return);
    QCOMPARE(rejected.count(), 1);
  }

  void twoLayouts() {
    QCOMPARE(CCommandControlDlg::layoutForResolution(120, 120), CCommandControlDlg::Layout::Large);
    QCOMPARE(CCommandControlDlg::layoutForResolution(96, 96), CCommandControlDlg::Layout::Normal);
    QCOMPARE(CCommandControlDlg::layoutForResolution(120, 96), CCommandControlDlg::Layout::Normal);
    common::testing::RecordingPrompter prompter;
    CCommandControlDlg dlg({}, prompter);
    dlg.applyLayout(CCommandControlDlg::Layout::Large);
    QCOMPARE(dlg.size(), QSize(370, 360));
    QCOMPARE(child<QWidget>(dlg, "c1117")->geometry(), QRect(20, 190, 300, 120));
    QCOMPARE(child<QWidget>(dlg, "c1323")->geometry(), QRect(20, 120, 32, 32));
    dlg.applyLayout(CCommandControlDlg::Layout::Normal);
    QCOMPARE(child<QWidget>(dlg, "c1117")->geometry(), QRect(20, 185, 270, 120));
    QCOMPARE(child<QWidget>(dlg, "c1326")->geometry(), QRect(248, 110, 32, 32));
  }

  void dragByTheSurface() {
    common::testing::RecordingPrompter prompter;
    CCommandControlDlg dlg({}, prompter);
    dlg.move(100, 100);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QPoint before = dlg.pos();
    const QPoint free(150, 60);  // beside the "Send String :" label's text, no control there
    QTest::mousePress(&dlg, Qt::LeftButton, {}, free);
    QMouseEvent move(QEvent::MouseMove, QPointF(free + QPoint(30, 20)),
                     QPointF(dlg.mapToGlobal(free + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&dlg, &move);
    QTest::mouseRelease(&dlg, Qt::LeftButton, {}, free + QPoint(30, 20));
    QCOMPARE(dlg.pos(), before + QPoint(30, 20));
  }

  void tcpipFieldsOpenAndCommit() {
    CTcpipAddressDlg dlg;
    dlg.load({"", "0.0.0.0", "10.0.0.7", "0.0.0.0"});
    QCOMPARE(child<QLineEdit>(dlg, "c1261")->text(), QStringLiteral("0.0.0.0"));
    QCOMPARE(child<QLineEdit>(dlg, "c1262")->text(), QString());
    QCOMPARE(child<QLineEdit>(dlg, "c1263")->text(), QStringLiteral("10.0.0.7"));
    QCOMPARE(child<QWidget>(dlg, "c1321")->accessibleName(), QStringLiteral("Exit"));

    // Commit through the icon: blank fields read 0.0.0.0, a partly typed one fills with 0.
    instrument_link::TcpipAddresses copy{"0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"};
    QTimer::singleShot(0, &dlg, [&] {
      child<QLineEdit>(dlg, "c1261")->clear();
      QTest::keyClicks(child<QLineEdit>(dlg, "c1262"), "127.0.0.205");
      QTest::keyClicks(child<QLineEdit>(dlg, "c1263"), "999");  // refused by the field
      QTest::keyClicks(child<QLineEdit>(dlg, "c1264"), "192.168");
      QTest::mouseClick(child<controls::PictureButtonStatic>(dlg, "c1321"), Qt::LeftButton);
    });
    dlg.edit(copy);
    QCOMPARE(copy, (instrument_link::TcpipAddresses{"0.0.0.0", "127.0.0.205", "99.0.0.0",
                                                    "192.168.0.0"}));

    // Escape leaves the copy alone.
    QTimer::singleShot(0, &dlg, [&] {
      QTest::keyClicks(child<QLineEdit>(dlg, "c1261"), "1");
      QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    dlg.edit(copy);
    QCOMPARE(copy[1], std::string("127.0.0.205"));
    QCOMPARE(copy[0], std::string("0.0.0.0"));
  }
};

QTEST_MAIN(ConsoleDialogsTest)
#include "console_dialogs_test.moc"
