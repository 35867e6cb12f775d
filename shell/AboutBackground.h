#pragma once

#include "shell/CColoredDialog.h"

// Advice on background subtraction, opened from the measure page.
class AboutBackground : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 522;
    static constexpr int kFirstLineId = 1441;
    static constexpr int kOkId = 1448; // closes with the cancel result
    explicit AboutBackground(QWidget* parent = nullptr);
};
