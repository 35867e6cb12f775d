#pragma once

// Control ids of the M2 results page (dialog 382).
namespace lumetra::res::m2measure {

constexpr int kDialogId = 382;

// Group boxes: X, Y and astigmatism columns, their lens groups, BPP and M2 groups.
constexpr int kGroupX = 1099;
constexpr int kGroupY = 1117;
constexpr int kGroupBppM2X = 1428;
constexpr int kGroupBppM2Y = 1429;
constexpr int kGroupAstigmatism = 1430;

// Result texts, X then Y.
constexpr int kZ0BeforeX = 1097, kZ0BeforeY = 1104;
constexpr int kD0BeforeX = 1098, kD0BeforeY = 1100;
constexpr int kZRBeforeX = 1105, kZRBeforeY = 1106;
constexpr int kDivBeforeX = 1113, kDivBeforeY = 1114;
constexpr int kZ0AfterX = 1101, kZ0AfterY = 1110;
constexpr int kD0AfterX = 1102, kD0AfterY = 1103;
constexpr int kZRAfterX = 1111, kZRAfterY = 1112;
constexpr int kDivAfterX = 1115, kDivAfterY = 1116;
constexpr int kBppX = 1121, kBppY = 1123;
constexpr int kM2X = 1450, kM2Y = 1451;
// The read-only label edits beside the M2 read-outs ("M²:").
constexpr int kM2LabelX = 1452, kM2LabelY = 1453;
// Astigmatism, before then after the lens.
constexpr int kDeltaZBefore = 1109, kDeltaZAfter = 1118;
constexpr int kFocalAstigBefore = 1125, kFocalAstigAfter = 1126;
constexpr int kRelAstigBefore = 1127, kRelAstigAfter = 1128;

// Every result text, in the order the page writes them.
inline constexpr int kResultTexts[] = {
    kZ0BeforeX,      kD0BeforeX,        kZRBeforeX, kM2X,       kDivBeforeX,  kBppX,
    kZ0BeforeY,      kD0BeforeY,        kZRBeforeY, kM2Y,       kDivBeforeY,  kBppY,
    kDeltaZBefore,   kFocalAstigBefore, kZ0AfterX,  kD0AfterX,  kZRAfterX,    kDivAfterX,
    kZ0AfterY,       kD0AfterY,         kZRAfterY,  kDivAfterY, kDeltaZAfter, kFocalAstigAfter,
    kRelAstigBefore, kRelAstigAfter,
};

} // namespace lumetra::res::m2measure
