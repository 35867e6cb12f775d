#pragma once

#include <functional>

class QWidget;

// What the report sequences take from the M2 pages when those are in the program; an unset
// entry means the page is not there and the report does without it.
struct ReportServices {
    // The M2 list's "CALCULATE M²", run before an M2 report with the M2 tools open.
    std::function<void()> calculateManualM2;
    // The M2 list's focal-length choice (0 to 4: 200 to 500 mm, 5: the record's own); 0 without.
    std::function<int()> manualLensChoice;
    // The M2 list's camera-model flag (banner 457); without it, the connected sensor's.
    std::function<bool()> manualFourMegapixel;
    // The curve windows to picture: the M2 list's curve, the accessory caustic curve. Without
    // them the "M² Display" and "Curve Display" pages, unless those are stand-ins.
    std::function<QWidget*()> manualM2Curve;
    std::function<QWidget*()> m2Curve;
};

ReportServices& reportServices();
