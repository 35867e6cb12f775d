#pragma once

#include "analysis/OptionPageHost.h"

#include <atomic>
#include <cstdint>

class CImageRecord;
namespace lumetra::platform {
class Archive;
}

namespace lumetra::analysis {

// Control ids of the relative-position page (dialog 414).
namespace relative {
inline constexpr int kDialogId = 414;
inline constexpr int kGroupSetup = 1175;
inline constexpr int kGroupMeasurements = 1093;
inline constexpr int kIconSetup = 364;
inline constexpr int kIconMeasurements = 373;
inline constexpr int kCentroid = 1164;
inline constexpr int kPeak = 1178;
inline constexpr int kUserDefined = 1183;
inline constexpr int kSetNow = 1179;
inline constexpr int kOriginXEdit = 1176;
inline constexpr int kOriginYEdit = 1177;
inline constexpr int kResetOrigin = 1060;
inline constexpr int kPicture = 1185;
inline constexpr int kCentroidX = 1042;
inline constexpr int kCentroidY = 1043;
inline constexpr int kPeakX = 1186;
inline constexpr int kPeakY = 1187;
inline constexpr int kSaveInFile = 1182;
} // namespace relative

// The relative-position page without its widgets: the centroid and peak relative to an origin
// taken from the centroid, the peak or typed in, and the page's block of the settings file.
// GUI thread; the origin is also kept where the processing thread reads it (origin()).
class RelativeModel {
public:
    static constexpr std::size_t kBlockSize = 13;

    explicit RelativeModel(OptionPageHost& host);

    void InitDialog();

    // The four relative values from the latest measured positions; shown when `show` is set and
    // the video trigger lets results show.
    void UpdateRelativePositions(bool show);
    void ApplyOriginX();
    void ApplyOriginY();
    void ResetToDefaults();
    void Serialize(platform::Archive& archive);

    // The frame's copy of the measure page's positions (UM_CROSSHAIR_CENTER).
    void setMeasuredPositions(float centroidX, float centroidY, float peakX, float peakY);
    // An origin picked on the tracking page: user-defined, shown, applied.
    void applyPickedOrigin(float x, float y);

    // User input: a click, an edit finished (focus lost or Enter/Tab) with its text, text typed.
    void click(int id);
    void editFinished(int id, const std::string& text);
    void setEditText(int id, const std::string& text) { m_controls[id].text = text; }
    const PageControl& control(int id) const { return m_controls.at(id); }

    // The origin in force, for the records the processing thread fills.
    struct Origin {
        std::atomic<float> x{0.0f};
        std::atomic<float> y{0.0f};
    };
    const Origin& origin() const { return m_shared; }
    // A record's relative values from its own centroid and peak and the origin in force.
    static void FillImageRecord(CImageRecord& record, float originX, float originY);

    int originChoice() const;

    int m_originFromCentroid = 1;
    int m_originFromPeak = 0;
    int m_originUserDefined = 0;
    int m_saveInAcquisitionFile = 0;
    float m_relCentroidX = 0.0f;
    float m_relCentroidY = 0.0f;
    float m_relPeakX = 0.0f;
    float m_relPeakY = 0.0f;
    float m_relOriginX = 0.0f;
    float m_relOriginY = 0.0f;
    float m_centroidX = 0.0f;
    float m_centroidY = 0.0f;
    float m_peakX = 0.0f;
    float m_peakY = 0.0f;

private:
    void chooseOrigin(int id);
    void applyOrigin(bool xAxis);
    void SetNow();
    void ResetOrigin();
    void setOrigin(float x, float y);

    OptionPageHost& m_host;
    PageControls m_controls;
    Origin m_shared;
};

} // namespace lumetra::analysis
