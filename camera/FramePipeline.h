#pragma once

#include "camera/CImageRecord.h"
#include "camera/FrameResult.h"

#include <cstdint>

class CCameraDevice;
class FramePipelineHost;
struct PixelRunSummary;
struct CameraRect;
struct ProcessingState;

// The road of one frame: the camera's completed frame becomes the working record, is cropped to
// the active area, oriented, background-subtracted, filtered, averaged, measured, buffered,
// shown, stamped with its settings and results, may end a background capture, is logged and goes
// to the M2 step. The steps that belong elsewhere go through FramePipelineHost.
//
// Thread context: Process runs on the processing thread (or a test's). A whole frame is converted
// straight into the working record; a cropped one goes through a whole-sensor record of the
// pipeline's own. Either way no frame allocates a 4-megapixel image unless the image size
// changes.
class FramePipeline {
public:
    static constexpr int kBackgroundFrames = 10;

    // NoNewFrame when the camera has no new frame (nothing changes).
    FrameResult Process(CCameraDevice& camera, ProcessingState& state, FramePipelineHost& host);
    // The end of a run of frames: the last buffered frame's pixels, which the next frame would
    // have moved into the image buffer, are copied in, so that the buffer holds every frame as
    // processed whatever later changes the working record. Frames the averaging ring shares with
    // the image buffer stay shared: no copy of the buffer is made.
    static void Finish(ProcessingState& state);
    // To be called while acquisition is stopped, before the image buffer's records are dropped
    // or replaced (cleared, resized, loaded): the averaging ring takes the frames it shares with
    // the buffer, moving them out of it, so that averaging switched on later still averages the
    // frames just before. The buffer's records are left empty.
    static void ReleaseImageBuffer(ProcessingState& state);

    // The individual steps, in their order of use.

    // The rectangle the frame is cut to: the pending active area when not empty, else the
    // active area; rows count from the bottom edge of the sensor.
    static CameraRect CropRectangle(const CCameraDevice& camera);
    // Copies the part of a whole-sensor image (2048 x sensorHeight) inside `area` into `out`,
    // whose first row is the area's top row as seen from the top of the image. An area that is
    // not inside the sensor leaves `out` a copy of the whole image.
    static void CropInto(const CImageRecord& sensor, int sensorHeight, const CameraRect& area,
                         CImageRecord& out);
    // Every pixel minus the background's, unclamped; false (nothing changed) when the sizes
    // differ.
    static bool SubtractBackground(CImageRecord& record, const CImageRecord& background);
    // The "Smoothing" and "Despeckle" filters, each applied only when asked for and not yet
    // applied to this record; the record's option flags say what it has been through, so a
    // buffered image shown again is not filtered twice.
    static void ApplyFilters(CImageRecord& record, bool smoothing, bool despeckle);

    // The whole-sensor record of a conversion that is cropped or does not cover the image
    // (tests look into it); a whole frame is converted straight into the working record.
    const CImageRecord& sensorImage() const { return m_sensor; }

private:
    // One frame on its way, and what its steps leave for the later ones.
    struct Road {
        CCameraDevice& camera;
        ProcessingState& state;
        FramePipelineHost& host;
        // Read once: the mode may change while the frame is on its way.
        const bool m2Mode;
        int averaging = 0;
        // Both analysis passes over the frame's pixels share this source.
        std::uint64_t source = 0;
        // The conversion's row runs of the record's pixels while no step has changed them.
        PixelRunSummary* runs = nullptr;
        // The video trigger kept the frame out of the image buffer, the views and the log.
        bool held = false;

        bool analysisMayRun() const;
    };

    // The steps of the road, in their order. Convert, orient and filter run under the working
    // record's lock, which the caller holds; convert is false when the camera had no new frame
    // after all (nothing changed), and `asConverted` tells whether the record holds a whole-frame
    // conversion, untouched.
    bool convert(Road& road, bool& asConverted);
    void orientAndFilter(Road& road, bool asConverted);
    // The analysis grid sized for the frame, and the averaging of the frames before.
    static void average(Road& road);
    // Analysis pass 1 or 2 when the analysis may run.
    static void measure(Road& road, int pass);
    // Whether the video trigger holds the frame back (and whether it passed a trigger).
    static bool videoTriggerHolds(Road& road);
    // Into the image buffer (lent, not copied) and onto the 3D and 2D views.
    static void bufferAndDisplay(Road& road);
    // With averaging off: the frame into the averaging ring.
    static void keepUnaveraged(Road& road);
    // The settings and results into the record; the camera's settle count and the M2 frame
    // count go on.
    static void stampRecord(Road& road);
    static void takeBackgroundWhenDue(Road& road);
    static void log(Road& road);
    static void m2Step(Road& road);

    bool convertAndCrop(CCameraDevice& camera, ProcessingState& state, bool& wholeFrame);
    static void copyFrameSettings(const CImageRecord& from, CImageRecord& to);
    static void takeBackground(ProcessingState& state);
    static void takeAveragingFrames(ProcessingState& state);
    // With averaging off: the frame into the averaging ring, or left in the image buffer when
    // `buffered` (it went there) and the buffer keeps the frames the ring would.
    static void addUnaveraged(ProcessingState& state, const CImageRecord& current, bool buffered);

    CImageRecord m_sensor;
    // The rotation's or flip's other pixel array, reused frame after frame.
    std::vector<std::int32_t> m_oriented;
};
