#pragma once

// Control ids of the measure page (dialog 106) and its hint dialog.
namespace lumetra::res::measure {

constexpr int kDialogId = 106;
constexpr int kAboutBackgroundDialogId = 522;

// Group boxes and their icons.
constexpr int kGroupDiameter = 1011;
constexpr int kGroupPosition = 1012;
constexpr int kGroupMainControls = 1013;
constexpr int kGroupMeasurements = 1051;
constexpr int kIconDiameter = 362;
constexpr int kIconMainControls = 364;
constexpr int kIconPosition = 365;
constexpr int kIconMeasurements = 373;
constexpr int kIconAboutBackground = 482;

// Option lists, the custom percentage and the hint button.
constexpr int kDefinitionList = 1047;
constexpr int kUnitsList = 1048;
constexpr int kCenterList = 1043;
constexpr int kOrientationList = 1044;
constexpr int kCustomPercentEdit = 1162;
constexpr int kAboutBackgroundButton = 1058;

// Read-only result boxes.
constexpr int kDSigmaX = 1032;
constexpr int kDSigmaY = 1033;
constexpr int kMeanDiameter = 1046;
constexpr int kEffectiveDiameter = 1034;
constexpr int kEllipticity = 1035;
constexpr int kOrientation = 1036;
constexpr int kCentroidX = 1037;
constexpr int kCentroidY = 1038;
constexpr int kPeakX = 1039;
constexpr int kPeakY = 1040;
constexpr int kPeakSaturation = 1041;
constexpr int kPeakToAverageX = 1042;
constexpr int kPeakToAverageY = 1045;

// Unit labels beside the length results.
constexpr int kFirstUnitLabel = 1267;
constexpr int kLastUnitLabel = 1274;

// List items.
enum Definition { kFourSigma = 0, kFwhm = 1, kOneOverE2 = 2, kD86 = 3, kCustomPercent = 4 };
enum CenterMode { kCenterCentroid = 0, kCenterPeak = 1, kCenterFixed = 2 };
enum OrientationMode { kAutoOrient = 0, kZeroDegrees = 1, kFortyFiveDegrees = 2, kFixedAngle = 3 };

} // namespace lumetra::res::measure
