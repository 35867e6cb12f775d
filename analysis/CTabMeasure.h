#pragma once

#include "analysis/MeasureModel.h"
#include "platform/MessageCall.h"
#include "platform/ScreenPacedCall.h"
#include "shell/CColoredDialog.h"

#include <QTimer>

#include <memory>

class AboutBackground;
class CImageRecord;
class CNoScrollComboBox;
class QScrollArea;

// The first settings page of the main view (dialog 106): how diameters are defined, the units, the
// crosshair centre and orientation, and the results of the current image. The measurement itself
// lives in MeasureModel, which may run on the processing thread; this page shows the display state
// the model publishes and runs the option handlers on the GUI thread.
class CTabMeasure : public CColoredDialog,
                    public lumetra::analysis::MeasureView,
                    public lumetra::platform::MessageReceiver {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 106;

    explicit CTabMeasure(lumetra::analysis::MeasureHost& host, QWidget* parent = nullptr);
    ~CTabMeasure() override;

    bool OnInitDialog() override;

    // The measurement pass; any thread.
    bool ComputeMeasurements(
        const CImageRecord& record, std::uint64_t source = 0,
        lumetra::analysis::MeasureModel::Cells cells = lumetra::analysis::MeasureModel::Cells::Copy,
        PixelRunSummary* runs = nullptr) {
        return m_model.ComputeMeasurements(record, source, cells, runs);
    }
    void KeepCells() { m_model.KeepCells(); }
    void ResizeAlgorithm(float pixelSize, int width, int height) {
        m_model.ResizeAlgorithm(pixelSize, width, height);
    }
    void FillImageRecord(CImageRecord& record) const { m_model.FillImageRecord(record); }
    void ShowResults() { m_model.ShowResults(); }
    void ClearResults(float peakSaturation) { m_model.ClearResults(peakSaturation); }
    bool PublishResults() { return m_model.PublishResults(); }

    // Option handlers, also run by the frame after it restores settings or opens files.
    void OnDefinitionChange();
    void OnUnitsChange();
    void OnCenterChange();
    void OnOrientationChange();
    void ApplyCustomPercent();
    // The custom level of an opened image into the edit and into force.
    void SetCustomPercent(float level);

    // Selections set without running a handler (remote commands).
    void SetDefinitionSelection(int item);
    void SetUnitsSelection(int item);
    void SetCenterSelection(int item);
    void SetOrientationSelection(int item);

    void Serialize(lumetra::platform::Archive& archive);
    void SerializeUnits(lumetra::platform::Archive& archive);

    void OnAboutBackground();

    lumetra::analysis::MeasureModel& model() { return m_model; }

    // UM_MEASURE_FRAME.
    std::intptr_t handleMessage(unsigned message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;
    // From the model, on the thread of the measurement: the controls follow at most once per
    // screen refresh, with the newest results (a person cannot read them faster).
    void displayChanged() override;

    // Brings every control to the model's state at once (GUI thread).
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void syncSelections();
    void updateHintButton();

    lumetra::analysis::MeasureHost& m_host;
    lumetra::analysis::MeasureModel m_model;
    CNoScrollComboBox* m_definition = nullptr;
    CNoScrollComboBox* m_units = nullptr;
    CNoScrollComboBox* m_center = nullptr;
    CNoScrollComboBox* m_orientation = nullptr;
    QScrollArea* m_scroll = nullptr;
    AboutBackground* m_about = nullptr;
    QTimer m_hintTimer;
    lumetra::platform::ScreenPacedCall m_pacedRefresh{[this] { refresh(); }};
    bool m_skipNextFinish = false;
};
