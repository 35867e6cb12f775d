#pragma once

// One tracked beam centre: its position (um, sensor-centred, y up) and the pixel size of the
// frame it was measured in.
struct CTrackingCenterData {
    double x = 0.0;
    double y = 0.0;
    float pixelSize = 0.0f;
};
