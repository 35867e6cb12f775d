#pragma once

// One plotted point of a crosshair profile graph: distance along the arm (pixels) and value.
struct CGraphData {
    float x = 0.0f;
    float y = 0.0f;
};
