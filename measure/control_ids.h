#pragma once
// Numeric ids of the main window's measurement controls. The window names its widgets after them
// and forwards their clicks and selections to the panel model by id.
//
// Ids marked "ours" name controls that carry no published id (unit labels beside entries, the
// interval arming captions and the totalize stop list); they fill free numbers of the window's
// range next to the controls they belong to.

namespace measure::ids {

// Freq Ratio page
inline constexpr int kFreqButton = 1010;
inline constexpr int kFreqChannelList = 1011;
inline constexpr int kRatioButton = 1012;
inline constexpr int kRatioPairList = 1013;
// Time && Period page
inline constexpr int kPeriodButton = 1014;
inline constexpr int kPeriodChannelList = 1015;
inline constexpr int kEdgeButton = 1016;
inline constexpr int kEdgeDirectionList = 1017;
inline constexpr int kWidthButton = 1018;
inline constexpr int kWidthPolarityList = 1019;
inline constexpr int kIntvalButton = 1020;
inline constexpr int kIntervalPairList = 1021;
// Volt page
inline constexpr int kVoltLabel = 1022;
inline constexpr int kVoltChannelList = 1023;
inline constexpr int kVoltModeList = 1025;
inline constexpr int kVoltQuantityList = 1027;
inline constexpr int kVoltModeLabel = 1028;
inline constexpr int kVoltShowLabel = 1029;
// Other Meas page
inline constexpr int kPhaseButton = 1024;
inline constexpr int kDutyCycleButton = 1026;
inline constexpr int kTotalButton = 1030;

// Utility page
inline constexpr int kTimeBaseCheck = 1031;
inline constexpr int kTimeBaseSourceList = 1032;
// Gate && ExtArm page
inline constexpr int kGateModeList = 1033;
inline constexpr int kGateLabel = 1034;
inline constexpr int kGateTimeEdit = 1035;
inline constexpr int kGateTimeUnitLabel = 1036;  // ours: "(sec)"
inline constexpr int kStartSlopeList = 1037;
inline constexpr int kStartLabel = 1038;
inline constexpr int kStopModeList = 1039;
inline constexpr int kStopLabel = 1040;
inline constexpr int kStopTimeUnitLabel = 1041;  // ours: "(sec)"
inline constexpr int kStopTimeEdit = 1042;
inline constexpr int kArmModeList = 1044;
inline constexpr int kArmSlopeList = 1045;
inline constexpr int kArmSlopeLabel = 1046;
inline constexpr int kTotalizeGateList = 1047;
inline constexpr int kTotalizeStopList = 1062;  // ours
inline constexpr int kIntervalStartArmList = 1108;
inline constexpr int kIntervalStartArmLabel = 1109;  // ours: "*ARM"
inline constexpr int kIntervalStartDelayList = 1110;
inline constexpr int kIntervalStartDelayLabel = 1111;  // ours: "*Dely"
inline constexpr int kStartDelayTimeEdit = 1112;
inline constexpr int kStartDelayTimeUnitLabel = 1113;  // ours: "(sec)"
inline constexpr int kStartDelayEventsEdit = 1114;
inline constexpr int kIntervalStartSlopeList = 1115;
inline constexpr int kIntervalStartSlopeLabel = 1117;  // ours: "*Slop"
inline constexpr int kIntervalStopDelayList = 1118;
inline constexpr int kIntervalStopDelayLabel = 1120;  // ours: "Dely*"
inline constexpr int kStopDelayTimeEdit = 1121;
inline constexpr int kStopDelayTimeUnitLabel = 1122;  // ours: "(sec)"
inline constexpr int kStopDelayEventsEdit = 1123;
inline constexpr int kIntervalStopSlopeList = 1124;
inline constexpr int kIntervalStopSlopeLabel = 1125;  // ours: "Slop*"
inline constexpr int kIntervalStopArmList = 1126;
inline constexpr int kIntervalStopArmLabel = 1127;  // ours: "Stop*"
// Limit Modes page
inline constexpr int kUpperUnitList = 1048;
inline constexpr int kLimitCheck = 1049;
inline constexpr int kUpperEdit = 1050;
inline constexpr int kLowerLabel = 1051;
inline constexpr int kLowerUnitList = 1052;
inline constexpr int kLowerEdit = 1053;
inline constexpr int kOnFailList = 1106;
inline constexpr int kOnFailLabel = 1107;
inline constexpr int kUpperLabel = 1263;
// Scale && Offset page
inline constexpr int kScaleUnitList = 1056;
inline constexpr int kScaleEdit = 1057;
inline constexpr int kScaleOffsetCheck = 1058;
inline constexpr int kOffsetLabel = 1059;
inline constexpr int kOffsetUnitList = 1060;
inline constexpr int kOffsetEdit = 1061;
inline constexpr int kScaleLabel = 1264;

// Channel inputs (channel 1 / channel 2)
inline constexpr int kLevelVoltsEdit1 = 1071;
inline constexpr int kLevelVoltsEdit2 = 1072;
inline constexpr int kLevelModeList1 = 1073;
inline constexpr int kLevelLabel = 1074;
inline constexpr int kLevelPercentList1 = 1075;
inline constexpr int kPercentUnitLabel = 1076;  // ours: "(%)"
inline constexpr int kVoltsUnitLabel = 1077;    // ours: "(V)"
inline constexpr int kLevelModeList2 = 1078;
inline constexpr int kLevelPercentList2 = 1079;
inline constexpr int kSlopeList1 = 1080;
inline constexpr int kSlopeLabel = 1081;
inline constexpr int kSensitivityList1 = 1082;
inline constexpr int kSensitivityLabel = 1083;
inline constexpr int kCouplingList1 = 1084;
inline constexpr int kCouplingLabel = 1085;
inline constexpr int kImpedanceList1 = 1086;
inline constexpr int kImpedanceLabel = 1087;
inline constexpr int kSlopeList2 = 1088;
inline constexpr int kSensitivityList2 = 1089;
inline constexpr int kCouplingList2 = 1090;
inline constexpr int kImpedanceList2 = 1091;
inline constexpr int kAttenuationCheck1 = 1092;
inline constexpr int kFilterCheck1 = 1093;
inline constexpr int kAttenuationCheck2 = 1094;
inline constexpr int kFilterCheck2 = 1095;
inline constexpr int kInputGroup = 1097;
inline constexpr int kCommonLabel = 1101;
inline constexpr int kCommonList = 1104;

// The measurement label
inline constexpr int kMeasurementLabel = 1119;

// Side buttons
inline constexpr int kFreqRatioPage = 1331;
inline constexpr int kTimePeriodPage = 1332;
inline constexpr int kVoltPage = 1333;
inline constexpr int kOtherMeasPage = 1334;
inline constexpr int kUtilityPage = 1335;
inline constexpr int kGatePage = 1336;
inline constexpr int kLimitPage = 1337;
inline constexpr int kScalePage = 1338;
inline constexpr int kCh1Button = 1339;
inline constexpr int kCh2Button = 1340;
inline constexpr int kRunButton = 1341;
inline constexpr int kStopButton = 1342;
inline constexpr int kCh3Button = 1348;

}  // namespace measure::ids
