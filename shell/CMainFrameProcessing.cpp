// The frame's side of acquisition (the session runs the processing thread): the redraw after a
// stop, the status timer and the hand-over of work to the GUI thread.
#include "shell/CMainFrame.h"

#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "platform/GuiMessageDispatcher.h"
#include "shell/CLumetraView.h"
#include "shell/CProgressDialog.h"
#include "shell/UserMessages.h"

#include <QPointer>

#include <thread>

using namespace std::chrono_literals;

void CMainFrame::RefreshViewsAfterStop() {
    // At most as long as the stop ever waited for the thread to come to its end.
    const bool ended = m_acquisition.waitForProcessingEnd(1675ms);
    if (m_acquisition.m_m2AccessoryMode) {
        RunM2Step();
    }
    if (ended) {
        m_acquisition.joinProcessingThread();
        applyPendingBufferGrowth();
    }
    const auto lock = m_acquisition.lockCurrentImage();
    if (m_pTab2D != nullptr) {
        m_pTab2D->ShowImage(m_acquisition.m_currentImage);
    }
    if (m_pTab3D != nullptr) {
        m_pTab3D->SetImage(m_acquisition.m_currentImage, m_acquisition.m_3dPageActive == 0, false);
    }
}

void CMainFrame::OnStatusTimer() {
    m_link.m_connectionState = m_link.m_connectionState != ConnectionState::StreamingLit
                                   ? ConnectionState::StreamingLit
                                   : ConnectionState::Streaming;
    UpdateConnectionButton();
}

void CMainFrame::postBackgroundCaptureEnded() {
    QPointer<CMainFrame> self(this);
    postToGuiThread([self] {
        if (self) {
            self->backgroundCaptureEnded();
        }
    });
}

bool CMainFrame::postToGuiThread(std::function<void()> work) {
    if (auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance()) {
        return dispatcher->post(std::move(work));
    }
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    return true;
}
