#pragma once

#include "files/CPrintReport2D3D.h"

// The floating bar of the M2 report: the beam report's bar under its own dialog id.
class CPrintReportM2 : public CPrintReport2D3D {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 440;
    CPrintReportM2() : CPrintReport2D3D(kTemplateId) {}
};
