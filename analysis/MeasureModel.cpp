/*
 * Measures the beam in one image at a time and hands the outcome to the GUI. Under the analysis
 * lock a pass loads the image into the grid, finds the centroid, computes the widths of the
 * selected definition and queues messages and displays in an Outbox; flush delivers them once the
 * lock is released. The option handlers recompute from the grid already loaded and use the same
 * queue-then-flush path. The displayed texts have a mutex of their own, and where both locks are
 * held the analysis lock is taken first.
 */
#include "analysis/MeasureModel.h"

#include "analysis/CControlObserver.h"
#include "analysis/CrosshairPageModel.h"
#include "analysis/Subject.h"
#include "camera/CImageRecord.h"
#include "platform/Archive.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/TabMeasureIds.h"
#include "shell/UserMessages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace lumetra::analysis {

using namespace lumetra::res::measure;
using shell::floatToLParam;
using shell::floatToWParam;
using shell::trackCentreWParam;

namespace {

// Marks a result that does not exist. It is compared with ==, which works because -1 is exact in
// float and the marker is assigned, not calculated; a scaled value no longer matches it, so test
// before applying a unit factor.
constexpr float kNotAvailableF = -1.0f;

// The crosshairs' angle for an orientation mode: the beam's own angle `phi`, a fixed one, or
// none for a mode the page does not know.
std::optional<float> crosshairAngleFor(int orientation, float phi, float fixedAngle) {
    switch (orientation) {
    case kAutoOrient:
        return phi;
    case kZeroDegrees:
        return 0.0f;
    case kFortyFiveDegrees:
        return 45.0f;
    case kFixedAngle:
        return fixedAngle;
    default:
        return std::nullopt;
    }
}

// The callers pass float results. The largest float has 39 digits before the point, so 64 bytes
// hold it together with the sign and two decimals.
std::string formatFixed(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// The saturation box is left out because applyClear fills it separately: it can show a figure even
// when there is no measurement.
const int kClearedBoxes[] = {kDSigmaX,     kDSigmaY,     kMeanDiameter, kEffectiveDiameter,
                             kEllipticity, kOrientation, kCentroidX,    kCentroidY,
                             kPeakX,       kPeakY};

} // namespace

// The messages, displays and boxes of one computation, in the order the computation produced
// them. They are delivered after the analysis lock is released, on the GUI thread, where the main
// frame's handlers and the page's widgets live. Each item carries what it shows, so a delivery
// that runs after the next measurement has begun still shows its own frame.
struct MeasureModel::Outbox {
    // Owns the samples that the pointers in `set` refer to. It lives behind a unique_ptr because
    // the address of `set` travels as a message parameter and must not change when the Outbox is
    // moved.
    struct Publication {
        std::vector<float> x;
        std::vector<float> y;
        std::vector<float> fitX;
        std::vector<float> fitY;
        CrosshairProfileSet set;
    };
    // A tagged record: `kind` decides which of the other fields mean anything, and the rest keep
    // their defaults.
    struct Item {
        enum Kind { Message, Show, Clear, Box, Call } kind = Message;
        unsigned message = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
        MeasureResults results;
        int definition = 0;
        int center = 0;
        bool held = false;
        float saturation = 0.0f;
        std::string text;
        std::function<void()> call;
    };
    std::vector<Item> items;
    std::vector<std::unique_ptr<Publication>> publications;

    void message(unsigned code, std::uintptr_t w = 0, std::intptr_t l = 0) {
        Item item;
        item.kind = Item::Message;
        item.message = code;
        item.wParam = w;
        item.lParam = l;
        items.push_back(std::move(item));
    }
    void call(std::function<void()> f) {
        Item item;
        item.kind = Item::Call;
        item.call = std::move(f);
        items.push_back(std::move(item));
    }
};

// A measuring thread posts its deliveries to the GUI thread instead of waiting for each one there,
// so a GUI thread busy painting does not hold the frames back. At most kMaxPending deliveries wait
// at a time; a thread that would post more waits until the GUI thread has caught up.
struct MeasureModel::Delivery {
    static constexpr int kMaxPending = 8;

    // Cleared by the model's destructor. A queued delivery loads it first and does nothing when it
    // is null, so it does not reach a destroyed model.
    std::atomic<MeasureModel*> owner{nullptr};
    std::mutex mutex;
    std::condition_variable caughtUp;
    // Number of live tickets, guarded by `mutex`.
    int pending = 0;

    // Held by a posted delivery: released when it has run or was dropped at shutdown.
    struct Ticket {
        explicit Ticket(std::shared_ptr<Delivery> d) : delivery(std::move(d)) {
            std::lock_guard lock(delivery->mutex);
            ++delivery->pending;
        }
        ~Ticket() {
            {
                std::lock_guard lock(delivery->mutex);
                --delivery->pending;
            }
            // Notified after the inner scope has released the mutex, so the woken thread can take
            // it at once.
            delivery->caughtUp.notify_all();
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        // Keeps the mutex and the condition variable alive for a delivery that outlasts the model.
        std::shared_ptr<Delivery> delivery;
    };

    // The caller's own delivery is already counted, so with 8 pending it goes on and with 9 it
    // waits until one has run or was dropped.
    void waitForRoom() {
        std::unique_lock lock(mutex);
        while (pending > kMaxPending && !platform::shutdownBegun()) {
            // The timeout is needed because the start of a shutdown does not signal this
            // condition; the loop looks for it again after at most 20 ms.
            caughtUp.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
};

MeasureModel::MeasureModel(MeasureHost& host, MeasureView* view)
    : m_host(host), m_view(view), m_delivery(std::make_shared<Delivery>()) {
    m_delivery->owner = this;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 13.5);
    m_display.customPercentText = text;
    m_centroidExtent.level = kCentroidLevel;
}

MeasureModel::~MeasureModel() {
    // Deliveries still queued find no model and show nothing.
    m_delivery->owner = nullptr;
}

// Index order is shared with unitFactor, so a new unit has to be added to both tables and to both
// range checks. An unknown index gives an empty label.
const char* MeasureModel::unitText(int index) {
    static const char* texts[] = {"\xC2\xB5m", "mm", "cm", "in"};
    return index >= 0 && index < 4 ? texts[index] : "";
}

// Results are held in micrometres and scaled when they are formatted: 12700 at index 3 gives 12700
// / 25400 = 0.50 in. An unknown index leaves the value unscaled.
float MeasureModel::unitFactor(int index) {
    static const float factors[] = {1.0f, 0.001f, 0.0001f, 1.0f / 25400.0f};
    return index >= 0 && index < 4 ? factors[index] : 1.0f;
}

void MeasureModel::InitDialog() {
    m_definition = 0;
    m_units = 0;
    m_center = 0;
    m_orientation = 0;
    m_lastNotifiedOrientation = 0;
    m_lastNotifiedDefinition = 0;
    {
        std::lock_guard lock(m_displayMutex);
        m_display.customPercentVisible = false;
        for (int id = kFirstUnitLabel; id <= kLastUnitLabel; ++id) {
            m_display.texts[id] = unitText(0);
        }
    }
    // A negative saturation shows as a dash. This comes after the display mutex is released,
    // because delivering the clear takes that mutex again.
    ClearResults(-1.0f);
}

// Returns a copy made under the analysis lock, so a caller does not see half of one frame and half
// of the next. The const_cast is there because the lock is reached through a non-const accessor.
MeasureResults MeasureModel::results() const {
    std::lock_guard lock(const_cast<CVuveZavfileAlgorithm&>(m_algorithm).AnalysisLock());
    return m_results;
}

MeasureDisplay MeasureModel::display() const {
    std::lock_guard lock(m_displayMutex);
    return m_display;
}

float MeasureModel::customLevel() const {
    std::lock_guard lock(const_cast<CVuveZavfileAlgorithm&>(m_algorithm).AnalysisLock());
    return m_customLevel;
}

// Stores the text alone. The level used for measuring stays as it is until ApplyCustomPercent
// parses this text or setCustomLevel is called.
void MeasureModel::setCustomPercentText(const std::string& text) {
    std::lock_guard lock(m_displayMutex);
    m_display.customPercentText = text;
}

// Does not move the crosshair by itself: OnCenterChange copies the point when the fixed centre is
// selected.
void MeasureModel::setFixedCenter(float x, float y) {
    std::lock_guard lock(m_algorithm.AnalysisLock());
    m_fixedCenterX = x;
    m_fixedCenterY = y;
}

// Stored for later use: the crosshair takes it over at the next SetOrientation or
// OnOrientationChange while the fixed-angle mode is selected.
void MeasureModel::setFixedAngle(float angle) {
    std::lock_guard lock(m_algorithm.AnalysisLock());
    m_fixedAngle = angle;
}

// Moves the crosshair without recomputing or publishing. In the centroid and peak modes the next
// pass overwrites the point.
void MeasureModel::setCrosshairCenter(float x, float y) {
    std::lock_guard lock(m_algorithm.AnalysisLock());
    m_results.crosshairCenterX = x;
    m_results.crosshairCenterY = y;
}

void MeasureModel::setCrosshairAngle(float angle) {
    std::lock_guard lock(m_algorithm.AnalysisLock());
    m_results.crosshairAngle = angle;
}

void MeasureModel::ResizeAlgorithm(float pixelSize, int width, int height) {
    std::lock_guard lock(m_algorithm.AnalysisLock());
    // Every frame asks for its size, and every pass loads the whole image into the grid: a grid
    // that already has this geometry is kept rather than cleared (16 MB a frame at 2048 x 2048),
    // and so is one that reads its cells in place (it has no storage to clear).
    if ((m_algorithm.IsGridReady() || m_algorithm.CellsInPlace()) && width > 0 && height > 0 &&
        width == m_algorithm.GetGridWidth() && height == m_algorithm.GetGridHeight() &&
        static_cast<double>(pixelSize) == m_algorithm.GetGridPixelSize()) {
        return;
    }
    m_algorithm.SetGrid(pixelSize, width, height);
}

// ---------------------------------------------------------------------------------------------
// The measurement pass

bool MeasureModel::ComputeMeasurements(const CImageRecord& record, std::uint64_t source,
                                       Cells cells, PixelRunSummary* runs) {
    Outbox out;
    bool ok;
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        ok = measurePass(record, source, out, cells, runs);
    }
    // Must stay outside the lock's scope. flush can wait for the GUI thread, and handlers there
    // take the same analysis lock, so flushing under it could leave both threads waiting for each
    // other.
    flush(out);
    return ok;
}

void MeasureModel::KeepCells() {
    std::lock_guard lock(m_algorithm.AnalysisLock());
    m_algorithm.KeepCells();
}

MeasureModel::PendingPublication::PendingPublication() = default;
MeasureModel::PendingPublication::~PendingPublication() = default;
MeasureModel::PendingPublication::PendingPublication(PendingPublication&&) noexcept = default;
MeasureModel::PendingPublication&
MeasureModel::PendingPublication::operator=(PendingPublication&&) noexcept = default;

bool MeasureModel::PendingPublication::empty() const {
    return !m_out || m_out->items.empty();
}

// The same pass as ComputeMeasurements, but the deliveries are parked in `pending` until Publish,
// so the caller decides when they appear.
bool MeasureModel::ComputeHeld(const CImageRecord& record, MeasureResults& results,
                               PendingPublication& pending) {
    auto out = std::make_unique<Outbox>();
    bool ok;
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        ok = measurePass(record, 0, *out);
        // Copied under the same lock as the pass, so the results belong to this image even if
        // another thread measures right afterwards.
        results = m_results;
    }
    pending.m_out = std::move(out);
    return ok;
}

void MeasureModel::Publish(PendingPublication& pending) {
    if (pending.m_out) {
        flush(*pending.m_out);
        // Emptied after delivery, so a second Publish of the same object shows nothing twice.
        pending.m_out.reset();
    }
}

// With wParam 0, lParam is the address of the record to measure, which has to stay valid during
// the call; null is ignored. With wParam 1 nothing is measured: lParam is a peak value, and the
// page is cleared except for its saturation.
std::intptr_t MeasureModel::OnMeasureFrame(std::uintptr_t wParam, std::intptr_t lParam) {
    if (wParam == 0) {
        if (lParam != 0) {
            ComputeMeasurements(*reinterpret_cast<const CImageRecord*>(lParam));
        }
    } else if (wParam == 1) {
        // The clamp keeps the shift defined and the divisor above zero. At 10 bits full scale is
        // 1023, so a peak of 512 shows as 50.05 percent.
        const int bits = std::clamp(m_host.currentCameraBits(), 1, 31);
        const float full = static_cast<float>((std::uint32_t{1} << bits) - 1);
        ClearResults(static_cast<float>(lParam) / full * 100.0f);
    }
    return 0;
}

void MeasureModel::sendCenter(Outbox& out) {
    out.message(UM_BEAM_CENTER, floatToWParam(m_results.crosshairCenterX),
                floatToLParam(m_results.crosshairCenterY));
}

// Runs with the analysis lock held and fills `out` without delivering. It returns false when the
// second moments cannot be computed; the results are then shown but not published. An image
// without a beam counts as a completed pass and returns true.
bool MeasureModel::measurePass(const CImageRecord& record, std::uint64_t source, Outbox& out,
                               Cells cells, PixelRunSummary* runs) {
    // Remembered because an option handler may publish this image's profiles again later, when no
    // record is at hand.
    m_measuredBits = record.m_bits;
    const bool loaded =
        m_algorithm.LoadImage(record.m_pixels, record.m_width, record.m_height, record.m_pixelSize,
                              record.m_peakIndex, record.m_peakValue, source, cells, runs);

    if (loaded && m_algorithm.GetGridWidth() > 0) {
        const PeakPosition peak = m_algorithm.GetPeakPosition();
        // The peak is set before any width is computed: in the peak mode this also moves the
        // crosshair, and the crosshair widths are measured through that point.
        SetPeakPosition(peak.x, peak.y,
                        CVuveZavfileAlgorithm::PeakSaturation(record.m_peakValue, record.m_bits),
                        out);
        m_centroidExtent = m_algorithm.ComputeCentroid(kCentroidLevel);
    } else {
        // An image the grid cannot hold (no pixels, no pixel size) has no beam.
        m_centroidExtent = CentroidExtent{};
        m_centroidExtent.level = kCentroidLevel;
    }
    m_results.centroidX = static_cast<float>(m_centroidExtent.centroidX);
    m_results.centroidY = static_cast<float>(m_centroidExtent.centroidY);
    // The crosshair has to follow the centroid before the width computations below read its
    // position.
    if (m_center == kCenterCentroid) {
        m_results.crosshairCenterX = m_results.centroidX;
        m_results.crosshairCenterY = m_results.centroidY;
        sendCenter(out);
    }

    // A negative extent means that no beam was found. The crosshair goes to 0, 0 in the centroid
    // and peak modes, replacing any centre queued above, while a fixed crosshair stays where it
    // is.
    if (m_centroidExtent.extentX < 0 || m_centroidExtent.extentY < 0) {
        setNoBeam();
        if (m_center == kCenterCentroid) {
            m_results.crosshairCenterX = 0.0f;
            m_results.crosshairCenterY = 0.0f;
            sendCenter(out);
        }
        if (m_center == kCenterPeak) {
            m_results.crosshairCenterX = 0.0f;
            m_results.crosshairCenterY = 0.0f;
            sendCenter(out);
        }
        queueShow(out);
    } else {
        // Copied once, so the chain of comparisons below tests a single value.
        const int definition = m_definition;
        if (definition == kFourSigma) {
            // In this layout at zero degrees the 1/e^2 widths along the axes take the place of the
            // second-moment diameters.
            if (m_bM2Layout && m_orientation == kZeroDegrees) {
                ComputeOneOverE2AxisWidths();
            } else if (!Compute4Sigma(out)) {
                queueShow(out);
                return false;
            }
        } else if (definition == kD86) {
            ComputeD86();
        } else {
            // The widths below are taken along the crosshair. In the automatic mode its angle is
            // the beam's own, so the second moments have to be computed first just to obtain phi.
            if (m_orientation == kAutoOrient) {
                SecondMomentResult moments;
                if (!m_algorithm.ComputeSecondMomentDiameters(m_centroidExtent, moments)) {
                    queueShow(out);
                    return false;
                }
                SetOrientation(static_cast<float>(moments.phi));
            }
            if (definition == kFwhm) {
                ComputeFwhm();
            } else if (definition == kOneOverE2) {
                // 1/e^2 is about 0.1353, used here as the fraction 0.135 of the level.
                ComputeLevelDiameters(0.135);
            } else {
                // The custom level is kept in percent, the computation wants a fraction: 13.5
                // becomes 0.135.
                ComputeLevelDiameters(m_customLevel / 100.0f);
            }
        }
    }
    // Queued before the display, because it folds the crosshair angle with fmod and the Show item
    // copies the results as they then stand.
    queuePublish(out);
    queueShow(out);
    return true;
}

// Diameters and ellipticity become "not available", while positions and saturation become 0. The
// crosshair centre is left to the caller, since what happens to it depends on the centre mode.
void MeasureModel::setNoBeam() {
    m_results.majorDiameter = kNotAvailableF;
    m_results.minorDiameter = kNotAvailableF;
    m_results.dSigmaX = kNotAvailableF;
    m_results.dSigmaY = kNotAvailableF;
    m_results.effectiveDiameter = kNotAvailableF;
    // Goes through SetOrientation so that the automatic crosshair turns back to 0 while a fixed
    // angle is kept.
    SetOrientation(0.0f);
    m_results.ellipticity = kNotAvailableF;
    m_results.centroidX = 0.0f;
    m_results.centroidY = 0.0f;
    m_results.peakX = 0.0f;
    m_results.peakY = 0.0f;
    m_results.peakSaturation = 0.0f;
}

void MeasureModel::SetPeakPosition(float x, float y, float saturation, Outbox& out) {
    m_results.peakX = x;
    m_results.peakY = y;
    m_results.peakSaturation = saturation;
    if (m_center == kCenterPeak) {
        m_results.crosshairCenterX = x;
        m_results.crosshairCenterY = y;
        sendCenter(out);
    }
}

// Records the beam's angle and turns the crosshair according to the mode. A mode that
// crosshairAngleFor does not know leaves the crosshair angle as it was.
void MeasureModel::SetOrientation(float phi) {
    m_results.orientation = phi;
    if (const auto angle = crosshairAngleFor(m_orientation, phi, m_fixedAngle)) {
        m_results.crosshairAngle = *angle;
    }
}

// dSigmaX and dSigmaY keep their axes, while major and minor are sorted by size. Widths of 80 and
// 100 give major 100, minor 80 and an ellipticity of 80 percent, where 100 means round.
void MeasureModel::setMajorMinor(double x, double y) {
    m_results.dSigmaX = static_cast<float>(x);
    m_results.dSigmaY = static_cast<float>(y);
    m_results.majorDiameter = std::max(m_results.dSigmaX, m_results.dSigmaY);
    m_results.minorDiameter = std::min(m_results.dSigmaX, m_results.dSigmaY);
    if (m_results.dSigmaX == kNotAvailableF || m_results.dSigmaY == kNotAvailableF) {
        // A missing diameter gives no ellipticity rather than a negative one.
        m_results.ellipticity = kNotAvailableF;
    } else if (m_results.majorDiameter == 0.0f) {
        // Avoids dividing by zero when the larger diameter is 0.
        m_results.ellipticity = 0.0f;
    } else {
        m_results.ellipticity = m_results.minorDiameter / m_results.majorDiameter * 100.0f;
    }
}

// On a failed computation the earlier diameters stay in the results, so the caller has to look at
// the return value before publishing them as new.
bool MeasureModel::Compute4Sigma(Outbox& out) {
    if (m_centroidExtent.extentX < 0 || m_centroidExtent.extentY < 0) {
        setNoBeam();
        return false;
    }
    SecondMomentResult moments;
    if (!m_algorithm.ComputeSecondMomentDiameters(m_centroidExtent, moments)) {
        // Once per run of failures: a box per frame would stall the acquisition behind it.
        if (!m_sigmaFailShown) {
            m_sigmaFailShown = true;
            Outbox::Item box;
            box.kind = Outbox::Item::Box;
            box.text = "Internal message error. Please contact our support team tag 2 "
                       "compute4Sigma Fail";
            out.items.push_back(std::move(box));
        }
        return false;
    }
    // A success arms the box again, so the next run of failures is reported once more.
    m_sigmaFailShown = false;
    setMajorMinor(moments.dSigmaX, moments.dSigmaY);
    m_results.effectiveDiameter = static_cast<float>(moments.dSigma);
    SetOrientation(static_cast<float>(moments.phi));
    return true;
}

// Reads the crosshair's angle and centre from the results, so callers update those first. For
// kFourSigma and kD86 it changes nothing.
void MeasureModel::ComputeCrosshairWidths() {
    // The crosshair-based definitions follow the crosshair when it turns or moves.
    const int definition = m_definition;
    if (definition == kFwhm) {
        ComputeFwhm();
    } else if (definition == kOneOverE2) {
        ComputeLevelDiameters(0.135);
    } else if (definition == kCustomPercent) {
        ComputeLevelDiameters(m_customLevel / 100.0f);
    }
}

void MeasureModel::ComputeFwhm() {
    const CrosshairWidths w = m_algorithm.ComputeCrosshairWidthsHalfMax(
        m_results.crosshairAngle, m_results.crosshairCenterX, m_results.crosshairCenterY);
    setMajorMinor(w.widthX, w.widthY);
    // A crosshair measurement yields two widths and no overall diameter. The orientation reported
    // is the crosshair's, since the widths were taken along it.
    m_results.effectiveDiameter = kNotAvailableF;
    m_results.orientation = m_results.crosshairAngle;
}

// `level` is a fraction of 1, not a percentage. Besides the widths this sets the two
// peak-to-average ratios, which the other definitions do not update.
void MeasureModel::ComputeLevelDiameters(double level) {
    // fmod keeps the sign: 135 becomes 45, and -100 becomes -10.
    m_results.crosshairAngle = std::fmod(m_results.crosshairAngle, 90.0f);
    // One sample per grid column for X and one per row for Y, the sizes GetCrosshairProfiles is
    // given to fill.
    std::vector<float> x(static_cast<std::size_t>(m_algorithm.GetGridWidth()));
    std::vector<float> y(static_cast<std::size_t>(m_algorithm.GetGridHeight()));
    m_algorithm.GetCrosshairProfiles(m_results.crosshairAngle, m_results.crosshairCenterX,
                                     m_results.crosshairCenterY, x, y);
    const LevelWidths w = m_algorithm.ComputeLevelWidths(m_results.crosshairAngle, x, y, level);
    setMajorMinor(w.widthX, w.widthY);
    m_results.peakToAverageX = static_cast<float>(w.peakToAverageX);
    m_results.peakToAverageY = static_cast<float>(w.peakToAverageY);
    m_results.effectiveDiameter = kNotAvailableF;
    m_results.orientation = m_results.crosshairAngle;
}

// Measures at angle 0 whatever the crosshair angle says; measurePass calls it only in the
// zero-degree mode.
void MeasureModel::ComputeOneOverE2AxisWidths() {
    const CrosshairWidths w = m_algorithm.ComputeCrosshairWidthsOneOverE2(
        0.0, m_results.crosshairCenterX, m_results.crosshairCenterY);
    setMajorMinor(w.widthX, w.widthY);
    m_results.effectiveDiameter = kNotAvailableF;
    m_results.orientation = m_results.crosshairAngle;
}

// Enclosed energy gives a single diameter. It is stored as X, Y and effective alike, so the mean
// equals it too, and ellipticity is set to 100 because there are no separate axes to compare.
void MeasureModel::ComputeD86() {
    const auto d = static_cast<float>(m_algorithm.ComputeEnclosedEnergyDiameter(m_centroidExtent));
    m_results.majorDiameter = kNotAvailableF;
    m_results.minorDiameter = kNotAvailableF;
    m_results.ellipticity = 100.0f;
    m_results.effectiveDiameter = d;
    m_results.dSigmaX = d;
    m_results.dSigmaY = d;
    // Passing the crosshair's own angle leaves the automatic crosshair where it is; D86 has no
    // angle to contribute.
    SetOrientation(m_results.crosshairAngle);
}

// ---------------------------------------------------------------------------------------------
// Display and publication

void MeasureModel::queueShow(Outbox& out) {
    Outbox::Item item;
    item.kind = Outbox::Item::Show;
    // While the video trigger holds the frame back, the values shown stay as they were.
    item.held = m_host.videoTriggerHolds(m_results.peakSaturation);
    // 40 and 60 give a mean of 50. When the frame is held or a diameter is missing, the previous
    // mean stays.
    if (!item.held && m_results.dSigmaX != kNotAvailableF && m_results.dSigmaY != kNotAvailableF) {
        m_results.meanDiameter = (m_results.dSigmaX + m_results.dSigmaY) * 0.5f;
    }
    // A copy, so the item keeps this frame's values when the next pass overwrites m_results before
    // the delivery runs.
    item.results = m_results;
    item.definition = m_definition;
    item.center = m_center;
    out.items.push_back(std::move(item));
}

void MeasureModel::queueClear(Outbox& out, float saturation) {
    // Marks the grid as unusable, so that the handlers that ask gridUsable() clear the page
    // instead of recomputing from an image that no longer counts.
    m_algorithm.ClearGridReady();
    Outbox::Item item;
    item.kind = Outbox::Item::Clear;
    item.saturation = saturation;
    out.items.push_back(std::move(item));
}

// Takes the results as they stand, so the widths, the crosshair and the orientation have to be
// final before the call. Needs the analysis lock, because it samples the grid.
void MeasureModel::queuePublish(Outbox& out) {
    m_results.crosshairAngle = std::fmod(m_results.crosshairAngle, 90.0f);
    auto publication = std::make_unique<Outbox::Publication>();
    const int width = m_algorithm.GetGridWidth();
    const int height = m_algorithm.GetGridHeight();
    publication->x.resize(static_cast<std::size_t>(width));
    publication->y.resize(static_cast<std::size_t>(height));
    m_algorithm.GetCrosshairProfiles(m_results.crosshairAngle, m_results.crosshairCenterX,
                                     m_results.crosshairCenterY, publication->x, publication->y);
    const double pixel = m_algorithm.GetGridPixelSize();
    CrosshairProfileSet& set = publication->set;
    set.angle = m_results.crosshairAngle;
    set.centerX = m_results.crosshairCenterX;
    set.centerY = m_results.crosshairCenterY;
    // These pointers go into the vectors sized above. Resizing x or y after this point would leave
    // the set pointing at freed memory.
    set.profileX = publication->x.data();
    set.profileY = publication->y.data();
    set.countX = width;
    set.countY = height;
    set.pixelSize = static_cast<float>(pixel);
    // The depth of the measured image, not of the camera's present setting.
    set.bits = m_measuredBits;
    set.held = m_host.videoTriggerHolds(m_results.peakSaturation);
    if (!set.held && m_host.mainWindow() != nullptr) {
        // Both fits here, on the measuring thread: the page only shows them, and a remote client
        // reads each frame's own. Without a window nobody receives them.
        const float angle = std::fabs(set.angle);
        publication->fitX.resize(publication->x.size());
        publication->fitY.resize(publication->y.size());
        set.fitX = fitCrosshairProfile(set.profileX, width, angle, publication->fitX.data());
        set.fitY = fitCrosshairProfile(set.profileY, height, angle, publication->fitY.data());
    }

    // The message carries an address inside this outbox, valid until the last delivery of the
    // outbox has finished. A receiver that needs the samples for longer has to copy them.
    out.message(UM_CROSSHAIR_PROFILES, reinterpret_cast<std::uintptr_t>(&set), 0);
    // Coordinates of the last pixel, not the size of the sensor: 1000 columns of 5.5 with origin 0
    // give 999 * 5.5 = 5494.5.
    out.message(UM_SENSOR_EXTENT,
                floatToWParam(static_cast<float>((width - 1) * pixel + m_algorithm.GetOriginX())),
                floatToLParam(static_cast<float>((height - 1) * pixel + m_algorithm.GetOriginY())));
    out.message(UM_CROSSHAIR_ANGLE, 0, floatToLParam(m_results.crosshairAngle));
    out.message(UM_CROSSHAIR_CENTER, floatToWParam(m_results.crosshairCenterX),
                floatToLParam(m_results.crosshairCenterY));
    out.message(UM_BEAM_ORIENTATION, 0, floatToLParam(m_results.orientation));
    out.message(UM_BEAM_CENTROID, floatToWParam(m_results.centroidX),
                floatToLParam(m_results.centroidY));
    // The host decides from the saturation whether this centroid joins the tracked centres;
    // otherwise the message is left out altogether.
    if (m_host.centreEntersTracking(m_results.peakSaturation)) {
        out.message(UM_TRACK_CENTRE,
                    trackCentreWParam(m_results.centroidX, static_cast<float>(pixel)),
                    floatToLParam(m_results.centroidY));
    }
    out.message(UM_BEAM_DIAMETERS, floatToWParam(m_results.dSigmaX),
                floatToLParam(m_results.dSigmaY));
    // Moving the unique_ptr does not move the Publication itself, so the address queued above
    // stays correct.
    out.publications.push_back(std::move(publication));
}

// Takes over the contents of `out` and delivers them in order. Call it without the analysis lock,
// since it may wait for the GUI thread.
void MeasureModel::flush(Outbox& out) {
    if (out.items.empty()) {
        return;
    }
    // Shared ownership, because a posted delivery can run after this function, and the caller's
    // Outbox, are gone.
    auto shared = std::make_shared<Outbox>(std::move(out));
    const std::shared_ptr<Delivery> delivery = m_delivery;
    const auto post = [&](std::size_t begin, std::size_t end) {
        if (begin == end) {
            return;
        }
        // Taken before posting, so the delivery is counted even if the GUI thread runs it at once.
        auto ticket = std::make_shared<Delivery::Ticket>(delivery);
        const auto result = platform::postWork([delivery, shared, ticket, begin, end] {
            if (MeasureModel* model = delivery->owner.load()) {
                model->deliver(*shared, begin, end);
            }
        });
        // From here the posted work alone holds the ticket. Keeping this reference would make the
        // thread wait for a count that it holds up itself.
        ticket.reset();
        if (result == platform::PostResult::Queued) {
            delivery->waitForRoom();
        }
    };
    // A box waits for its answer on the measuring thread, after what came before it was shown.
    std::size_t begin = 0;
    // Splits the items at each box. For Message, Box, Show it posts [0, 1), shows the box on this
    // thread, then posts [2, 3) once the box has been answered.
    for (std::size_t i = 0; i < shared->items.size(); ++i) {
        if (shared->items[i].kind == Outbox::Item::Box) {
            post(begin, i);
            deliver(*shared, i, i + 1);
            begin = i + 1;
        }
    }
    post(begin, shared->items.size());
}

// Handles the items in [begin, end) in the order they were queued. Without a main window the
// messages are dropped, but the page's own displays are still updated.
void MeasureModel::deliver(Outbox& out, std::size_t begin, std::size_t end) {
    platform::MessageReceiver* frame = m_host.mainWindow();
    for (std::size_t i = begin; i < end; ++i) {
        Outbox::Item& item = out.items[i];
        switch (item.kind) {
        case Outbox::Item::Message:
            if (frame) {
                platform::sendMessage(frame, item.message, item.wParam, item.lParam);
            }
            break;
        case Outbox::Item::Show:
            applyShow(item.results, item.definition, item.center, item.held);
            break;
        case Outbox::Item::Clear:
            applyClear(item.saturation);
            break;
        case Outbox::Item::Box:
            platform::messageBox(item.text, platform::BoxButtons::Ok);
            break;
        case Outbox::Item::Call:
            item.call();
            break;
        }
    }
}

// Callers release the display mutex first, so a view can call display() from displayChanged()
// without blocking on it.
void MeasureModel::notifyView() {
    if (m_view) {
        m_view->displayChanged();
    }
}

// Turns one frame's results into texts; the caller holds the display mutex when `display` is
// m_display. Lengths are scaled by the unit factor, while percentages and the angle are not.
void MeasureModel::formatResults(const MeasureResults& r, int definition, int centerMode, int units,
                                 MeasureDisplay& display) {
    const float factor = unitFactor(units);
    auto& t = display.texts;
    t[kCentroidX] = formatFixed(r.centroidX * factor);
    t[kCentroidY] = formatFixed(r.centroidY * factor);
    t[kPeakX] = formatFixed(r.peakX * factor);
    t[kPeakY] = formatFixed(r.peakY * factor);
    t[kPeakSaturation] = formatFixed(r.peakSaturation);
    t[kDSigmaX] = r.dSigmaX == kNotAvailableF ? "-" : formatFixed(r.dSigmaX * factor);
    t[kDSigmaY] = r.dSigmaY == kNotAvailableF ? "-" : formatFixed(r.dSigmaY * factor);
    if (r.dSigmaX != kNotAvailableF && r.dSigmaY != kNotAvailableF) {
        // Computed from this item's own diameters instead of the stored mean, which may still be
        // that of an earlier frame.
        t[kMeanDiameter] = formatFixed((r.dSigmaX + r.dSigmaY) * 0.5f * factor);
    } else {
        t[kMeanDiameter] = "-";
    }
    t[kEffectiveDiameter] =
        r.effectiveDiameter == kNotAvailableF ? "-" : formatFixed(r.effectiveDiameter * factor);
    t[kEllipticity] = r.ellipticity == kNotAvailableF ? "-" : formatFixed(r.ellipticity);
    t[kOrientation] = r.orientation > 360.0f ? "-" : formatFixed(r.orientation);
    // The enclosed-energy diameter has no direction, so the angle is replaced by a dash.
    if (definition == kD86) {
        t[kOrientation] = "-";
    }
    // The effective diameter is enabled for a nearly round beam, from 87 percent up, and also when
    // the ellipticity is 0 or not available (-1). At 80 percent it is disabled.
    display.effectiveEnabled = r.ellipticity <= 0.0f || r.ellipticity >= 87.0f;
    // ComputeLevelDiameters sets the ratios for these two definitions; under another one the
    // stored figures would be those of an earlier measurement.
    const bool ratios = definition == kOneOverE2 || definition == kCustomPercent;
    t[kPeakToAverageX] = ratios ? formatFixed(r.peakToAverageX) : "-";
    t[kPeakToAverageY] = ratios ? formatFixed(r.peakToAverageY) : "-";
    display.ratiosEnabled = centerMode == kCenterPeak;
}

void MeasureModel::applyShow(const MeasureResults& r, int definition, int centerMode, bool held) {
    // Read once at delivery time, so labels and values use the same unit, the one selected now and
    // not the one in force when the frame was measured.
    const int units = m_units;
    {
        std::lock_guard lock(m_displayMutex);
        for (int id = kFirstUnitLabel; id <= kLastUnitLabel; ++id) {
            m_display.texts[id] = unitText(units);
        }
        if (!held) {
            formatResults(r, definition, centerMode, units, m_display);
        }
    }
    notifyView();
}

void MeasureModel::applyClear(float saturation) {
    {
        std::lock_guard lock(m_displayMutex);
        for (int id : kClearedBoxes) {
            m_display.texts[id] = "-";
        }
        // 0 is a valid saturation and is printed; a negative one means that none is known.
        m_display.texts[kPeakSaturation] = saturation < 0 ? "-" : formatFixed(saturation);
    }
    notifyView();
}

void MeasureModel::ShowResults() {
    Outbox out;
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        queueShow(out);
    }
    flush(out);
}

// Also makes the grid unusable through queueClear, so a change of definition afterwards clears the
// page again until the grid is ready.
void MeasureModel::ClearResults(float peakSaturation) {
    Outbox out;
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        queueClear(out, peakSaturation);
    }
    flush(out);
}

bool MeasureModel::PublishResults() {
    Outbox out;
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        queuePublish(out);
    }
    flush(out);
    return true;
}

void MeasureModel::FillImageRecord(CImageRecord& record) const {
    // One locked copy serves all the result fields below, so they come from the same frame.
    const MeasureResults r = results();
    record.m_definition = m_definition;
    record.m_centerMode = m_center;
    record.m_orientationMode = m_orientation;
    record.m_unitsIndex = m_units;
    record.m_customPercent = customLevel();
    record.m_diameterX = r.dSigmaX;
    record.m_diameterY = r.dSigmaY;
    record.m_effectiveDiameter = r.effectiveDiameter;
    record.m_ellipticity = r.ellipticity;
    // In the automatic mode the beam's own angle is recorded, in the others the angle the
    // crosshair was set to.
    record.m_orientation = m_orientation != kAutoOrient ? r.crosshairAngle : r.orientation;
    record.m_centroidX = r.centroidX;
    record.m_centroidY = r.centroidY;
    record.m_peakX = r.peakX;
    record.m_peakY = r.peakY;
    record.m_peakSaturation = r.peakSaturation;
    record.m_peakToAverageX = r.peakToAverageX;
    record.m_peakToAverageY = r.peakToAverageY;
    record.m_fourMegapixel = m_host.fourMegapixelSensor();
}

// ---------------------------------------------------------------------------------------------
// Option handlers

bool MeasureModel::gridUsable() {
    // Call with the analysis lock held, and keep it while using the grid, or the answer may be out
    // of date.
    return m_algorithm.GetGridWidth() > 0 && m_algorithm.IsGridReady();
}

// The question also updates the remembered pair: asked twice in a row without a change, it answers
// true at most once. Outside the M2 layout it answers false and remembers nothing.
bool MeasureModel::HasDefinitionChanged() {
    if (!m_bM2Layout) {
        return false;
    }
    const int orientation = m_orientation;
    const int definition = m_definition;
    if (orientation == m_lastNotifiedOrientation && definition == m_lastNotifiedDefinition) {
        return false;
    }
    m_lastNotifiedOrientation = orientation;
    m_lastNotifiedDefinition = definition;
    return true;
}

void MeasureModel::notifyObserver() {
    Subject subject;
    CControlObserver observer;
    if (HasDefinitionChanged()) {
        subject.Attach(&observer);
    }
}

void MeasureModel::OnDefinitionChange() {
    // During capture nothing is recomputed here, because the next frame is measured with the new
    // definition anyway.
    if (!m_host.capturing()) {
        Outbox out;
        {
            std::lock_guard lock(m_algorithm.AnalysisLock());
            if (gridUsable()) {
                switch (m_definition) {
                case kFourSigma:
                    Compute4Sigma(out);
                    break;
                case kFwhm:
                    ComputeFwhm();
                    break;
                case kOneOverE2:
                    ComputeLevelDiameters(0.135);
                    break;
                case kD86:
                    ComputeD86();
                    break;
                case kCustomPercent:
                    ComputeLevelDiameters(m_customLevel / 100.0f);
                    break;
                default:
                    break;
                }
                queueShow(out);
                queuePublish(out);
                // Queued last, so the receiver gets the new profiles and diameters before it is
                // told to recompute.
                out.message(UM_RECOMPUTE);
            } else {
                queueClear(out, -1.0f);
            }
        }
        flush(out);
        m_host.focusMainFrame();
    }
    {
        std::lock_guard lock(m_displayMutex);
        m_display.customPercentVisible = m_definition == kCustomPercent;
    }
    notifyView();
    notifyObserver();
}

void MeasureModel::OnUnitsChange() {
    Outbox out;
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        if (gridUsable()) {
            // The results stay in micrometres, so a new unit needs new texts but no new
            // measurement.
            queueShow(out);
            // The views and the current record carry the unit too.
            if (!m_host.capturing()) {
                out.message(UM_RECOMPUTE);
            }
        } else {
            queueClear(out, -1.0f);
        }
    }
    flush(out);
    m_host.focusMainFrame();
    ShowResults();
}

// Definitions 1, 2 and 4 follow the crosshair; the others do not depend on it.
void MeasureModel::OnCenterChange() {
    Outbox out;
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        if (m_algorithm.GetGridWidth() <= 0) {
            queueClear(out, -1.0f);
        } else {
            // The crosshair is moved first, then the widths through it are computed, and then both
            // are shown and published. Another order would publish widths of the old position.
            switch (m_center) {
            case kCenterCentroid:
                m_results.crosshairCenterX = m_results.centroidX;
                m_results.crosshairCenterY = m_results.centroidY;
                break;
            case kCenterPeak:
                m_results.crosshairCenterX = m_results.peakX;
                m_results.crosshairCenterY = m_results.peakY;
                break;
            case kCenterFixed:
                m_results.crosshairCenterX = m_fixedCenterX;
                m_results.crosshairCenterY = m_fixedCenterY;
                out.message(UM_FIXED_CROSSHAIR_TOGGLE);
                break;
            default:
                break;
            }
            if (m_host.twoDPageShown()) {
                // Queued instead of called, because the analysis lock is held here. Capturing
                // `this` works since a posted delivery runs its items only while the model is
                // still registered as owner.
                out.call([this] { m_host.refresh2DToolbar(); });
            }
            ComputeCrosshairWidths();
            queueShow(out);
            queuePublish(out);
            out.message(UM_RECOMPUTE);
        }
    }
    flush(out);
    m_host.focusMainFrame();
}

void MeasureModel::OnOrientationChange() {
    Outbox out;
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        if (gridUsable()) {
            if (m_orientation == kAutoOrient) {
                // Stays 0 when the image has no beam, as there is then no extent to compute
                // moments from.
                float phi = 0.0f;
                if (m_centroidExtent.extentX >= 0 && m_centroidExtent.extentY >= 0) {
                    SecondMomentResult moments;
                    m_algorithm.ComputeSecondMomentDiameters(m_centroidExtent, moments);
                    phi = static_cast<float>(moments.phi);
                }
                SetOrientation(phi);
            } else if (const auto angle = crosshairAngleFor(m_orientation, 0.0f, m_fixedAngle)) {
                // Changes the crosshair alone. The reported orientation follows in
                // ComputeCrosshairWidths for the definitions measured along it, and remains the
                // beam's own angle for the others.
                m_results.crosshairAngle = *angle;
            }
            if (m_orientation == kFixedAngle) {
                out.message(UM_FIXED_CROSSHAIR_TOGGLE);
            }
            ComputeCrosshairWidths();
            queueShow(out);
            queueShow(out);
            queuePublish(out);
            out.message(UM_RECOMPUTE);
        } else {
            queueClear(out, -1.0f);
        }
    }
    flush(out);
    m_host.focusMainFrame();
    notifyObserver();
}

namespace {

// The custom level lies strictly between 0 and 100 percent.
float clampCustomLevel(float level) {
    // The sign is dropped, so -20 becomes 20. Text without a number is parsed as 0 and ends up as
    // 0.001, and 100 or more becomes 99.999.
    level = std::fabs(level);
    if (std::isnan(level) || level == 0.0f) {
        return 0.001f;
    }
    if (level >= 100.0f) {
        return 99.999f;
    }
    return level;
}

} // namespace

// Parses the typed level, brings it into range, writes the accepted value back into the field and
// measures with it. Without a usable grid it returns early, leaving text and level as they were.
void MeasureModel::ApplyCustomPercent() {
    Outbox out;
    float level = 0.0f;
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        if (!gridUsable()) {
            return;
        }
        std::string text;
        {
            // The display mutex is held just for the copy, inside the analysis lock; taking the
            // two in the opposite order elsewhere could deadlock.
            std::lock_guard displayLock(m_displayMutex);
            text = m_display.customPercentText;
        }
        // strtod reads the leading number and ignores what follows, so "20 %" gives 20, written
        // back as "20.000".
        level = clampCustomLevel(static_cast<float>(std::strtod(text.c_str(), nullptr)));
        m_customLevel = level;
        char written[32];
        std::snprintf(written, sizeof written, "%.3f", level);
        {
            std::lock_guard displayLock(m_displayMutex);
            m_display.customPercentText = written;
        }
        ComputeLevelDiameters(level / 100.0f);
        queueShow(out);
        queuePublish(out);
        out.message(UM_RECOMPUTE);
    }
    flush(out);
    // The stored record gets the level in range, not the typed one, and after the lock is
    // released.
    m_host.setCurrentRecordCustomPercent(level);
    notifyView();
}

// Sets level and text together without measuring; the new level shows in the results at the next
// computation that uses it.
void MeasureModel::setCustomLevel(float level) {
    level = clampCustomLevel(level);
    {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        m_customLevel = level;
    }
    char written[32];
    std::snprintf(written, sizeof written, "%.3f", level);
    setCustomPercentText(written);
    notifyView();
}

// ---------------------------------------------------------------------------------------------
// Settings

void MeasureModel::Serialize(platform::Archive& archive) {
    // The three selections are stored as 32-bit integers, and the reading side below depends on
    // this order.
    if (archive.isStoring()) {
        archive.writeInt32(m_definition);
        archive.writeInt32(m_center);
        archive.writeInt32(m_orientation);
        return;
    }
    // All three are read before any is applied, so a short file changes nothing.
    const std::int32_t definition = archive.readInt32();
    const std::int32_t center = archive.readInt32();
    const std::int32_t orientation = archive.readInt32();
    // An item the list does not have keeps the current selection.
    if (definition >= 0 && definition <= kCustomPercent) {
        m_definition = definition;
        // Runs the same handler as a choice on the page, so a loaded selection also recomputes and
        // refreshes what is shown. The handlers run one after the other, each with the members
        // applied so far.
        OnDefinitionChange();
    }
    if (center >= 0 && center <= kCenterFixed) {
        m_center = center;
        OnCenterChange();
    }
    if (orientation >= 0 && orientation <= kFixedAngle) {
        m_orientation = orientation;
        OnOrientationChange();
    }
}

void MeasureModel::SerializeUnits(platform::Archive& archive) {
    if (archive.isStoring()) {
        archive.writeInt32(m_units);
        archive.writeFloat(customLevel());
        return;
    }
    // Both values are read before either is applied, which keeps the archive position right even
    // when the unit index is out of range and ignored.
    const std::int32_t units = archive.readInt32();
    const float level = archive.readFloat();
    if (units >= 0 && units <= 3) {
        m_units = units;
        OnUnitsChange();
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", level);
    setCustomPercentText(text);
    // The level itself is taken over only under the custom definition, so the definition has to be
    // loaded before this block. Otherwise just the text is restored, and ApplyCustomPercent can
    // pick it up later.
    if (m_definition == kCustomPercent) {
        std::lock_guard lock(m_algorithm.AnalysisLock());
        m_customLevel = clampCustomLevel(level);
    }
    notifyView();
}

} // namespace lumetra::analysis
