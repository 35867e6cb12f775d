#pragma once

class CImageRecord;

// The M2 results of one axis. Lengths in metres, angles in radians, BPP in mm mrad.
struct M2AxisResult {
    double m_dZ0Before = 0;
    double m_dD0Before = 0;
    double m_dZRBefore = 0;
    double m_dDivBefore = 0;
    double m_dBPP = 0;
    double m_dZ0After = 0;
    double m_dD0After = 0;
    double m_dZRAfter = 0;
    double m_dDivAfter = 0;
    double m_dM2 = 0;
    // Kept by the image record; never exchanged with the results.
    double m_dReserved = 0;
};

// One image's M2 results before and after the lens, the astigmatism derived from them, and the
// lens calibration they were computed with.
struct M2ResultRecord {
    M2AxisResult m_x;
    M2AxisResult m_y;
    double m_dDeltaZBefore = 0;     // mm
    double m_dDeltaZAfter = 0;      // mm
    double m_dFocalAstigBefore = 0; // %
    double m_dFocalAstigAfter = 0;  // %
    double m_dRelAstigBefore = 0;   // %
    double m_dRelAstigAfter = 0;    // %
    float m_fWavelength = 0;        // nm
    double m_dZScaleX = 0;          // 1.0 for results of the beam list
    double m_dZScaleY = 0;
    double m_dFocalLength = 0;        // mm
    double m_dLensSensorDistance = 0; // mm
    double m_dReferencePosition = 0;  // um

    // The image record's M2 block: every field but m_dReserved (m_spareX / m_spareY there).
    void CopyTo(CImageRecord& image) const;
    void CopyFrom(const CImageRecord& image);
};
