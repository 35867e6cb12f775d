// The view's side of a camera connection.
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CameraConnection.h"
#include "platform/GuiMessageDispatcher.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/UserMessages.h"

void CLumetraView::ConnectCamera(int index) {
    auto* dispatcher = lumetra::platform::GuiMessageDispatcher::instance();
    if (dispatcher != nullptr && !lumetra::platform::isGuiThread()) {
        dispatcher->runOnGuiThread([this, index] { ConnectCamera(index); });
        return;
    }
    CCameraDevice* camera = lumetra::camera::KeepOnlyCamera(g_cameraList, index);
    if (camera == nullptr) {
        return;
    }
    theApp.InitCameraDefaults();
    lumetra::platform::sendMessage(this, UM_CAMERA_CONNECTED);
    CMainFrame* frame = CMainFrame::instance();
    if (frame == nullptr) {
        return;
    }
    frame->link().m_cameraConnected = true;
    frame->files().m_strCameraSerial = QString::fromStdString(camera->GetSerialNumber());
    // A remote start can reach the frame between the search listing the camera and this
    // connection; the connection then leaves that capture running instead of toggling it off.
    if (theApp.m_bServiceMode == 0 && frame->acquisition().m_bCapturing == 0) {
        frame->OnStartStopCapture();
    }
}
