#pragma once

#include "analysis/TrackingModel.h"

class QPainter;

// The beam tracking graph: the history of measured centres with its figures, and its painting.
// Never a window: the tracking page draws it into its off-screen image.
class CTrackingGraph : public lumetra::analysis::TrackingModel {
public:
    using TrackingModel::TrackingModel;
    void Draw(QPainter& painter);
};
