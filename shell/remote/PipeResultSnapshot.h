#pragma once

#include <string>

namespace lumetra::remote {

// The latest published measurement results that the remote value queries read. Values that are
// not available are -1, as everywhere in the program.
struct PipeResultSnapshot {
    // From the current image record.
    double centroidX = -1, centroidY = -1;
    double peakSaturation = -1;
    double diameterX = -1, diameterY = -1; // per the chosen diameter definition, um
    double effectiveDiameter = -1;
    double ellipticity = -1;
    double orientation = -1;
    double peakX = -1, peakY = -1;
    double peakToAverageX = -1, peakToAverageY = -1;
    double divergenceX = -1, divergenceY = -1; // mrad

    // The measure page's current diameters (um).
    double measureDiameterX = -1, measureDiameterY = -1;

    // One crosshair profile graph.
    struct Profile {
        double pointerValue = 0; // percent, or its log10 while the graph shows the log scale
        bool hasData = false;
        bool logScale = false;
        double pointerDistance = 0; // um along the arm
        double gaussianFit = 0;     // percent
        double roughness = 0;       // percent, largest residual of the fit
        double fwhm = 0;            // the half-maximum level as the graph draws it
        double oneOverE2 = 0;       // the 1/e^2 level
        std::string gaussianEquation;
    };
    Profile profileX, profileY;

    // The beam tracking history.
    double trackMeanX = 0, trackMeanY = 0;
    double trackLastX = 0, trackLastY = 0;
    double trackAzimuth = 0;
    double trackDelta = 0, trackDeltaX = 0, trackDeltaY = 0;
    double trackRms = 0;
    int trackSamples = 0;

    // The current camera's exposure time as it stores it, in seconds.
    double exposureSeconds = 0;

    // Whether the page that publishes each group is in the program: until it is, the group's
    // queries answer "ERR" rather than a value nobody measured.
    bool crosshairPagePublishes = false;
    bool trackingPagePublishes = false;
    bool divergencePagePublishes = false;
};

} // namespace lumetra::remote
