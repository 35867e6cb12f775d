#pragma once

#include "analysis/OptionPageHost.h"

#include <atomic>

class CImageRecord;
namespace lumetra::platform {
class Archive;
}

namespace lumetra::analysis {

// Control ids of the divergence page (dialog 393).
namespace divergence {
inline constexpr int kDialogId = 393;
inline constexpr int kGroupSetup = 1114;
inline constexpr int kGroupResults = 1142;
inline constexpr int kIconSetup = 364;
inline constexpr int kIconResults = 373;
inline constexpr int kFocalLengthEdit = 1138;
inline constexpr int kDivergenceX = 1140;
inline constexpr int kDivergenceY = 1141;
} // namespace divergence

// The divergence page without its widgets: the focal-plane divergence of the latest diameters
// with the lens's focal length, and the page's block of the settings file. GUI thread; the focal
// length is also kept where the processing thread reads it (focalLength()).
class DivergenceModel {
public:
    static constexpr std::size_t kBlockSize = 4;
    static constexpr float kDefaultFocalLengthMm = 200.0f;

    explicit DivergenceModel(OptionPageHost& host);

    void InitDialog();
    void UpdateDivergence();
    void ApplyFocalLength();
    // UM_SET_FOCAL_LENGTH: shown "%.2f", stored and applied.
    void SetFocalLength(float mm);
    void Serialize(platform::Archive& archive);
    // The frame's copy of the measure page's diameters (UM_BEAM_DIAMETERS).
    void setDiameters(double x, double y);

    void editFinished(int id, const std::string& text);
    void setEditText(int id, const std::string& text) { m_controls[id].text = text; }
    const PageControl& control(int id) const { return m_controls.at(id); }

    const std::atomic<float>& focalLength() const { return m_sharedFocal; }

    // The full angle in radians of a diameter (um) at the focal plane of a lens (mm); -1 (not
    // available) for a diameter that is not available or a focal length that is not positive.
    static double Divergence(double diameterUm, double focalLengthMm);
    // A record's divergence (mrad) from its own diameters and the focal length in force.
    static void FillImageRecord(CImageRecord& record, float focalLengthMm);

    float m_focalLengthMm = kDefaultFocalLengthMm;
    double m_diameterX = 0.0;
    double m_diameterY = 0.0;
    double m_divergenceX = 0.0;
    double m_divergenceY = 0.0;

private:
    OptionPageHost& m_host;
    PageControls m_controls;
    std::atomic<float> m_sharedFocal{kDefaultFocalLengthMm};
};

} // namespace lumetra::analysis
