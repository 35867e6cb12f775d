#pragma once

#include "analysis/CVuveZavfileAlgorithm.h"
#include "analysis/CrosshairProfileSet.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CImageRecord;
namespace lumetra::platform {
class Archive;
class MessageReceiver;
} // namespace lumetra::platform

namespace lumetra::analysis {

// The rest of the program as the measure page sees it. Called from the thread of the measurement
// (processing or GUI thread); implementations read plain flags only.
class MeasureHost {
public:
    virtual ~MeasureHost() = default;
    // Receiver of the result messages (the main frame); may be null before the frame exists.
    virtual platform::MessageReceiver* mainWindow() = 0;
    virtual bool capturing() const = 0;
    // The video trigger is on and this saturation lies below its lower limit.
    virtual bool videoTriggerHolds(float peakSaturation) const = 0;
    // Asked on the measuring thread when a measurement is published: its centre enters the
    // tracking history (the frame then receives UM_TRACK_CENTRE).
    virtual bool centreEntersTracking(float peakSaturation) const = 0;
    virtual int currentCameraBits() const = 0;
    virtual bool fourMegapixelSensor() const = 0;
    virtual bool twoDPageShown() const = 0;
    virtual void refresh2DToolbar() = 0;
    virtual void focusMainFrame() = 0;
    virtual void setCurrentRecordCustomPercent(float percent) = 0;
    // Background subtraction is on (the set-up page's flag).
    virtual bool backgroundSubtraction() const = 0;
};

// The page's widgets, told that the display state changed. Called on the GUI thread: by the
// deliveries of a measurement and by the option handlers.
class MeasureView {
public:
    virtual ~MeasureView() = default;
    virtual void displayChanged() = 0;
};

// The results of the last measurement (lengths in um, angles in degrees; -1 not available).
struct MeasureResults {
    float majorDiameter = 0.0f;
    float minorDiameter = 0.0f;
    float effectiveDiameter = 0.0f;
    float ellipticity = 0.0f;
    float orientation = 0.0f;
    float centroidX = 0.0f;
    float centroidY = 0.0f;
    float peakX = 0.0f;
    float peakY = 0.0f;
    float peakSaturation = 0.0f;
    float peakToAverageX = 0.0f;
    float peakToAverageY = 0.0f;
    float dSigmaX = 0.0f;
    float dSigmaY = 0.0f;
    float meanDiameter = 0.0f;
    float crosshairCenterX = 0.0f;
    float crosshairCenterY = 0.0f;
    float crosshairAngle = 0.0f;
};

// What the page's result boxes show.
struct MeasureDisplay {
    std::map<int, std::string> texts; // result boxes and unit labels by id
    bool effectiveEnabled = true;
    bool ratiosEnabled = false;
    bool customPercentVisible = false;
    std::string customPercentText;
};

// The measure page without its widgets: options, the measurement pass for every definition, the
// result texts in every unit, the publication to the main frame, the copy into image records and
// the settings. The pass runs on the processing thread and on the GUI thread; computations on the
// engine are serialised by its analysis lock, and no lock is held while a message is sent.
class MeasureModel {
    struct Outbox;

public:
    explicit MeasureModel(MeasureHost& host, MeasureView* view = nullptr);
    ~MeasureModel();

    void setView(MeasureView* view) { m_view = view; }

    // The state after the dialog is created: first items selected, results cleared.
    void InitDialog();

    // The measurement pass. False when the second moments failed (nothing published). `source`
    // is the grid's LoadImage source: nonzero only from a caller that keeps it for unchanged
    // pixels, so that a second pass over them loads nothing. With Cells::InPlace the analysis
    // reads the record's pixels where they are (see CVuveZavfileAlgorithm::LoadImage): the caller
    // keeps them unchanged until the next pass or KeepCells. `runs` may give the row runs the
    // conversion made of those very pixels (taken only if it describes them).
    using Cells = CVuveZavfileAlgorithm::Cells;
    bool ComputeMeasurements(const CImageRecord& record, std::uint64_t source = 0,
                             Cells cells = Cells::Copy, PixelRunSummary* runs = nullptr);
    // The pixels the last pass read in place are about to change or go: the analysis keeps a copy
    // of its own, so that a later change of options still measures them.
    void KeepCells();
    // What a held measurement would have published, sent by Publish once its caller holds no
    // lock of its own.
    class PendingPublication {
    public:
        PendingPublication();
        ~PendingPublication();
        PendingPublication(PendingPublication&&) noexcept;
        PendingPublication& operator=(PendingPublication&&) noexcept;
        bool empty() const;

    private:
        friend class MeasureModel;
        std::unique_ptr<Outbox> m_out;
    };
    // The measurement pass whose publication waits in `pending` (replacing what it held): for a
    // caller under a lock that the GUI thread may wait for. The results of this pass, and false
    // when the second moments failed.
    bool ComputeHeld(const CImageRecord& record, MeasureResults& results,
                     PendingPublication& pending);
    void Publish(PendingPublication& pending);
    // UM_MEASURE_FRAME: wParam 0 measures the record at lParam, 1 clears with lParam as the peak.
    std::intptr_t OnMeasureFrame(std::uintptr_t wParam, std::intptr_t lParam);
    void ResizeAlgorithm(float pixelSize, int width, int height);

    void ShowResults();
    void ClearResults(float peakSaturation);
    bool PublishResults();
    void FillImageRecord(CImageRecord& record) const;

    // Option handlers (GUI thread).
    void OnDefinitionChange();
    void OnUnitsChange();
    void OnCenterChange();
    void OnOrientationChange();
    void ApplyCustomPercent();
    bool HasDefinitionChanged();

    // Selections of the four lists (item data = index). Setting them runs no handler: remote
    // commands change them that way and the next pass reads them afresh.
    void selectDefinition(int item) { m_definition = item; }
    void selectUnits(int item) { m_units = item; }
    void selectCenter(int item) { m_center = item; }
    void selectOrientation(int item) { m_orientation = item; }
    int definition() const { return m_definition; }
    int units() const { return m_units; }
    int centerMode() const { return m_center; }
    int orientationMode() const { return m_orientation; }

    void setCustomPercentText(const std::string& text);
    // The custom level of a stored record (an opened file): limited as a typed one, shown
    // "%.3f", in force for the next measurement; nothing is measured here.
    void setCustomLevel(float level);
    // The user-defined crosshair of the fixed-crosshair page.
    void setFixedCenter(float x, float y);
    void setFixedAngle(float angle);
    void setCrosshairCenter(float x, float y);
    void setCrosshairAngle(float angle);
    void setM2Layout(bool on) { m_bM2Layout = on ? 1 : 0; }
    bool m2Layout() const { return m_bM2Layout != 0; }

    MeasureResults results() const;
    MeasureDisplay display() const;
    float customLevel() const;

    void Serialize(platform::Archive& archive);
    void SerializeUnits(platform::Archive& archive);

    // The texts of the result boxes for these results, and the two enable states.
    static void formatResults(const MeasureResults& results, int definition, int centerMode,
                              int units, MeasureDisplay& display);

    // Unit texts and factors from um, by the units list's index.
    static const char* unitText(int index);
    static float unitFactor(int index);

private:
    struct Delivery;

    bool measurePass(const CImageRecord& record, std::uint64_t source, Outbox& out,
                     Cells cells = Cells::Copy, PixelRunSummary* runs = nullptr);
    bool Compute4Sigma(Outbox& out);
    void ComputeCrosshairWidths();
    void ComputeFwhm();
    void ComputeLevelDiameters(double level);
    void ComputeOneOverE2AxisWidths();
    void ComputeD86();
    void SetPeakPosition(float x, float y, float saturation, Outbox& out);
    void SetOrientation(float phi);
    void setNoBeam();
    void setMajorMinor(double x, double y);
    void sendCenter(Outbox& out);
    void queueShow(Outbox& out);
    void queuePublish(Outbox& out);
    void queueClear(Outbox& out, float saturation);
    void flush(Outbox& out);
    void deliver(Outbox& out, std::size_t begin, std::size_t end);
    void applyShow(const MeasureResults& results, int definition, int centerMode, bool held);
    void applyClear(float saturation);
    void notifyView();
    void notifyObserver();
    bool gridUsable();

    MeasureHost& m_host;
    MeasureView* m_view = nullptr;
    // Shared with the deliveries posted to the GUI thread, which may outlive the model.
    std::shared_ptr<Delivery> m_delivery;
    CVuveZavfileAlgorithm m_algorithm;

    // Guarded by the algorithm's analysis lock.
    MeasureResults m_results;
    CentroidExtent m_centroidExtent;
    float m_fixedCenterX = 0.0f;
    float m_fixedCenterY = 0.0f;
    float m_fixedAngle = 0.0f;
    float m_customLevel = 13.5f;
    int m_measuredBits = 0;
    bool m_sigmaFailShown = false;

    std::atomic<int> m_definition{0};
    std::atomic<int> m_units{0};
    std::atomic<int> m_center{0};
    std::atomic<int> m_orientation{0};
    std::atomic<int> m_bM2Layout{0};
    int m_lastNotifiedOrientation = 0;
    int m_lastNotifiedDefinition = 0;

    mutable std::mutex m_displayMutex;
    MeasureDisplay m_display;
};

} // namespace lumetra::analysis
