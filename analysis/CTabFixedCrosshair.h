#pragma once

#include "analysis/COptionPage.h"
#include "analysis/FixedCrosshairModel.h"

// The "Fixed Crosshair" page (dialog 447): the centre and angle of the crosshair the measure page
// uses in its "Fixed" modes. The rules live in FixedCrosshairModel.
class CTabFixedCrosshair : public COptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = lumetra::analysis::fixedcrosshair::kDialogId;

    explicit CTabFixedCrosshair(lumetra::analysis::OptionPageHost& host, QWidget* parent = nullptr);

    bool OnInitDialog() override;

    void ApplyOriginX();
    void ApplyOriginY();
    void ApplyAngle();
    void SetOriginFromClick(int x, int y);
    void ResetToDefaults();
    void Serialize(lumetra::platform::Archive& archive);

    lumetra::analysis::FixedCrosshairModel& model() { return m_model; }

protected:
    const lumetra::analysis::PageControl& pageControl(int id) const override {
        return m_model.control(id);
    }
    void onClicked(int id) override { m_model.click(id); }
    void onEditFinished(int id, const std::string& text, bool) override {
        m_model.editFinished(id, text);
    }
    void onEditTyped(int id, const std::string& text) override { m_model.setEditText(id, text); }

private:
    lumetra::analysis::FixedCrosshairModel m_model;
};
