/*
 * Gives one page's controls fixed numbers that are unique only within that page: 1099 and 1100
 * also name controls of the camera set-up page.
 */
#pragma once

// Control ids of the Data Acquisition page (dialog 394).
namespace lumetra::res::acquisition {

constexpr int kDialogId = 394;
constexpr int kGroup = 1153;
constexpr int kGroupIcon = 396;
constexpr int kNoteBitmap = 350;

constexpr int kFileName = 1150;
constexpr int kBrowse = 1152;
constexpr int kSampling = 1143;
constexpr int kDurationDays = 1145;
constexpr int kDurationHours = 1146;
constexpr int kDurationMinutes = 1147;
constexpr int kDurationSeconds = 1148;
// These ids have a gap after 1151, so address each field by name, not by an offset.
constexpr int kPeriodDays = 1151;
constexpr int kPeriodHours = 1154;
constexpr int kPeriodMinutes = 1155;
constexpr int kPeriodSeconds = 1156;

constexpr int kMeasurementsOnly = 1099;
constexpr int kImagesLmt = 1100;
constexpr int kImagesJpg = 1439;
constexpr int kImagesBmp = 1440;

} // namespace lumetra::res::acquisition
