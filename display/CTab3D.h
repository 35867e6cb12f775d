#pragma once

#include "display/CPlot3D.h"
#include "display/DisplayPage.h"

class CImageRecord;
class DisplayToolbar;
class QAction;

namespace lumetra::display {
class DisplayHost;
}

// The "3D Display" page: the 3D surface view and its three-button toolbar.
class CTab3D : public DisplayPage {
    Q_OBJECT
public:
    static constexpr int kSavePicture = 32844;
    static constexpr int kResetView = 32845;
    static constexpr int kTopView = 32846;

    explicit CTab3D(QWidget* parent = nullptr);
    ~CTab3D() override;

    CPlot3D& plot() { return m_plot; }

    // The frame's per-frame and navigation call (see CPlot3D::SetImage); notShown is passed by
    // the caller, who knows whether the page is shown.
    void SetImage(const CImageRecord& record, bool notShown, bool fromProcessingThread);
    void ClearImage();
    void UpdateToolbarImages(int noInvalidate) override;

public slots:
    void OnSavePicture();
    void OnResetView();
    void OnTopView();
    // A BMP of the view's last frame, or ("jpg" in the path) a JPEG of the whole page.
    bool savePicture(const QString& path);

private:
    CPlot3D m_plot;
    QAction* m_actions[3] = {};
};
