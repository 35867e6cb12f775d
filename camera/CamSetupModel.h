#pragma once

#include "camera/CamSetupPorts.h"
#include "platform/ControlState.h"

class CImageRecord;
namespace lumetra::platform {
class Archive;
}

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumetra::camera {

using platform::ControlState;

// The acquisition settings that go into every image record.
struct CamSetupSnapshot {
    bool autoExposure = true;
    float exposureMs = 0.0f;
    int rotation = 0;
    int flip = 0;
    int averaging = 0;
    int binningMode = 0;
    float gain = 0.0f;
    float pmf = 1.0f;
    int activeAreaPreset = -1;
    int activeAreaCentered = 0;
};

// The page's block of the settings file: 52 bytes, little-endian, in this order.
struct CamSetupBlock {
    static constexpr std::size_t kSize = 52;

    bool autoExposure = true;
    float exposureMs = 200.0f;
    std::int32_t rotation = 0;
    bool flipHorizontal = false;
    bool flipVertical = false;
    std::int32_t averaging = 0;
    std::int32_t areaPreset = 5;
    std::int32_t left = 0;
    std::int32_t top = 0;
    bool center = false;
    std::int32_t areaWidth = 2048;
    std::int32_t areaHeight = 2048;
    std::int32_t pixelAddressing = 0;
    float gain = 1.0f;
    std::int32_t bits = 12;
    float pmf = 1.0f;

    std::array<std::uint8_t, kSize> encode() const;
    // Empty when fewer than 52 bytes are given.
    static std::optional<CamSetupBlock> decode(std::span<const std::uint8_t> bytes);
};

// The camera set-up page without its widgets: every rule, clamp and area computation of the page,
// the control states the widgets mirror, and the settings block. GUI thread only.
class CamSetupModel {
public:
    explicit CamSetupModel(CamSetupHost& host);

    // The state after the dialog is created (timer, radios, labels).
    void InitDialog();

    // --- programmatic setters (ribbon, pipe, files, settings) ---
    void SetExposureTime(float ms, bool flag);
    void SetAutoExposure(bool on);
    int OnToggleAutoExposure();
    void SetAdcBits(int bits);
    void SetRotation(int degrees);
    void SetAveraging(int count);
    void SetActiveArea(int preset, int width, int height);
    void SetPixelAddressing(int mode);
    void SetPixelMultiplicationFactor(float pmf);
    void ApplyExposureTime(bool apply);
    void ApplyGain();
    void ApplyPixelMultiplicationFactor();
    void ResetToDefaults();
    void GetSettingsSnapshot(CamSetupSnapshot& snapshot) const;
    // Copies the acquisition settings into a record (the per-frame pipeline and the frame).
    void GetSettingsSnapshot(CImageRecord& record) const;
    void EnableControls();
    void EnableActiveAreaControls(bool enable);
    void LockOrientationControls(bool locked);
    // The averaging choices 2, 5 and 10 ("None" stays available).
    void EnableAveragingChoices(bool enable);
    // The ribbon's video trigger: automatic exposure cannot be chosen while it is on, and an
    // automatic exposure in use becomes manual.
    void SetVideoTrigger(bool on);
    void OnTimer();

    // --- user input, as the widgets report it ---
    // A radio, check box or button was clicked: radios become the checked one of their group,
    // check boxes toggle, then the control's handler runs.
    void click(int id);
    // An edit lost the focus (byKey false) or saw Enter or Tab (byKey true) with this text.
    void editFinished(int id, const std::string& text, bool byKey);
    // Text typed into an edit, before it is finished.
    void setEditText(int id, const std::string& text);

    // --- data exchange between members and controls ---
    // Reads the bound edits into the members; a refused value shows the class library's message,
    // keeps its member and stops the read.
    bool ReadControls();
    void WriteControls();

    // --- the active area ---
    AreaRect ComputeAreaRect(int height, int width, int mode);
    void ApplyCustomSize();
    void ApplyAreaOffset();
    void OnBnClickedCustom();
    void OnBnClickedCenter();
    void OnBnClickedFlipHorizontally();
    void OnBnClickedFlipVertically();
    void SelectActiveAreaPreset(int preset);
    void SelectActiveArea1024() { SelectActiveAreaPreset(4); }
    void SelectFullSensor();
    void SelectAddressingNone();
    void SelectAddressingAverage();
    void SelectAddressingDecimate();
    void SelectAdc(int bits);
    // A camera was connected: its sensor, known only now, decides the full-sensor label and size
    // and the area limits. The page starts again from the full sensor without pixel addressing,
    // as the connection's camera defaults do.
    void OnCameraConnected();
    // A region of the shown image (offsets relative to the area in use) becomes the custom
    // active area.
    void ApplyRegionAsCustomArea(int top, int left, int width, int height);

    // --- settings ---
    CamSetupBlock StoreBlock() const;
    void LoadBlock(const CamSetupBlock& block);
    // The page's block of the settings file. A truncated file throws the archive's exception
    // before anything is applied.
    void Serialize(platform::Archive& archive);

    // --- control states, for the widgets and for tests ---
    const ControlState& control(int id) const;
    bool isEnabled(int id) const { return control(id).enabled; }
    bool isChecked(int id) const { return control(id).checked; }
    const std::string& text(int id) const { return control(id).text; }
    // Every id the page's widgets carry.
    static const std::vector<int>& controlIds();

    // Sensor geometry at the requested pixel addressing.
    int sensorRows() const;
    int areaRows() const;
    int areaColumns() const;

    // Members of the page (names as the rest of the program uses them).
    std::string m_exposureText;
    float m_exposureMs = 200.0f;
    int m_areaHeight = 0;
    int m_areaWidth = 2048;
    int m_areaTop = 0;
    int m_areaLeft = 0;
    float m_gain = 1.0f;
    float m_pmf = 1.0f;
    float m_gainMin = 1.0f;
    float m_gainMax = 10.0f;
    int m_pixelAddressing = 0;
    int m_averagePixelsSelected = 0;
    int m_decimateSelected = 0;
    int m_areaPreset = -1;
    int m_fullOrCustomArea = 1;
    int m_center = 0;
    int m_centered = 0;
    int m_flipHorizontal = 0;
    int m_flipVertical = 0;
    int m_autoExposureUi = 1;
    int m_m2Layout = 0;
    int m_backgroundSubtraction = 0;
    int m_videoTrigger = 0;

private:
    // The index of the area radio the page shows checked (the full sensor when none is).
    int shownAreaPreset() const;
    CamSetupCamera& camera() { return m_host.currentCamera(); }
    const CamSetupCamera& camera() const { return m_host.currentCamera(); }
    ControlState& ctl(int id);
    void checkOnly(const std::vector<int>& group, int id);
    void setEnabled(int id, bool on) { ctl(id).enabled = on; }
    void setCustomFieldsEnabled(bool on);
    void RefreshOffsetFields();
    bool offsetFieldsAllowed(bool backgroundFree) const;
    void ApplyAdcRule(bool fromTimer);
    void SetAreaLabels(bool binned);
    void HandAreaToCamera(AreaRect area);
    AreaRect ClampToSensor(AreaRect area) const;
    int rowShift(int mode) const;
    int dataExchangeRows() const;
    int dataExchangeColumns() const;
    void updateRibbonExposure();
    void applyOffsetEdit(int id, int value);

    CamSetupHost& m_host;
    std::map<int, ControlState> m_controls;

    // What a frame's record takes from the page itself. The page's members and controls change
    // on the GUI thread; the processing thread stamps every frame from this copy, which the GUI
    // thread renews after each change of the multiplication factor, the area or its centring.
    struct RecordFields {
        float pmf = 1.0f;
        int areaPreset = 5;
        int centered = 0;
    };
    mutable std::mutex m_recordFieldsLock;
    RecordFields m_recordFields;
    void publishRecordFields();
};

} // namespace lumetra::camera
