/*
 * Passes the manual M2 list's requests on to the parts of the frame that own the data: the M2
 * session, the acquisition, the files and the display tabs. No value is kept here, so two calls in
 * a row can give different answers. The accessors that return references hand out the frame's own
 * objects, and a change made through them changes the program's state.
 */
#include "shell/FrameManualM2Session.h"

#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "shell/CMainFrame.h"

namespace lumetra::shell {

CBeamImageList& FrameManualM2Session::m2Images() {
    return m_frame.m2Session().imageList();
}

// Takes no lock itself: the caller holds the result of lockCurrentImage for as long as it uses the
// reference.
CImageRecord& FrameManualM2Session::currentImage() {
    return m_frame.acquisition().m_currentImage;
}

std::unique_lock<std::mutex> FrameManualM2Session::lockCurrentImage() const {
    return m_frame.acquisition().lockCurrentImage();
}

ManualM2Session::SavedBeam FrameManualM2Session::lastSavedBeam() const {
    SavedBeam beam;
    beam.imagePath = m_frame.m2Session().lastSaved().imagePath;
    beam.diameterX = m_frame.m2Session().lastSaved().diameterX;
    beam.diameterY = m_frame.m2Session().lastSaved().diameterY;
    beam.orientation = m_frame.m2Session().lastSaved().orientation;
    beam.ellipticity = m_frame.m2Session().lastSaved().ellipticity;
    return beam;
}

// Clears the path alone. The diameters, orientation and ellipticity stay, so lastSavedBeam then
// returns an empty imagePath beside the old figures.
void FrameManualM2Session::forgetLastSavedImage() {
    m_frame.m2Session().lastSaved().imagePath.clear();
}

int FrameManualM2Session::bufferedImages() const {
    return m_frame.acquisition().m_imageBuffer.GetCount();
}

int FrameManualM2Session::bufferCapacity() const {
    return m_frame.acquisition().m_imageBuffer.GetCapacity();
}

int FrameManualM2Session::m2BufferedImages() const {
    return m_frame.m2Session().imageBuffer().GetCount();
}

// The flag is read only after CheckDiskSpace has run. On zero the warning is given here, so a
// caller that gets false just stops.
bool FrameManualM2Session::roomOnDisk() {
    m_frame.CheckDiskSpace();
    if (m_frame.files().m_enoughDiskSpace == 0) {
        m_frame.WarnDiskSpace();
        return false;
    }
    return true;
}

M2ResultsModel& FrameManualM2Session::m2Results() {
    return m_frame.m2Session().results();
}

double FrameManualM2Session::lensSensorDistance() const {
    return m_frame.m2Session().calibration().m_lensSensorDistance;
}

double FrameManualM2Session::referencePosition() const {
    return m_frame.m2Session().calibration().m_referencePosition;
}

std::string FrameManualM2Session::cameraSerial() const {
    return m_frame.files().m_strCameraSerial.toStdString();
}

void FrameManualM2Session::setSourceSerial(const std::string& serial) {
    m_frame.files().m_strSourceSerial = QString::fromStdString(serial);
}

// The tabs are tested separately, so a missing 2D tab does not keep the 3D tab from being cleared.
void FrameManualM2Session::clearDisplayedImages() {
    if (m_frame.tab2D() != nullptr) {
        m_frame.tab2D()->ClearImage();
    }
    if (m_frame.tab3D() != nullptr) {
        m_frame.tab3D()->ClearImage();
    }
}

bool FrameManualM2Session::capturing() const {
    return m_frame.acquisition().m_bCapturing != 0;
}

double FrameManualM2Session::framesPerSecond() const {
    return m_frame.acquisition().m_framesPerSecond.load();
}

std::uint64_t FrameManualM2Session::framesProcessed() const {
    return m_frame.acquisition().m_framesProcessed.load();
}

// Reading leaves the flag set; it stays so for later calls until clearBackgroundDeclined resets
// it.
bool FrameManualM2Session::backgroundDeclined() const {
    return m_frame.files().m_backgroundDeclined != 0;
}

void FrameManualM2Session::clearBackgroundDeclined() {
    m_frame.files().m_backgroundDeclined = 0;
}

} // namespace lumetra::shell
