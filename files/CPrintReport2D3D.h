#pragma once

#include "shell/CColoredDialog.h"

#include <functional>

class QPushButton;

// The small floating bar of the beam report, kept on top of the print preview: "Print" leaves the
// preview and prints, "Exit" leaves it. A top-level window that deletes itself when closed.
class CPrintReport2D3D : public CColoredDialog {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 378;
    static constexpr int kPrintId = 1202;
    static constexpr int kExitId = 1203;

    explicit CPrintReport2D3D(int templateId = kTemplateId);

    // What the two buttons do (set by the frame).
    std::function<void()> onPrint;
    std::function<void()> onExit;

    void OnPrint();
    void OnExit();
    // Shows the bar, without resizing it, with its top-left corner at `topLeft`, above the
    // other windows.
    void showAt(const QPoint& topLeft);
    // Print and Exit act on the preview: the frame enables them only while it is shown.
    void enableButtons(bool enabled);
};
