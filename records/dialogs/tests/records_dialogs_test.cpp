// The three record dialogs, offscreen, on real slot files in a temporary folder: the widgets are
// driven as a user drives them and the results read from the widgets and the files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <thread>

#include "common/testing/recording_prompter.h"
#include "controls/picture_button_static.h"
#include "records/dialogs/chart_record_dlg.h"
#include "records/dialogs/setting_mode_dlg.h"
#include "records/dialogs/view_record_dlg.h"
#include "records/record_store.h"
#include "records/stability_slot.h"
#include "records/tests/record_test_support.h"

namespace records_dialogs {
namespace {

using common::Prompter;
using records::testing::slotFile;
using records::testing::writeSlot;

// Looks a control up by object name; a missing one is recorded as a non-fatal failure, so the test
// goes on and names it.
template <typename T>
T* child(QWidget& dialog, const char* name) {
  T* w = dialog.findChild<T*>(QString::fromLatin1(name));
  if (!w) ADD_FAILURE() << "no control " << name;
  return w;
}

void click(QWidget& dialog, const char* name) {
  QTest::mouseClick(child<QWidget>(dialog, name), Qt::LeftButton);
}

// `setCurrentIndex` alone never emits `activated`, which Qt raises only for user choices; emitting
// it drives the handlers a real pick would.
void choose(QComboBox* combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

// Each choice returns whatever the test stored beforehand; an empty optional plays a cancelled
// dialog.
class FakeChoosers : public Choosers {
 public:
  std::optional<records::Rgb> chooseColour(QWidget*) override { return colour; }
  std::optional<std::filesystem::path> chooseCsvFile(QWidget*) override { return file; }
  std::optional<records::Rgb> colour;
  std::optional<std::filesystem::path> file;
};

// A run that finds no usable slot would ask for Setting Mode again; here that request fails the
// test.
class NoSettingMode : public records::SettingModeHost {
 public:
  void showSettingMode() override { ADD_FAILURE() << "Setting Mode asked for again"; }
};

// Stamps count days, and the fraction is the time of day: 50607 seconds over the 86400 in a day.
constexpr double kStamp = 40490 + (14 * 3600 + 3 * 60 + 27) / 86400.0;  // 10/11/08 14:03:27

class RecordDialogsTest : public ::testing::Test {
 protected:
  // Each test builds a fresh fixture, so every test starts with an empty folder and no recorded
  // prompts.
  records::testing::TempFolder folder_{"record-dialogs"};
  common::testing::RecordingPrompter prompter_;
  FakeChoosers choosers_;
};

// Slot 2 is written first so that it shows as used; the other nine are free.
TEST_F(RecordDialogsTest, SettingModeChoosesAFreeSlotThatARunThenRecordsInto) {
  writeSlot(slotFile(folder_.path(), 2), {kStamp}, records::testing::countingReadings(2));
  records::RecordSettings settings;
  settings.deviceCount = 1;
  choosers_.colour = records::Rgb{255, 0, 0};
  CSettingModeDlg dlg(settings, prompter_, records::fixedFolder(folder_.path()), nullptr,
                      &choosers_);
  dlg.open();
  auto* save = child<QCheckBox>(dlg, "c1124");
  auto* slotList = child<QComboBox>(dlg, "c1125");
  // All ten slots are listed, with the prompt text shown while none is chosen.
  ASSERT_EQ(slotList->count(), 10);
  EXPECT_EQ(slotList->itemText(1).toStdString(), "Database 2 ( 10 / 11 / 08 -- 14 : 03 : 27 )");
  EXPECT_EQ(slotList->currentText().toStdString(), "Please select a Database.");
  EXPECT_TRUE(save->isEnabled());
  EXPECT_FALSE(slotList->isEnabled());
  EXPECT_EQ(child<QWidget>(dlg, "c1319")->accessibleName().toStdString(), "Exit");

  click(dlg, "c1317");  // colour chooser
  EXPECT_EQ(settings.drawColor, (records::Rgb{255, 0, 0}));

  // Ticking Save enables the slot list.
  click(dlg, "c1124");
  EXPECT_TRUE(slotList->isEnabled());
  click(dlg, "c1319");  // Save without a slot
  ASSERT_EQ(prompter_.calls().size(), 1u);
  EXPECT_EQ(prompter_.calls()[0].text, "Please select a Database.");
  choose(slotList, 1);  // the used slot
  // Return takes the same path as the button: with the used slot chosen it gives the second prompt
  // and the dialog stays open.
  QTest::keyClick(&dlg, Qt::Key_Return);
  ASSERT_EQ(prompter_.calls().size(), 2u);
  EXPECT_EQ(prompter_.calls()[1].text, "The Database has been used,please select another one.");
  EXPECT_TRUE(dlg.isVisible());

  choose(slotList, 9);  // slot 10, free: "Database 10" is 11 characters
  click(dlg, "c1319");
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_TRUE(settings.saveEnabled);
  EXPECT_EQ(settings.slotNumber, 10);
  EXPECT_FALSE(settings.noFreeSlot);

  // A run then records into the chosen slot.
  NoSettingMode host;
  records::testing::FixedClock clock;
  records::RecordStore store(settings, records::fixedFolder(folder_.path()), prompter_, host,
                             clock);
  // The run writes into slot 10, which was chosen above; `NoSettingMode` fails the test if the
  // store asks for Setting Mode instead.
  store.prepareRecording();
  ASSERT_TRUE(store.recording());
  // The text "+1.23456789012E+004" is read as 1.23456789012 × 10^4 = 12345.6789012.
  store.appendReading("+1.23456789012E+004");
  store.endRecording();
  records::testing::SlotContents contents =
      records::testing::readSlot(slotFile(folder_.path(), 10));
  ASSERT_EQ(contents.readings.size(), 1u);
  EXPECT_DOUBLE_EQ(contents.readings[0].value, 12345.6789012);
  EXPECT_EQ(contents.stamps.size(), 1u);

  // Escape with Save unchecked turns saving off.
  dlg.open();
  click(dlg, "c1124");
  QTest::keyClick(&dlg, Qt::Key_Escape);
  EXPECT_FALSE(settings.saveEnabled);
}

TEST_F(RecordDialogsTest, ViewRecordBrowsesSearchesExportsAndDeletes) {
  // As the checks below show, the counting readings run 0.5, 1.5, … up to 24999.5, one per second.
  writeSlot(slotFile(folder_.path(), 3), {kStamp}, records::testing::countingReadings(25000));
  writeSlot(slotFile(folder_.path(), 10), {kStamp},
            {{1000000.125, 0}, {-0.0000152587890625, 1.0 / 86400}, {2.5, 2.0 / 86400}});
  CViewRecordDlg dlg(prompter_, records::fixedFolder(folder_.path()), nullptr, &choosers_);
  dlg.open();
  auto* list = child<QListWidget>(dlg, "c1128");
  auto* ranges = child<QComboBox>(dlg, "c1125");
  auto* table = child<QTableView>(dlg, "c1132");
  ASSERT_EQ(list->count(), 2);
  EXPECT_FALSE(child<QWidget>(dlg, "c1328")->isEnabled());
  EXPECT_FALSE(child<QWidget>(dlg, "c1116")->isEnabled());
  EXPECT_EQ(table->model()->rowCount(), 1);  // the placeholder row
  EXPECT_EQ(child<QWidget>(dlg, "c1329")->accessibleName().toStdString(),
            "Output record to CSV format");

  // Browse the 25,000-reading slot page by page.
  list->setCurrentRow(0);
  // Box c1134 is the count and c1136 the maximum: each value box takes its label's number plus
  // one.
  EXPECT_EQ(child<QLineEdit>(dlg, "c1134")->text().toStdString(), "25000");
  EXPECT_EQ(child<QLineEdit>(dlg, "c1136")->text().toStdString(), "24999.5");
  // Pages hold 10,000 readings: 1–10000, 10001–20000 and 20001–25000, so the last page has 5000
  // rows.
  ASSERT_EQ(ranges->count(), 3);
  EXPECT_EQ(ranges->itemText(2).toStdString(), " 20001 - 25000 ");
  EXPECT_EQ(table->model()->rowCount(), 10000);
  choose(ranges, 2);
  ASSERT_EQ(table->model()->rowCount(), 5000);
  // Row numbers restart at 1 on each page; reading 20001 is 20000.5.
  EXPECT_EQ(table->model()->index(0, 0).data().toString().toStdString(), "1");
  EXPECT_EQ(table->model()->index(0, 1).data().toString().toStdString(), "20000.50000000000000000");
  EXPECT_EQ(table->model()->headerData(1, Qt::Horizontal).toString().toStdString(), "Reading");

  // Search between HI and LO; then a range the wrong way round.
  QTest::keyClicks(child<QLineEdit>(dlg, "c1116"), "10.5");
  QTest::keyClicks(child<QLineEdit>(dlg, "c1117"), "5.5");
  click(dlg, "c1143");
  // The readings from 5.5 to 10.5 are 5.5, 6.5, 7.5, 8.5, 9.5 and 10.5: six rows. The last is
  // reading 11, at 10 seconds.
  ASSERT_EQ(table->model()->rowCount(), 6);
  EXPECT_EQ(table->model()->index(5, 1).data().toString().toStdString(), "10.5000000000000000000");
  EXPECT_EQ(table->model()->index(5, 2).data().toString().toStdString(), "00 : 00 : 10");
  // LO becomes 11, above the HI of 10.5.
  child<QLineEdit>(dlg, "c1117")->setText(QStringLiteral("11"));
  click(dlg, "c1143");
  EXPECT_EQ(table->model()->rowCount(), 0);
  ASSERT_EQ(prompter_.calls().size(), 1u);
  EXPECT_EQ(prompter_.calls()[0].text, "Please re-enter a valid range.");

  // Export slot 10; a name already ending in .CSV gets no second extension.
  list->setCurrentRow(1);
  choosers_.file = folder_.path() / "out.CSV";
  click(dlg, "c1329");
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "out.CSV.csv"));
  EXPECT_EQ(records::testing::fileBytes(folder_.path() / "out.CSV"),
            "Time,Value, ,DateTime : ( 10 / 11 / 08 -- 14 : 03 : 27 )\r\n"
            "\"00 : 00 : 00\",1000000.125000000000000000000000000000\r\n"
            "\"00 : 00 : 01\",-0.000015258789062500000000000000\r\n"
            "\"00 : 00 : 02\",2.500000000000000000000000000000\r\n");
  EXPECT_EQ(prompter_.calls().back().text, "Output to CSV completed.");
  choosers_.file = folder_.path() / "plain";
  click(dlg, "c1329");
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "plain.csv"));

  // Delete asks first; No keeps the slot, Yes removes it and leaves the grid as it was.
  prompter_.queueAnswer(Prompter::kNo);
  click(dlg, "c1328");
  EXPECT_EQ(prompter_.calls().back().text, languageText(728, "").toStdString());
  EXPECT_EQ(prompter_.calls().back().icon, Prompter::Icon::Question);
  EXPECT_EQ(prompter_.calls().back().buttons, Prompter::Buttons::YesNo);
  EXPECT_TRUE(std::filesystem::exists(slotFile(folder_.path(), 10)));
  prompter_.queueAnswer(Prompter::kYes);
  click(dlg, "c1328");
  EXPECT_FALSE(std::filesystem::exists(slotFile(folder_.path(), 10)));
  EXPECT_EQ(list->count(), 1);
  EXPECT_FALSE(child<QWidget>(dlg, "c1328")->isEnabled());
  EXPECT_EQ(table->model()->rowCount(), 3);

  click(dlg, "c1330");
  EXPECT_FALSE(dlg.isVisible());
}

// Runs twice so that the second opening is shown to reset the choice made in the first.
TEST_F(RecordDialogsTest, ViewRecordOpensWithNoSlotChosenEvenWhenTheListHasFocus) {
  writeSlot(slotFile(folder_.path(), 2), {kStamp}, records::testing::countingReadings(5));
  writeSlot(slotFile(folder_.path(), 4), {kStamp}, records::testing::countingReadings(7));
  CViewRecordDlg dlg(prompter_, records::fixedFolder(folder_.path()), nullptr, &choosers_);
  for (int showing = 0; showing < 2; ++showing) {
    dlg.open();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    auto* list = child<QListWidget>(dlg, "c1128");
    list->setFocus(Qt::TabFocusReason);  // the list takes the focus as the dialog opens
    QApplication::processEvents();
    ASSERT_TRUE(list->hasFocus());
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(dlg.model().selectedIndex(), -1);
    EXPECT_EQ(child<QLineEdit>(dlg, "c1134")->text().toStdString(), "0");
    EXPECT_EQ(dlg.grid().rowCount(), 1);  // the placeholder row
    for (const char* id : {"c1328", "c1329", "c1116", "c1117", "c1143", "c1125"}) {
      EXPECT_FALSE(child<QWidget>(dlg, id)->isEnabled()) << id;
    }
    // Delete answered Yes deletes nothing: no slot was chosen.
    prompter_.queueAnswer(Prompter::kYes);
    // The button is disabled, so a mouse click would be ignored; emitting `clicked` reaches the
    // handler anyway and shows the model deletes nothing.
    emit child<controls::PictureButtonStatic>(dlg, "c1328")->clicked();
    EXPECT_TRUE(std::filesystem::exists(slotFile(folder_.path(), 2)));
    EXPECT_TRUE(prompter_.calls().empty());

    // Choosing a slot by the keyboard selects it and enables what works on it.
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->selectedItems().size(), 1);
    EXPECT_EQ(dlg.model().selectedIndex(), list->currentRow());
    EXPECT_EQ(child<QLineEdit>(dlg, "c1134")->text().toStdString(),
              list->currentRow() == 0 ? "5" : "7");
    for (const char* id : {"c1328", "c1329", "c1116", "c1117", "c1143", "c1125"}) {
      EXPECT_TRUE(child<QWidget>(dlg, id)->isEnabled()) << id;
    }
    // Closing lets the next pass open the dialog again.
    dlg.reject();
  }
}

TEST_F(RecordDialogsTest, ViewRecordLayoutsFollowTheResolution) {
  EXPECT_EQ(CViewRecordDlg::layoutForResolution(120, 120), CViewRecordDlg::Layout::Large);
  EXPECT_EQ(CViewRecordDlg::layoutForResolution(96, 96), CViewRecordDlg::Layout::Normal);
  CViewRecordDlg dlg(prompter_, records::fixedFolder(folder_.path()), nullptr, &choosers_);
  auto* table = child<QTableView>(dlg, "c1132");
  dlg.applyLayout(CViewRecordDlg::Layout::Normal);
  EXPECT_EQ(table->columnWidth(1), 203);  // 3050 twips at 96 dpi
  EXPECT_EQ(table->font().pixelSize(), 12);
  dlg.applyLayout(CViewRecordDlg::Layout::Large);
  EXPECT_EQ(table->columnWidth(1), 242);  // 2900 twips at 120 dpi
  EXPECT_EQ(table->font().pixelSize(), 10);
}

TEST_F(RecordDialogsTest, ChartRecordDrawsThreeReadingsAndReadsTheSlider) {
  // Three readings, 5, 7 and 6, each at time 0 within the slot.
  writeSlot(slotFile(folder_.path(), 1), {kStamp}, {{5, 0}, {7, 0}, {6, 0}});
  CChartRecordDlg dlg(prompter_, records::fixedFolder(folder_.path()), nullptr, &choosers_);
  dlg.open();
  auto* slotList = child<QComboBox>(dlg, "c1125");
  auto* slider = child<QSlider>(dlg, "c1171");
  ASSERT_EQ(slotList->count(), 1);
  EXPECT_EQ(slotList->currentText().toStdString(), "Please select a Database.");
  EXPECT_FALSE(child<QWidget>(dlg, "c1316")->isEnabled());

  const QImage bare = dlg.plot().picture();
  // With 584 columns, three points fall at x 0, 292 and 584; the centre line is row 168 of 337.
  ASSERT_EQ(bare.size(), QSize(584, 337));
  EXPECT_EQ(bare.pixelColor(20, 20), QColor(Qt::black));
  EXPECT_EQ(bare.pixelColor(58, 20), QColor(0, 128, 128));  // the first of ten columns
  EXPECT_EQ(bare.pixelColor(20, 33), QColor(0, 128, 128));  // the first of ten rows

  choose(slotList, 0);
  EXPECT_EQ(child<QLineEdit>(dlg, "c1169")->text().toStdString(), "3");
  click(dlg, "c1316");
  ASSERT_TRUE(dlg.model().chartDrawn());
  // The slider runs over reading indexes 0 to 2.
  EXPECT_EQ(slider->maximum(), 2);
  // The first reading sits on the centre line, 7 a quarter of the height above it.
  const QImage drawn = dlg.plot().snapshot();
  EXPECT_EQ(drawn.pixelColor(0, 168), QColor(0, 255, 255));
  EXPECT_EQ(drawn.pixelColor(292, 84), QColor(0, 255, 255));
  // The last point lies on the right edge, just outside the picture; the line reaches it.
  EXPECT_TRUE(drawn.pixelColor(583, 125) == QColor(0, 255, 255) ||
              drawn.pixelColor(583, 126) == QColor(0, 255, 255));

  // The slider counts from 0 while the label counts from 1, so index 1 reads "2" and the value 7.
  slider->setValue(1);
  EXPECT_EQ(child<QLabel>(dlg, "c1172")->text().toStdString(), "2");
  EXPECT_EQ(child<QLabel>(dlg, "c1174")->text().toStdString(), "7.000000000000000");
  EXPECT_EQ(child<QLabel>(dlg, "c1173")->text().toStdString(), "10 / 11 / 08 -- 14 : 03 : 27");
  // The marker box sits on the curve at the reading's plotted height.
  const QImage marked = dlg.plot().picture();
  // A pixel three to the left of the point at (292, 84) is white, inside the marker box.
  EXPECT_EQ(marked.pixelColor(292 - 3, 84), QColor(Qt::white));

  // A range from 0 is refused; Clear leaves the background only.
  click(dlg, "c1158");
  QTest::keyClicks(child<QLineEdit>(dlg, "c1116"), "0");
  QTest::keyClicks(child<QLineEdit>(dlg, "c1117"), "2");
  // A range starting at 0 is refused with an error prompt.
  click(dlg, "c1316");
  ASSERT_FALSE(prompter_.calls().empty());
  EXPECT_EQ(prompter_.calls().back().text, "Input Data Error! Please re-enter.");
  EXPECT_EQ(prompter_.calls().back().icon, Prompter::Icon::Error);
  click(dlg, "c1314");
  // After Clear the picture matches the bare grid exactly.
  EXPECT_EQ(dlg.plot().picture(), bare);
  click(dlg, "c1315");
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(RecordDialogsTest, ChartRecordStabilityViewAnalysesTheDrawnReadingsOffTheWindowThread) {
  // 2000 readings near 10 MHz, one a second, one of them without a signal.
  std::vector<records::Reading> rows;
  // A fixed seed with a 64-bit linear congruential step makes the same readings on every run.
  std::uint64_t state = 6284;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits scaled by 2^-53 give a value in [0, 1); minus 0.5 gives noise in [-0.5,
    // 0.5), so readings stay within 0.005 Hz of 10 MHz.
    const double noise = static_cast<double>(state >> 11) * 0x1p-53 - 0.5;
    // Reading 700 is the one the summary counts as without a frequency. The times are 36000 + i
    // seconds, as fractions of a day.
    rows.push_back({i == 700 ? 9.91e37 : 10e6 + 0.01 * noise, (36000 + i) / 86400.0});
  }
  const std::filesystem::path file = slotFile(folder_.path(), 1);
  writeSlot(file, {kStamp}, rows);
  CChartRecordDlg dlg(prompter_, records::fixedFolder(folder_.path()), nullptr, &choosers_);
  dlg.open();
  StabilityView& view = dlg.stability();
  auto* kinds = child<QComboBox>(dlg, "stabilityKind");
  auto* png = child<QPushButton>(dlg, "stabilityPng");
  auto* csv = child<QPushButton>(dlg, "stabilityCsv");
  EXPECT_FALSE(png->isEnabled());
  QSignalSpy finished(&view, &StabilityView::finished);

  // Draw Chart starts the analysis of the drawn readings; the window's thread stays free.
  choose(child<QComboBox>(dlg, "c1125"), 0);
  click(dlg, "c1316");
  // Waits up to 20 seconds in the event loop, so the worker's signal can arrive.
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_NE(view.workerThread(), std::this_thread::get_id());
  EXPECT_FALSE(child<QWidget>(dlg, "stabilityProgress")->isVisible());
  // Runs the same analysis directly on the slot file, giving reference points to compare with the
  // view's.
  auto expected = [&](records::stability::Kind kind, std::int64_t first, std::int64_t count) {
    records::stability::Request request;
    request.kind = kind;
    request.first = first;
    request.count = count;
    records::stability::Result result;
    EXPECT_TRUE(records::stability::analyseSlot(file, request, result));
    return result.points;
  };
  auto same = [](const std::vector<records::stability::Point>& a,
                 const std::vector<records::stability::Point>& b) {
    // Exact equality is required, and an empty result never counts as the same, so an analysis
    // that produced nothing cannot pass.
    if (a.size() != b.size() || a.empty()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].deviation != b[i].deviation || a[i].tau != b[i].tau || a[i].low != b[i].low)
        return false;
    return true;
  };
  EXPECT_EQ(view.kind(), records::stability::Kind::Oadev);
  EXPECT_TRUE(same(view.points(), expected(records::stability::Kind::Oadev, 0, 2000)));
  EXPECT_NE(child<QLabel>(dlg, "stabilitySummary")->text().indexOf("1 without a frequency"), -1);
  const QImage oadev = view.plot().picture();
  EXPECT_TRUE(png->isEnabled());

  // Another kind from the list: the same readings, a new curve.
  kinds->setCurrentIndex(2);
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_TRUE(same(view.points(), expected(records::stability::Kind::Mdev, 0, 2000)));
  EXPECT_NE(view.plot().picture(), oadev);

  // The cursor over a point reads out its tau and the deviation there.
  const records::stability::Point third = view.points()[2];
  // Maps the point's tau and deviation to pixels; an empty optional would mean it is not on the
  // plot.
  const std::optional<QPointF> at = view.plot().position(third.tau, third.deviation);
  ASSERT_TRUE(at);
  // `plot()` returns a const reference, but `mouseMove` needs a modifiable widget.
  QTest::mouseMove(const_cast<StabilityPlot*>(&view.plot()), at->toPoint());
  const QString readOut = child<QLabel>(dlg, "stabilityCursor")->text();
  EXPECT_NE(
      readOut.indexOf(QStringLiteral("nearest: tau 4 s, MDEV %1").arg(third.deviation, 0, 'g', 4)),
      -1)
      << readOut.toStdString();

  // Export: a name without an extension gets the format's.
  std::filesystem::path chosen = folder_.path() / "stability";
  // The chooser always returns the same path without an extension, for both PNG and CSV.
  view.setFileChooser([&](QWidget*, const QString&, const QString&) { return chosen; });
  QTest::mouseClick(png, Qt::LeftButton);
  QImage written(QString::fromStdString((folder_.path() / "stability.png").string()));
  EXPECT_EQ(written.size(), view.plot().size());
  QTest::mouseClick(csv, Qt::LeftButton);
  std::string text = records::testing::fileBytes(folder_.path() / "stability.csv");
  std::string lines = records::stability::csvHeader() + "\n";
  for (const records::stability::Point& p : view.points())
    lines += records::stability::csvLine(p) + "\n";
  EXPECT_EQ(text, lines);

  // A drawn range is what is analysed; Clear empties the view.
  click(dlg, "c1158");
  // The one-based range 101 to 600 is 500 readings starting at index 100.
  QTest::keyClicks(child<QLineEdit>(dlg, "c1116"), "101");
  QTest::keyClicks(child<QLineEdit>(dlg, "c1117"), "600");
  click(dlg, "c1316");
  ASSERT_TRUE(finished.wait(20000));
  EXPECT_TRUE(same(view.points(), expected(records::stability::Kind::Mdev, 100, 500)));
  // 500 readings give 499 terms at the first point.
  EXPECT_EQ(view.points().front().terms, 501 - 3 + 1);
  click(dlg, "c1314");
  EXPECT_TRUE(view.points().empty());
  EXPECT_FALSE(png->isEnabled());
}

}  // namespace
}  // namespace records_dialogs

int main(int argc, char** argv) {
  // The application object must exist before any widget is built; it also removes Qt's own options
  // from argv before gtest reads the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
