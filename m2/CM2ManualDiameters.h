#pragma once

#include <string>

// One beam of the manual M2 list: where along the beam it was taken and what was measured there.
struct CM2ManualDiameters {
    double m_dDistance = 0;     // mm, lens to sensor; the X fit's abscissa and the sort key
    double m_dDistanceY = 0;    // mm, the Y fit's abscissa (equal to m_dDistance for every new row)
    double m_dWidthX = 0;       // um
    double m_dWidthY = 0;       // um
    double m_dExposure = 0;     // ms
    float m_fOrientation = 0;   // degrees
    float m_fEllipticity = 0;   // %
    std::string m_strImagePath; // the beam's stored .lmt image
};
