#pragma once

#include "analysis/XYGraphModel.h"

class QPainter;

// One crosshair profile graph of the crosshair page: the model and its painting. Never a window:
// the page draws it into its off-screen image.
class CXYGraph : public lumetra::analysis::XYGraphModel {
public:
    void Draw(QPainter& painter);
};
