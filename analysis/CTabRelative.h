#pragma once

#include "analysis/COptionPage.h"
#include "analysis/RelativeModel.h"

// The "Relative Position" page (dialog 414): the centroid and peak relative to an origin. The
// rules live in RelativeModel; this page shows its controls and reports the user's input.
class CTabRelative : public COptionPage {
    Q_OBJECT
public:
    static constexpr int kTemplateId = lumetra::analysis::relative::kDialogId;

    explicit CTabRelative(lumetra::analysis::OptionPageHost& host, QWidget* parent = nullptr);

    bool OnInitDialog() override;

    void UpdateRelativePositions(bool show);
    void ApplyOriginX();
    void ApplyOriginY();
    void ResetToDefaults();
    void Serialize(lumetra::platform::Archive& archive);
    void applyPickedOrigin(float x, float y);

    lumetra::analysis::RelativeModel& model() { return m_model; }
    const lumetra::analysis::RelativeModel& model() const { return m_model; }

protected:
    const lumetra::analysis::PageControl& pageControl(int id) const override {
        return m_model.control(id);
    }
    void onClicked(int id) override { m_model.click(id); }
    void onEditFinished(int id, const std::string& text, bool) override {
        m_model.editFinished(id, text);
    }
    void onEditTyped(int id, const std::string& text) override { m_model.setEditText(id, text); }
    void showEvent(QShowEvent* event) override;

private:
    lumetra::analysis::RelativeModel m_model;
};
