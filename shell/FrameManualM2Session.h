/*
 * Lets the manual M2 list work against the ManualM2Session interface while the main frame supplies
 * the data. Only a reference to the frame is stored, so a forward declaration is enough here and
 * users of this header do not pull in the frame's own.
 */
#pragma once

#include "m2/ManualM2Session.h"

class CMainFrame;

namespace lumetra::shell {

// The manual M2 list's view of the main frame.
class FrameManualM2Session : public ManualM2Session {
public:
    explicit FrameManualM2Session(CMainFrame& frame) : m_frame(frame) {}

    CBeamImageList& m2Images() override;
    CImageRecord& currentImage() override;
    std::unique_lock<std::mutex> lockCurrentImage() const override;
    SavedBeam lastSavedBeam() const override;
    void forgetLastSavedImage() override;
    int bufferedImages() const override;
    int bufferCapacity() const override;
    int m2BufferedImages() const override;
    bool roomOnDisk() override;
    M2ResultsModel& m2Results() override;
    double lensSensorDistance() const override;
    double referencePosition() const override;
    std::string cameraSerial() const override;
    void setSourceSerial(const std::string& serial) override;
    void clearDisplayedImages() override;
    bool capturing() const override;
    double framesPerSecond() const override;
    std::uint64_t framesProcessed() const override;
    bool backgroundDeclined() const override;
    void clearBackgroundDeclined() override;

private:
    // Not owned, and never null or rebound: the frame must outlive this object.
    CMainFrame& m_frame;
};

} // namespace lumetra::shell
