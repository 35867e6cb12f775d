#pragma once

// One spot of the M2 accessory image: where it lies on the sensor, what it measured, and the
// rectangle it was measured in. Copied bytewise.
struct CM2DiametersData {
    double m_dPosition = 0;       // pixel: column of the spot's centre on the sensor
    double m_dDiameterX = 0;      // um
    double m_dDiameterY = 0;      // um
    double m_dCenterX = 0;        // um
    double m_dCenterY = 0;        // um
    double m_dOrientation = 0;    // degree
    double m_dCrosshairX = 0;     // um
    double m_dCrosshairY = 0;     // um
    double m_dCrosshairAngle = 0; // degree
    float m_fExposure = 0;        // s, asked for this spot
    float m_fPeakRatio = 0;       // peak level / the rectangle's beam level
    double m_dTop = 0;            // um from the image centre, y upward
    double m_dBottom = 0;
    double m_dLeft = 0; // um from the image centre, x to the right
    double m_dRight = 0;
};
