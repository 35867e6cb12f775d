#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

class CBeamImageList;
class CImageRecord;
class M2ResultsModel;

// What the manual M2 list works on in the program besides its own rows: the M2 image list, the
// current image and the beam of the last quick save, the image buffers' fill, the disk-space
// check, the M2 results and calibration, the serials and the acquisition's state the stage scan
// reads. GUI thread, but for the current image, which is read under its lock.
class ManualM2Session {
public:
    // The image the last quick save wrote (empty when it failed) and the beam measured on it.
    struct SavedBeam {
        std::filesystem::path imagePath;
        double diameterX = 0;
        double diameterY = 0;
        float orientation = 0;
        float ellipticity = 0;
    };

    virtual ~ManualM2Session() = default;

    virtual CBeamImageList& m2Images() = 0;
    // The record shown and measured; read or written while `lockCurrentImage()` is held.
    virtual CImageRecord& currentImage() = 0;
    virtual std::unique_lock<std::mutex> lockCurrentImage() const = 0;
    virtual SavedBeam lastSavedBeam() const = 0;
    // The next quick save's path is its own: a save that fails leaves none.
    virtual void forgetLastSavedImage() = 0;
    virtual int bufferedImages() const = 0;
    virtual int bufferCapacity() const = 0;
    virtual int m2BufferedImages() const = 0;
    // Checks the disk; when it is nearly full the user is told so and the answer is false.
    virtual bool roomOnDisk() = 0;
    virtual M2ResultsModel& m2Results() = 0;
    virtual double lensSensorDistance() const = 0;
    virtual double referencePosition() const = 0;
    virtual std::string cameraSerial() const = 0;
    // The serial of the camera the shown images came from (a beam file's, or none).
    virtual void setSourceSerial(const std::string& serial) = 0;
    // The 2D and 3D pages drop the image they show.
    virtual void clearDisplayedImages() = 0;
    virtual bool capturing() const = 0;
    virtual double framesPerSecond() const = 0;
    virtual std::uint64_t framesProcessed() const = 0;
    virtual bool backgroundDeclined() const = 0;
    virtual void clearBackgroundDeclined() = 0;
};
