/*
 * Holds the built-in English texts by string id, the main menu's default captions with the command
 * id behind each drop-down position, and the groups of combo boxes that share one translated entry
 * list. mainMenuTexts derives each menu's title key and entry keys from the menu index and
 * position. It pairs them with the defaults and skips positions whose command is 0. allTextIds
 * puts those menu texts ahead of the fixed table, keeping them in a function-level static so the
 * string_views into their built keys stay valid after it returns. comboEntries answers a combo id
 * with its group's entries by a linear search.
 */
#include "language/language_ids.h"

#include <array>
#include <cstdio>

namespace language {

namespace {

// The fixed id and English pairs, handed out as they stand by textIds and appended after the menu
// texts by allTextIds.
constexpr TextId kTextIds[] = {
    {"003", "OK"},
    {"501", "Devices and Interfaces"},
    {"503", "Read Speed:"},
    {"504", "Dots:"},
    {"505", "Max:"},
    {"506", "Current:"},
    {"507", "Min:"},
    {"511", "CH1"},
    {"512", "CH2"},
    {"513", "Level"},
    {"514", "Slope"},
    {"514", "Slop"},
    {"515", "Sens"},
    {"516", "Coupl"},
    {"517", "Imped"},
    {"518", "x10 Atten"},
    {"519", "100k Filter"},
    {"520", "CH3"},
    {"531", "Auto"},
    {"532", "Absolute"},
    {"533", "Pos"},
    {"534", "Neg"},
    {"535", "High"},
    {"536", "Middle"},
    {"537", "Low"},
    {"538", "AC"},
    {"539", "DC"},
    {"540", "1M ohm"},
    {"541", "50 ohm"},
    {"551", "About"},
    {"552", "Language"},
    {"581", "Freq"},
    {"582", "Ratio"},
    {"583", "Period"},
    {"584", "Edge"},
    {"585", "Width"},
    {"586", "Intval"},
    {"587", "Rise"},
    {"588", "Fall"},
    {"589", "Volt"},
    {"590", "Mode"},
    {"591", "Show"},
    {"592", "Slow"},
    {"593", "Fast"},
    {"594", "Phase 1to2"},
    {"595", "Duty Cycle"},
    {"596", "Total CH1"},
    {"597", "TimeBase"},
    {"598", "Auto"},
    {"599", "Int"},
    {"600", "Ext"},
    {"601", "Gate"},
    {"602", "Time"},
    {"604", "Start"},
    {"605", "Stop"},
    {"606", "Upper"},
    {"607", "Lower"},
    {"608", "*OUT"},
    {"609", "Scale"},
    {"610", "Offset"},
    {"628", "OnFail"},
    {"629", "Go on"},
    {"631", "1_to_2"},
    {"632", "1_to_3"},
    {"633", "2_to_1"},
    {"634", "3_to_1"},
    {"635", "Vpp"},
    {"636", "Vmax"},
    {"637", "Vmin"},
    {"638", "Vc"},
    {"641", "Set Limit"},
    {"642", "Set Scale/Offset"},
    {"652", "Setting Mode"},
    {"701", "Draw Color"},
    {"702", "Change Color"},
    {"703", "Save"},
    {"704", "Please select a Database."},
    {"711", "View Record"},
    {"712", "Database List"},
    {"713", "Refresh"},
    {"714", "Delete Record"},
    {"715", "Output to CSV"},
    {"716", "Record Contents"},
    {"717", "Record count :"},
    {"718", "MAX :"},
    {"719", "MIN :"},
    {"720", "AVG :"},
    {"721", "Data Filter"},
    {"722", "HI Limiter"},
    {"723", "LO Limiter"},
    {"724", "Range browsing"},
    {"725", "Search"},
    {"726", "Exit"},
    {"727", "No data in file"},
    {"727", "Can not found record in Database."},
    {"728", "Are you sure you want to delete this record?"},
    {"728", "Are you sure want to delete this Database ?"},
    {"729", "Please input a valid value."},
    {"730", "Please re-enter a valid range."},
    {"731", "Please narrow the searching range."},
    {"741", "Chart Record"},
    {"742", "Setting"},
    {"743", "Draw Color:"},
    {"744", "Change Color"},
    {"745", "Record Count:"},
    {"746", "Division"},
    {"747", "Draw Chart"},
    {"748", "Clear"},
    {"749", "Drawing with all"},
    {"750", "Drawing data from"},
    {"751", "to"},
    {"752", ""},
    {"753", "Exit"},
    {"754", "Please select a Database."},
    {"755", "Database does not found."},
    {"766", "Input Data Error! Please re-enter."},
    {"767", "Out of range! Please re-enter."},
    {"768", "Out of range! Please re-enter a Level's value between (-5.125) to 5.125."},
    {"769", "Out of range! Please re-enter a Level's value between (-51.25) to 51.25."},
    {"771", "No Device Connected"},
    {"772", "Command Control"},
    {"773", "Send String :"},
    {"774", "String Received :"},
    {"775", "Query"},
    {"776", "Write"},
    {"777", "Read"},
    {"801", "Stop Time"},
    {"802", "Stop After N count"},
    {"803", "Elapsed:"},
    {"804", "Count:"},
    {"805", "STDEV:"},
    {"806", "Measurement"},
    {"807", "None"},
    {"808", "Event"},
    {"902", "The Database has been used,please select another one."},
    {"903",
     "All Databases have been used.Please open the \"View Record\" dialog\nand delete the used "
     "Databases first."},
    {"1000", "No Device Connected"},
};

// One row per main menu: column 0 is the menu title and column c is the drop-down entry at
// position c - 1; each blank cell lines up with a 0 in kMenuCommands.
constexpr std::string_view kMenuDefaults[kMenuCount][kMenuColumns] = {
    {"Setting", "Setting Mode", "", "Refresh", "TCPIP Addresses"},
    {"Record", "View Record", "Chart Record", "", ""},
    {"Operation", "Run Start", "Run Stop", "", ""},
    {"Tool", "Command Control", "", "", ""},
    {"Help", "About", "", "", ""},
};

// Command ids of the main menu's drop-downs by position; 0 is a separator.
constexpr std::array<std::array<int, kMenuColumns - 1>, kMenuCount> kMenuCommands = {{
    {32793, 0, 32794, 32803},
    {32795, 32796, 0, 0},
    {32798, 32799, 0, 0},
    {32800, 0, 0, 0},
    {32801, 0, 0, 0},
}};

// Named texts reused by the combo lists below, with the same id and English as in kTextIds; kAuto
// and kSourceAuto share the English word but carry different ids, so each list picks the id it is
// translated by.
constexpr TextId kAuto{"531", "Auto"};
constexpr TextId kAbsolute{"532", "Absolute"};
constexpr TextId kPos{"533", "Pos"};
constexpr TextId kNeg{"534", "Neg"};
constexpr TextId kHigh{"535", "High"};
constexpr TextId kMiddle{"536", "Middle"};
constexpr TextId kLow{"537", "Low"};
constexpr TextId kAc{"538", "AC"};
constexpr TextId kDc{"539", "DC"};
constexpr TextId k1MOhm{"540", "1M ohm"};
constexpr TextId k50Ohm{"541", "50 ohm"};
constexpr TextId kCh1{"511", "CH1"};
constexpr TextId kCh2{"512", "CH2"};
constexpr TextId kCh3{"520", "CH3"};
constexpr TextId k1To2{"631", "1_to_2"};
constexpr TextId k1To3{"632", "1_to_3"};
constexpr TextId k2To1{"633", "2_to_1"};
constexpr TextId k3To1{"634", "3_to_1"};
constexpr TextId kRise{"587", "Rise"};
constexpr TextId kFall{"588", "Fall"};
constexpr TextId kSlow{"592", "Slow"};
constexpr TextId kFast{"593", "Fast"};
constexpr TextId kVpp{"635", "Vpp"};
constexpr TextId kVmax{"636", "Vmax"};
constexpr TextId kVmin{"637", "Vmin"};
constexpr TextId kVc{"638", "Vc"};
constexpr TextId kSourceAuto{"598", "Auto"};
constexpr TextId kInt{"599", "Int"};
constexpr TextId kExt{"600", "Ext"};
constexpr TextId kTime{"602", "Time"};
constexpr TextId kNone{"807", "None"};
constexpr TextId kEvent{"808", "Event"};
constexpr TextId kGoOn{"629", "Go on"};
constexpr TextId kStop{"605", "Stop"};

// Each ...Combos array lists the combo boxes that show the entry list declared after it, so every
// combo of a group gets the same entries in the same order.
constexpr int kLevelModeCombos[] = {1073, 1078};
constexpr TextId kLevelModeEntries[] = {kAuto, kAbsolute};
constexpr int kSlopeCombos[] = {1080, 1088, 1019, 1037, 1045, 1115, 1124, 1280};
constexpr TextId kSlopeEntries[] = {kPos, kNeg};
constexpr int kSensitivityCombos[] = {1082, 1089};
constexpr TextId kSensitivityEntries[] = {kHigh, kMiddle, kLow};
constexpr int kCouplingCombos[] = {1084, 1090};
constexpr TextId kCouplingEntries[] = {kAc, kDc};
constexpr int kImpedanceCombos[] = {1086, 1091};
constexpr TextId kImpedanceEntries[] = {k1MOhm, k50Ohm};
constexpr int kThreeChannelCombos[] = {1011, 1015};
constexpr TextId kThreeChannelEntries[] = {kCh1, kCh2, kCh3};
constexpr int kTwoChannelCombos[] = {1023};
constexpr TextId kTwoChannelEntries[] = {kCh1, kCh2};
constexpr int kRatioCombos[] = {1013};
constexpr TextId kRatioEntries[] = {k1To2, k1To3, k2To1, k3To1};
constexpr int kIntervalCombos[] = {1021};
constexpr TextId kIntervalEntries[] = {k1To2};
constexpr int kEdgeCombos[] = {1017};
constexpr TextId kEdgeEntries[] = {kRise, kFall};
constexpr int kVoltSpeedCombos[] = {1025, 1270};
constexpr TextId kVoltSpeedEntries[] = {kSlow, kFast};
constexpr int kVoltShowCombos[] = {1027, 1271};
constexpr TextId kVoltShowEntries[] = {kVpp, kVmax, kVmin, kVc};
constexpr int kTimeBaseCombos[] = {1032, 1274};
constexpr TextId kTimeBaseEntries[] = {kSourceAuto, kInt, kExt};
constexpr int kGateCombos[] = {1033, 1276};
constexpr TextId kGateEntries[] = {kTime, kExt, kSourceAuto};
constexpr int kStopCombos[] = {1039, 1282};
constexpr TextId kStopEntries[] = {kSourceAuto, kPos, kNeg, kTime};
constexpr int kArmCombos[] = {1044, 1108, 1126};
constexpr TextId kArmEntries[] = {kSourceAuto, kExt};
constexpr int kTotalizeGateCombos[] = {1047};
constexpr TextId kTotalizeGateEntries[] = {kTime, kSourceAuto, kExt};
constexpr int kTotalizeStopCombos[] = {kTotalizeStopList};
constexpr TextId kTotalizeStopEntries[] = {kPos, kNeg, kTime};
constexpr int kDelayCombos[] = {1110, 1118};
constexpr TextId kDelayEntries[] = {kNone, kTime, kEvent};
constexpr int kOnFailCombos[] = {1106, 1291};
constexpr TextId kOnFailEntries[] = {kGoOn, kStop};

// Ties every combo group to its entries; comboEntries scans the groups in this order and returns
// the first one that names the id.
constexpr ComboList kComboLists[] = {
    {kLevelModeCombos, kLevelModeEntries},
    {kSlopeCombos, kSlopeEntries},
    {kSensitivityCombos, kSensitivityEntries},
    {kCouplingCombos, kCouplingEntries},
    {kImpedanceCombos, kImpedanceEntries},
    {kThreeChannelCombos, kThreeChannelEntries},
    {kTwoChannelCombos, kTwoChannelEntries},
    {kRatioCombos, kRatioEntries},
    {kIntervalCombos, kIntervalEntries},
    {kEdgeCombos, kEdgeEntries},
    {kVoltSpeedCombos, kVoltSpeedEntries},
    {kVoltShowCombos, kVoltShowEntries},
    {kTimeBaseCombos, kTimeBaseEntries},
    {kGateCombos, kGateEntries},
    {kStopCombos, kStopEntries},
    {kArmCombos, kArmEntries},
    {kTotalizeGateCombos, kTotalizeGateEntries},
    {kTotalizeStopCombos, kTotalizeStopEntries},
    {kDelayCombos, kDelayEntries},
    {kOnFailCombos, kOnFailEntries},
};

}  // namespace

// Only the fixed table; the derived menu keys come from allTextIds.
std::span<const TextId> textIds() {
  return kTextIds;
}

// A menu or column outside the table gives an empty view instead of reading past the array.
std::string_view menuDefault(int menu, int column) {
  if (menu < 0 || menu >= kMenuCount || column < 0 || column >= kMenuColumns) return {};
  return kMenuDefaults[menu][column];
}

// The title key is 6, then menu + 5, then 1: menu 0 gives "651" and menu 4 gives "691"; from menu
// 5 on the middle part has two digits.
std::string menuTitleKey(int menu) {
  char key[16];
  std::snprintf(key, sizeof key, "6%d1", menu + 5);
  return key;
}

// The entry key is 6, then menu + 5, then position + 2: the Setting menu's entry at position 0
// gives "652", which is also the id of "Setting Mode" in kTextIds, and position 3 gives "655".
std::string menuEntryKey(int menu, int position) {
  char key[24];
  std::snprintf(key, sizeof key, "6%d%d", menu + 5, position + 2);
  return key;
}

// For the Setting row, position 0 takes "Setting Mode" from column 1, position 1 is a separator
// and is skipped, and positions 2 and 3 become "Refresh" and "TCPIP Addresses"; each entry keeps
// its position i, so its key stays tied to its slot even after a separator.
std::vector<MenuText> mainMenuTexts() {
  std::vector<MenuText> menus;
  for (int m = 0; m < kMenuCount; ++m) {
    MenuText menu{menuTitleKey(m), menuDefault(m, 0), {}};
    for (int i = 0; i < kMenuColumns - 1; ++i) {
      int command = kMenuCommands[static_cast<std::size_t>(m)][static_cast<std::size_t>(i)];
      // Command 0 marks a separator, which gets no text.
      if (command == 0) continue;
      menu.entries.push_back({i, command, menuEntryKey(m, i), menuDefault(m, i + 1)});
    }
    menus.push_back(std::move(menu));
  }
  return menus;
}

// Menu titles come first, each followed by its entries, then the fixed table; the result is
// rebuilt and returned anew on every call.
std::vector<TextId> allTextIds() {
  std::vector<TextId> ids;
  // The keys are built at run time; keep them alive for the string_views handed out.
  static const std::vector<MenuText> menus = mainMenuTexts();
  for (const MenuText& menu : menus) {
    ids.push_back({menu.titleKey, menu.titleEnglish});
    for (const MenuEntryText& entry : menu.entries) ids.push_back({entry.key, entry.english});
  }
  ids.insert(ids.end(), std::begin(kTextIds), std::end(kTextIds));
  return ids;
}

// Every combo group, in kComboLists order.
std::span<const ComboList> translatedComboLists() {
  return kComboLists;
}

// A combo id in no group gives an empty span, so the caller finds no entries to translate.
std::span<const TextId> comboEntries(int comboId) {
  for (const ComboList& list : kComboLists) {
    for (int id : list.comboIds) {
      if (id == comboId) return list.entries;
    }
  }
  return {};
}

}  // namespace language
