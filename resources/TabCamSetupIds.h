/*
 * Numbers the controls and icons of one page as compile-time constants. A control number holds
 * only within its page, since 1099 and 1100 are also used on the acquisition page, and icon
 * numbers form a separate set that other dialogs share.
 */
#pragma once

// Control ids of the camera set-up page (dialog 313).
namespace lumetra::res::camsetup {

constexpr int kDialogId = 313;

// Group boxes and their icons.
constexpr int kGroupExposure = 1004;
constexpr int kGroupOrientation = 1020;
constexpr int kGroupAveraging = 1016;
constexpr int kGroupActiveArea = 1071;
constexpr int kGroupAddressing = 1070;
constexpr int kGroupGain = 1072;
constexpr int kGroupAdc = 1098;
constexpr int kGroupPmf = 1080;

constexpr int kIconExposure = 370;
constexpr int kIconGain = 371;
// The same icon number as kM2ActiveAreaIcon, so a change to that picture shows in both places.
constexpr int kIconActiveArea = 367;
constexpr int kIconAddressing = 368;
constexpr int kIconOrientation = 372;
constexpr int kIconAveraging = 369;
constexpr int kIconAdc = 385;
constexpr int kIconPmf = 412;

// Exposure.
constexpr int kAuto = 1056;
constexpr int kManual = 1057;
constexpr int kExposureEdit = 1058;

// Orientation.
constexpr int kRotate0 = 1023;
// The ids do not follow the angle: 180 degrees is 1024, below 90 degrees at 1025. Map each angle
// by name.
constexpr int kRotate90 = 1025;
constexpr int kRotate180 = 1024;
constexpr int kRotate270 = 1028;
constexpr int kFlipHorizontal = 1078;
constexpr int kFlipVertical = 1079;

// Averaging.
constexpr int kAverageNone = 1027;
constexpr int kAverage2 = 1030;
constexpr int kAverage5 = 1031;
constexpr int kAverage10 = 1032;

// Active area.
constexpr int kArea128 = 1060;
// Not in order of size either: 256 is 1063 while 512 is 1061.
constexpr int kArea256 = 1063;
constexpr int kArea512 = 1061;
constexpr int kArea768 = 1064;
constexpr int kArea1024 = 1062;
constexpr int kAreaFull = 1065;
constexpr int kAreaCustom = 1066;
constexpr int kWidthEdit = 1067;
constexpr int kHeightEdit = 1068;
constexpr int kWidthLabel = 1073;
constexpr int kTimesLabel = 1075;
constexpr int kHeightLabel = 1074;
constexpr int kLeftLabel = 1005;
constexpr int kTopLabel = 1010;
constexpr int kLeftEdit = 1077;
constexpr int kTopEdit = 1076;
constexpr int kCenter = 1006;

// Pixel addressing.
constexpr int kAddressingNone = 1059;
constexpr int kAddressingAverage = 1019;
constexpr int kAddressingDecimate = 1018;

// Gain, ADC level, pixel multiplication factor.
constexpr int kGainEdit = 1046;
constexpr int kAdc12 = 1099;
constexpr int kAdc10 = 1100;
constexpr int kPmfEdit = 1048;
constexpr int kLensCalibration = 1192;

// The camera-lens calibration command of the ribbon.
constexpr int kCommandLensCalibration = 32892;

} // namespace lumetra::res::camsetup
