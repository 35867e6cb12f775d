/*
 * Keeps the state behind two crosshair profile graphs and their toolbar. SetProfiles turns a set
 * of samples into distances, hands data and then fit to each graph, and tells the host once both
 * are filled. Commands arrive through runCommand, flip a switch held here and copy the display
 * switches into both graphs, so the graphs' copies follow the page's. Serialize restores stored
 * switches by running the same commands, while exportText and toolbarImages only read the state
 * back out.
 */
#include "analysis/CrosshairPageModel.h"

#include "analysis/GaussianProfileFit.h"
#include "display/ToolbarImages.h"
#include "platform/Archive.h"

#include <cmath>
#include <locale>
#include <numbers>
#include <sstream>
#include <vector>

namespace lumetra::analysis {

namespace {

// On / normal and off / dimmed images of each button, per scale set, in button order.
constexpr int kImages[7][3][2] = {
    {{376, 366}, {636, 637}, {624, 619}}, // export
    {{341, 340}, {640, 641}, {625, 617}}, // zoom
    {{359, 358}, {645, 646}, {626, 620}}, // Gaussian fit
    {{361, 360}, {647, 648}, {627, 618}}, // semi-log
    {{342, 339}, {649, 650}, {628, 622}}, // pointer
    {{357, 356}, {651, 652}, {629, 621}}, // half maximum
    {{355, 354}, {653, 654}, {630, 623}}, // 1/e2
};

// Uses the fit that came with the profile when it has a curve, and otherwise computes one here.
// The computed curve lives in a local buffer, so it is valid only until this function returns. The
// figures are written after SetData has taken the curve.
void fitProfile(XYGraphModel& graph, const float* values, const float* distances, int n,
                float angle, double crosshairAngle, const CrosshairProfileSet::Fit& given) {
    CrosshairProfileSet::Fit fit = given;
    std::vector<float> fitted;
    if (fit.curve == nullptr) {
        fitted.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
        fit = fitCrosshairProfile(values, n, angle, fitted.data());
    }
    graph.SetData(fit.curve, distances, n, 0, XYGraphModel::kFit, crosshairAngle);
    graph.m_fitCentre = fit.centre;
    graph.m_fitWidth = fit.width;
    graph.m_fitPercent = fit.fitPercent;
    graph.m_roughnessPercent = fit.roughnessPercent;
}

} // namespace

// The caller provides and keeps ownership of `curve`, which needs room for n values; the returned
// fit merely points to it. With n of zero or less nothing is fitted and the figures keep their
// defaults.
CrosshairProfileSet::Fit fitCrosshairProfile(const float* values, int n, float angle,
                                             float* curve) {
    CrosshairProfileSet::Fit fit;
    fit.curve = curve;
    if (n > 0) {
        FitGaussianProfile(values, n, curve, fit.centre, fit.width, fit.fitPercent,
                           fit.roughnessPercent, angle);
    }
    return fit;
}

CrosshairPageModel::CrosshairPageModel(XYGraphModel& graphX, XYGraphModel& graphY,
                                       GraphPageHost& host)
    : m_graphX(graphX), m_graphY(graphY), m_host(host) {}

// A null profile counts as having no samples, whatever its count says, and a negative count is
// taken as zero.
void CrosshairPageModel::SetProfiles(const CrosshairProfileSet& set) {
    const float a = std::fabs(set.angle);
    const float pi = std::numbers::pi_v<float>;
    // Samples are taken one per column or row, so along a tilted line they lie further apart than
    // one pixel. At 60 degrees the cosine is 0.5 and the factor 2, which puts sample 3 at distance
    // 6. The sine of 90 - a equals the cosine of a, so both lines stretch alike.
    const float kx = 1.0f / std::cos(a * pi / 180.0f);
    const float ky = 1.0f / std::sin((90.0f - a) * pi / 180.0f);
    const int nX = set.profileX != nullptr ? std::max(set.countX, 0) : 0;
    const int nY = set.profileY != nullptr ? std::max(set.countY, 0) : 0;
    std::vector<float> dX(static_cast<std::size_t>(nX));
    std::vector<float> dY(static_cast<std::size_t>(nY));
    for (int i = 0; i < nX; ++i) {
        dX[i] = static_cast<float>(i) * kx;
    }
    for (int i = 0; i < nY; ++i) {
        dY[i] = static_cast<float>(i) * ky;
    }
    for (XYGraphModel* graph : {&m_graphX, &m_graphY}) {
        // A set without a bit depth leaves the graph's earlier one in force.
        if (set.bits > 0) {
            graph->m_bits = set.bits;
        }
        // Until the set-up page has given the camera's pixel size, the measured one stands.
        if (graph->m_pixelSize <= 0.0f && set.pixelSize > 0.0f) {
            graph->m_pixelSize = set.pixelSize;
        }
    }
    m_graphX.SetData(set.profileX, dX.data(), nX, 0, XYGraphModel::kData, set.angle);
    m_graphY.SetData(set.profileY, dY.data(), nY, 0, XYGraphModel::kData, set.angle);
    // The fit gets the angle without its sign, while the graphs get it signed.
    fitProfile(m_graphX, set.profileX, dX.data(), nX, a, set.angle, set.fitX);
    fitProfile(m_graphY, set.profileY, dY.data(), nY, a, set.angle, set.fitY);
    m_host.graphsChanged();
}

void CrosshairPageModel::ToggleGaussianFit() {
    m_showFit = m_showFit != 0 ? 0 : 1;
    for (XYGraphModel* graph : {&m_graphX, &m_graphY}) {
        graph->m_showFit = m_showFit;
        graph->m_rangeChanged = true;
    }
}

// Besides the switch, both graphs lose their log-applied and data-present marks before the range
// is reset, and the host is told at once. ToggleGaussianFit only marks the range as changed and
// does not notify the host.
void CrosshairPageModel::ToggleLogScale() {
    m_logScale = m_logScale != 0 ? 0 : 1;
    for (XYGraphModel* graph : {&m_graphX, &m_graphY}) {
        graph->m_logScale = m_logScale;
        graph->m_logApplied = 0;
        graph->m_dataPresent = 0;
        graph->ResetRangeForScale();
    }
    m_host.graphsChanged();
}

// Only a stored image can be loaded again on request; otherwise nothing happens here.
void CrosshairPageModel::requestReload() {
    if (m_host.showingStoredImage()) {
        m_host.reloadBufferImage();
    }
}

void CrosshairPageModel::OnGaussianFit() {
    ToggleGaussianFit();
    requestReload();
}

void CrosshairPageModel::OnLogScale() {
    ToggleLogScale();
    requestReload();
}

void CrosshairPageModel::clearPointers() {
    for (XYGraphModel* graph : {&m_graphX, &m_graphY}) {
        graph->m_pointer = {0, 0};
        graph->m_drawnPointer = {-1, -1};
    }
}

// Zoom and pointer modes exclude each other. Either toggle of zoom ends pointer mode, and then
// only the graphs the pointer was following have their positions reset.
void CrosshairPageModel::OnZoomMode() {
    m_zoomMode = m_zoomMode != 0 ? 0 : 1;
    if (m_pointerMode != 0) {
        m_pointerMode = 0;
        if (m_pointerFollowsX != 0) {
            m_graphX.m_pointer = {0, 0};
            m_graphX.m_drawnPointer = {-1, -1};
        }
        if (m_pointerFollowsY != 0) {
            m_graphY.m_pointer = {0, 0};
            m_graphY.m_drawnPointer = {-1, -1};
        }
    }
}

// Switching the pointer on ends zoom mode and makes both graphs follow; switching it off resets
// both positions but does not bring zoom back.
void CrosshairPageModel::OnPointerMode() {
    m_pointerMode = m_pointerMode != 0 ? 0 : 1;
    if (m_pointerMode != 0) {
        m_zoomMode = 0;
        m_pointerFollowsX = 1;
        m_pointerFollowsY = 1;
    } else {
        clearPointers();
    }
}

void CrosshairPageModel::OnHalfMaximum() {
    m_showHalfMaximum = m_showHalfMaximum != 0 ? 0 : 1;
    m_graphX.m_showHalfMaximum = m_showHalfMaximum;
    m_graphY.m_showHalfMaximum = m_showHalfMaximum;
}

void CrosshairPageModel::OnOneOverE2() {
    m_showOneOverE2 = m_showOneOverE2 != 0 ? 0 : 1;
    m_graphX.m_showOneOverE2 = m_showOneOverE2;
    m_graphY.m_showOneOverE2 = m_showOneOverE2;
}

// Returns false for an id it does not handle, so the caller can tell that nothing was done.
bool CrosshairPageModel::runCommand(int id) {
    switch (id) {
    case kZoom:
        OnZoomMode();
        return true;
    case kGaussianFit:
        OnGaussianFit();
        return true;
    case kLogScale:
        OnLogScale();
        return true;
    case kPointer:
        OnPointerMode();
        return true;
    case kHalfMaximum:
        OnHalfMaximum();
        return true;
    case kOneOverE2:
        OnOneOverE2();
        return true;
    default:
        return false;
    }
}

// Pointer mode may already be on when the page's visibility changes, so the state that
// OnPointerMode sets on entry is established again.
void CrosshairPageModel::onShowChanged() {
    if (m_pointerMode != 0) {
        m_zoomMode = 0;
        m_pointerFollowsX = 1;
        m_pointerFollowsY = 1;
    }
}

void CrosshairPageModel::Serialize(platform::Archive& archive) {
    // The order of this table is the order of the stored flags, so changing it would misread
    // existing archives. Zoom mode is not stored.
    const std::pair<unsigned char*, int> switches[] = {{&m_showFit, kGaussianFit},
                                                       {&m_logScale, kLogScale},
                                                       {&m_pointerMode, kPointer},
                                                       {&m_showHalfMaximum, kHalfMaximum},
                                                       {&m_showOneOverE2, kOneOverE2}};
    if (archive.isStoring()) {
        for (const auto& [value, command] : switches) {
            archive.writeBool(*value != 0);
        }
        return;
    }
    // All five are read before any runs, so a short block changes nothing.
    bool stored[5];
    for (bool& b : stored) {
        b = archive.readBool();
    }
    for (int i = 0; i < 5; ++i) {
        // The commands toggle, so one runs only where the stored value differs from the current
        // one; running it on a match would invert the switch. Going through the commands also
        // brings the graphs and the host up to date.
        if (stored[i] != (*switches[i].first != 0)) {
            runCommand(switches[i].second);
        }
    }
}

std::string CrosshairPageModel::GetGaussianEquationX() const {
    return "Gaussian fit Eq: " + m_graphX.equationTerm();
}

std::string CrosshairPageModel::GetGaussianEquationY() const {
    return "Gaussian fit Eq: " + m_graphY.equationTerm();
}

std::string CrosshairPageModel::exportText() const {
    std::ostringstream out;
    // The classic locale keeps streamed numbers with a decimal point and no digit grouping,
    // whatever the global locale is.
    out.imbue(std::locale::classic());
    const XYGraphModel& gx = m_graphX;
    const XYGraphModel& gy = m_graphY;
    const bool fitX = gx.m_showFit != 0;
    const bool fitY = gy.m_showFit != 0;
    out << "Lumetra Crosshair file\n\n";
    if (m_showFit != 0) {
        out << "Gaussian fit Eq X\t" << gx.equationTerm() << "\t\tGaussian fit Eq Y\t"
            << gy.equationTerm() << "\t\n";
        out << "Gaussian fit X\t" << formatText("%.2f%%", gx.m_fitPercent) << "\t\tGaussian fit Y\t"
            << formatText("%.2f%%", gy.m_fitPercent) << "\t\n";
        out << "Roughness fit X\t" << formatText("%.2f%%", gx.m_roughnessPercent)
            << "\t\tRoughness fit Y\t" << formatText("%.2f%%", gy.m_roughnessPercent) << "\t\n";
        out << "\n";
    }
    out << "X Crosshair Datas\t" << (fitX ? "\t" : "") << "\t\tY Crosshair Datas\n\n";
    out << "X Distances\tX Values\t" << (fitX ? "X Fitted Gaussian Values\t" : "") << "\t"
        << "Y Distances\tY Values\t" << (fitY ? "Y Fitted Gaussian Values\t" : "") << "\n";
    const std::size_t nX = gx.m_data.size();
    const std::size_t nY = gy.m_data.size();
    // The longer profile sets the row count, and the shorter one leaves its cells blank.
    for (std::size_t i = 0; i < std::max(nX, nY); ++i) {
        if (i < nX) {
            out << gx.m_data[i].x * gx.m_pixelSize << '\t' << gx.m_data[i].y << '\t';
            if (fitX) {
                out << (i < gx.m_fit.size() ? gx.m_fit[i].y : 0.0f) << '\t';
            }
            out << '\t';
        } else {
            // These tabs stand for the X cells and the separating column: distance, value,
            // separator, plus the fitted value when shown. With 3 X and 5 Y samples, rows 3 and 4
            // start this way and Y stays in its columns.
            out << (fitX ? "\t\t\t\t" : "\t\t\t");
        }
        if (i < nY) {
            out << gy.m_data[i].x * gx.m_pixelSize << '\t' << gy.m_data[i].y << '\t';
            if (fitY) {
                out << (i < gy.m_fit.size() ? gy.m_fit[i].y : 0.0f) << '\t';
            }
        }
        out << '\n';
    }
    return out.str();
}

int CrosshairPageModel::imageSide(double scale) {
    return display::ToolbarImages::imageSide(scale);
}

// A state of -1 leaves the answer to whether the host shows a stored image; otherwise only 0 means
// available.
bool CrosshairPageModel::exportAvailable(int exportState) const {
    if (exportState == -1) {
        return m_host.showingStoredImage();
    }
    return exportState == 0;
}

std::array<int, 7> CrosshairPageModel::toolbarImages(int exportState) const {
    const int set = display::ToolbarImages::scaleSet(m_host.displayScale());
    const bool on[7] = {
        exportAvailable(exportState), m_zoomMode != 0,        m_showFit != 0,      m_logScale != 0,
        m_pointerMode != 0,           m_showHalfMaximum != 0, m_showOneOverE2 != 0};
    std::array<int, 7> ids{};
    for (int b = 0; b < 7; ++b) {
        // The first id of a pair is the on image. Zoom in set 0 gives 341 when on and 340 when
        // off. The set must lie in 0..2, the table's range.
        ids[b] = kImages[b][set][on[b] ? 0 : 1];
    }
    return ids;
}

} // namespace lumetra::analysis
