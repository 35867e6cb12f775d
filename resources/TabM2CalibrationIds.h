#pragma once

// Control ids of the M2 calibration page (dialog 390), the parameters page (dialog 439) and the
// beams page (dialog 441).
namespace lumetra::res::m2calibration {

constexpr int kCalibrationDialogId = 390;
constexpr int kParametersDialogId = 439;

constexpr int kGroupSteps = 1114;
constexpr int kWavelength = 1130;
constexpr int kFocalLength = 1117;
constexpr int kLensSensorDistance = 1121;
constexpr int kMeasure1 = 1122;
constexpr int kAverage1 = 1124;
constexpr int kCount1 = 1195;
constexpr int kMoveDistance = 1127;
constexpr int kMeasure2 = 1126;
constexpr int kAverage2 = 1128;
constexpr int kCount2 = 1196;
constexpr int kCalibrate = 1129;
constexpr int kReset1 = 1131;
constexpr int kReset2 = 1132;
constexpr int kLoad = 1197;
constexpr int kSave = 1198;

} // namespace lumetra::res::m2calibration

namespace lumetra::res::m2beams {

constexpr int kDialogId = 441;
constexpr int kGroupBeams = 1098;
constexpr int kList = 1205;
constexpr int kMultipleExposure = 1164;
constexpr int kManualAreas = 1165;
constexpr int kLeft = 1156;
constexpr int kTop = 1274;
constexpr int kBottom = 1275;
constexpr int kRight = 1113;

} // namespace lumetra::res::m2beams
