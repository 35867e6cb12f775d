/*
 * Lays out the numbered calibration steps and passes input and settings to m_model. Clicks and
 * edits arrive through COptionPage, which refreshes after them. The methods called directly change
 * the model first and then refresh themselves, or the controls would keep showing the old state.
 */
#include "analysis/CTabCLCalibration.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace lumetra::analysis::lenscal;

CTabCLCalibration::CTabCLCalibration(lumetra::analysis::OptionPageHost& host, QWidget* parent)
    : COptionPage(kTemplateId, 575, 330, 575, parent), m_model(host) {
    setObjectName(QStringLiteral("page436"));
    QGridLayout* g = addGroup(kGroup, "Camera lens calibration", kIcon);
    // The steps read as lines, their buttons after them.
    const auto step = [this](const char* t) {
        QLabel* l = text(t);
        // text() turns wrapping on; a single line keeps the button or box right beside its step.
        l->setWordWrap(false);
        return l;
    };
    g->addWidget(text("1. Set up the laser and the Camera Lens with the Lumetra"), 0, 0, 1, 4);
    g->addWidget(step("2. Press \"Set now\" to set the origin position to the centroid:"), 1, 0, 1,
                 2);
    g->addWidget(button(kSetNow, "Set now"), 1, 2, Qt::AlignLeft);
    g->addWidget(text("3. Move the laser by a known distance along the X axis."), 2, 0, 1, 4);
    g->addWidget(step("4. Enter this distance here:"), 3, 0);
    g->addWidget(edit(kDistanceEdit, 110), 3, 1);
    g->addWidget(text("mm"), 3, 2);
    g->addWidget(step("5. Press \"Calibrate\" to set the PMF (shown at the bottom of the Setup "
                      "page):"),
                 4, 0, 1, 2);
    g->addWidget(button(kCalibrate, "Calibrate"), 4, 2, Qt::AlignLeft);
    g->addWidget(button(kReset, "Reset"), 5, 0, Qt::AlignLeft);
    // Column 3 takes the spare width, so the buttons stay near their steps.
    g->setColumnStretch(3, 1);
    finishLayout();
}

bool CTabCLCalibration::OnInitDialog() {
    COptionPage::OnInitDialog();
    m_model.InitDialog();
    refresh();
    return true;
}

// The Reset button goes through onClicked to the model's click, not through here.
void CTabCLCalibration::OnBnClickedReset() {
    m_model.OnBnClickedReset();
    refresh();
}

void CTabCLCalibration::Serialize(lumetra::platform::Archive& archive) {
    m_model.Serialize(archive);
    refresh();
}
