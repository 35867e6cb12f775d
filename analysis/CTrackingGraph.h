#pragma once

#include "analysis/TrackingModel.h"

class QFont;
class QPaintDevice;
class QPainter;

// The beam tracking graph: the history of measured centres with its figures, and its painting.
// Never a window: the tracking page draws it into its off-screen image.
class CTrackingGraph : public lumetra::analysis::TrackingModel {
public:
    using TrackingModel::TrackingModel;
    // Draws into a pane `paneWidth` pixels wide.
    void Draw(QPainter& painter, int paneWidth);
    // The drawing's layout, its texts measured in the figures' font on `device`.
    lumetra::analysis::TrackingLayout laidOut(QPaintDevice* device, int paneWidth) const;
    QFont figureFont() const;
};
