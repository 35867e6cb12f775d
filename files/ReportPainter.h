#pragma once

#include "files/ReportLayout.h"
#include "files/ReportLines.h"

#include <QString>

#include <string>

class QPainter;
class QRect;

namespace lumetra::files {

// File names of the report pictures in the report's picture folder.
inline constexpr const char* kPrint3dPicture = "Print3d.bmp";
inline constexpr const char* kPrint2dPicture = "Print2d.bmp";
inline constexpr const char* kPrintXYPicture = "PrintXY.bmp";
inline constexpr const char* kPrintM2Picture = "PrintM2.bmp";

// Everything one report page shows besides its geometry.
struct ReportPageContent {
    ReportKind kind = ReportKind::Beam;
    bool custom = false;
    bool print3D = true;
    bool print2D = true;
    // Banner 457 (the 4-megapixel model) instead of 387.
    bool fourMegapixelBanner = false;
    ReportLines lines;
    ReportM2Grid m2;
    std::string date;
    QString pictureFolder;
};

// Draws page `page` (1 or 2) of the report on `painter` inside `area` (device units): banner,
// template, pictures and texts where layoutReportPage puts them. A picture or bitmap that cannot
// be read leaves its area blank.
void paintReportPage(QPainter& painter, const QRect& area, int page,
                     const ReportPageContent& content);

} // namespace lumetra::files
