#pragma once

// The frame's M2 lens calibration: what turns spot positions on the sensor into distances along
// the beam behind the focusing lens.
struct M2CalibrationState {
    // Waist positions on the sensor (um) of Measure 1 and Measure 2 (Moving Stage calibration).
    double m_waist1X = 0;
    double m_waist1Y = 0;
    double m_waist2X = 0;
    double m_waist2Y = 0;
    float m_wavelength = 0;          // nm
    double m_focalLength = 0;        // mm
    double m_lensSensorDistance = 0; // mm
    double m_moveDistance = 0;       // mm
    double m_referencePosition = 0;  // um on the sensor
    // The z scales saved with an image's results (Show Saved).
    double m_savedZScaleX = 1.0;
    double m_savedZScaleY = 1.0;
    bool m_referenceFrozen = false;
    bool m_calibrationActive = false;
};

// Which calibration the fit uses; the first accessory mode that is on decides.
enum class M2CalibrationMode { None, MovingStage, RealTime, AtLens, ShowSaved };
