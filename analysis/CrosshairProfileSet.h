#pragma once

// What UM_CROSSHAIR_PROFILES points to. It and both arrays belong to the sender and are valid
// only while the message is handled; the receiver copies what it keeps.
struct CrosshairProfileSet {
    float angle = 0.0f;
    float centerX = 0.0f;
    float centerY = 0.0f;
    float* profileX = nullptr;
    float* profileY = nullptr;
    int countX = 0;
    int countY = 0;
    // A profile's Gaussian fit (see FitGaussianProfile), made by the sender on its own thread so
    // that the page only shows it; `curve` (countX or countY values) is null when the sender left
    // the fit to the receiver.
    struct Fit {
        const float* curve = nullptr;
        int centre = 0;
        int width = 0;
        float fitPercent = 0.0f;
        float roughnessPercent = 0.0f;
    };
    Fit fitX;
    Fit fitY;
    float pixelSize = 0.0f;
    // Bit depth of the measured record, so that the graphs scale these profiles to its full
    // scale (0: not known, the graphs keep the depth they were given).
    int bits = 0;
    // The video trigger held this measurement back when it was made: the graphs keep the last
    // profiles it let through.
    bool held = false;
};
