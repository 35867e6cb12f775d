#pragma once

#include "shell/CColoredDialog.h"

// The modeless colour legend: the display palette's colour scale. When its window is destroyed it
// posts UM_COLOR_LEGEND_CLOSED to its parent (when that is a message receiver); closing it by the
// user only hides it.
class CCaptionDialog : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 329;
    static constexpr int kScaleId = 351;
    explicit CCaptionDialog(QWidget* parent = nullptr);
    ~CCaptionDialog() override;

    // The colour of scale position 0..1791 (seven ramps of 256 from black to white).
    static QColor paletteColour(int index);
};
