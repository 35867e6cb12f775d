// The frame's side of the crosshair profile and beam tracking pages: profile blocks and tracked
// centres from the measurement, the graphs' bit depth and pixel size, and the remote display
// options.
#include "analysis/CTabTracking.h"
#include "analysis/CTabXY.h"
#include "platform/GuiMessageDispatcher.h"
#include "shell/CMainFrame.h"
#include "shell/FrameGraphHost.h"

#include <QPointer>

void CMainFrame::AddTrackedCentre(float x, float y, float pixelSize) {
    if (m_pTabTracking != nullptr) {
        m_pTabTracking->AddCentre(x, y, pixelSize);
    }
}

void CMainFrame::OnCrosshairProfiles(const CrosshairProfileSet& set) {
    if (m_pTabXY == nullptr || set.held) {
        return;
    }
    // Fitting costs the GUI thread: only for a shown page, a browsed image or a remote client.
    if (m_pTabXY->isShown() || m_graphHost->showingStoredImage() || m_link.m_bPipelineActive != 0) {
        m_pTabXY->SetProfiles(set);
    }
}

void CMainFrame::setProfileDiameters(float x, float y) {
    if (m_pTabXY != nullptr) {
        m_pTabXY->graphX().m_diameter = x;
        m_pTabXY->graphY().m_diameter = y;
    }
}

void CMainFrame::setProfileBits(int bits) {
    // Any thread: the graphs keep their bit depth in an atomic.
    if (m_pTabXY != nullptr) {
        m_pTabXY->graphX().m_bits = bits;
        m_pTabXY->graphY().m_bits = bits;
    }
}

void CMainFrame::setProfileGraphPixelSize(float micrometres) {
    if (!lumetra::platform::isGuiThread()) {
        QPointer<CMainFrame> self(this);
        postToGuiThread([self, micrometres] {
            if (self) {
                self->setProfileGraphPixelSize(micrometres);
            }
        });
        return;
    }
    if (m_pTabXY != nullptr) {
        m_pTabXY->graphX().m_pixelSize = micrometres;
        m_pTabXY->graphY().m_pixelSize = micrometres;
        m_graphHost->graphsChanged();
        m_pTabXY->update();
    }
}

bool CMainFrame::SetXYDisplayOption(int option) {
    if (option != 0 || m_pTabXY == nullptr) {
        return option == 0;
    }
    if (m_pTabXY->model().m_showFit == 0) {
        m_pTabXY->ToggleGaussianFit(-1);
        m_pTabXY->update();
    }
    return true;
}

void CMainFrame::SetXYLogScale(bool logarithmic) {
    if (m_pTabXY == nullptr || (m_pTabXY->model().m_logScale != 0) == logarithmic) {
        return;
    }
    m_pTabXY->ToggleLogScale(-1);
    // A browsed image is measured again, so the graphs do not stay empty on the new scale.
    m_pTabXY->model().requestReload();
    m_pTabXY->update();
}

void CMainFrame::ShowXYLevelLines(bool halfMaximum) {
    if (m_pTabXY == nullptr) {
        return;
    }
    auto& model = m_pTabXY->model();
    if (halfMaximum && model.m_showHalfMaximum == 0) {
        model.OnHalfMaximum();
    } else if (!halfMaximum && model.m_showOneOverE2 == 0) {
        model.OnOneOverE2();
    } else {
        return;
    }
    m_pTabXY->RefreshToolbar(true, -1);
}

void CMainFrame::refreshGraphToolbars() {
    if (m_pTabXY != nullptr) {
        m_pTabXY->RefreshToolbar(false, -1);
    }
    if (m_pTabTracking != nullptr) {
        m_pTabTracking->RefreshToolbar(false);
    }
}
