/*
 * Lays out one dialog page as two grids of labels, edits and buttons, and leaves the calculation
 * rules to the page model. Fields and buttons are created with a control id, and the overrides in
 * the header hand that id on to m_model when the user types or clicks. Where this code changes the
 * model itself, it calls refresh() afterwards so that the widgets follow the model's state.
 */
#include "m2/CTabM2Parameters.h"

#include "resources/TabM2CalibrationIds.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace lumetra::res::m2calibration;

namespace {
constexpr int kIconSteps = 373;
constexpr int kIconFile = 396;
} // namespace

CTabM2Parameters::CTabM2Parameters(M2PageHost& host, QWidget* parent)
    : COptionPage(kTemplateId, 760, 420, 750, parent),
      m_model(M2CalibrationPageModel::Kind::Parameters, host) {
    setObjectName(QStringLiteral("page439"));
    QGridLayout* g = addGroup(kGroupSteps, "Parameters Steps", kIconSteps);
    g->addWidget(text("1-Enter the laser wavelength"), 0, 0);
    g->addWidget(edit(kWavelength, 90), 0, 1);
    g->addWidget(text("nm"), 0, 2);
    g->addWidget(text("2-Enter the focal length of the lens chosen for your installation"), 1, 0);
    g->addWidget(edit(kFocalLength, 90), 1, 1);
    g->addWidget(text("mm"), 1, 2);
    // Spans three columns (row span 1, column span 3), so the long sentence does not have to fit
    // into column 0 alone.
    g->addWidget(text("3-Place the lens in front of the M\u00b2 accessory and the camera behind "
                      "it so that every spot is in the image."),
                 2, 0, 1, 3);
    g->addWidget(text("4-In Real Time mode, the second camera at the lens must be connected; in "
                      "Calibration At Lens mode, its beam diameter must have been saved."),
                 3, 0, 1, 3);
    g->addWidget(text("5-Enter the distance between the lens and the sensor of the camera:"), 4, 0);
    g->addWidget(edit(kLensSensorDistance, 90), 4, 1);
    g->addWidget(text("mm"), 4, 2);
    g->addWidget(text("6-Calibrate:"), 5, 0);
    g->addWidget(button(kCalibrate, "Calibrate"), 5, 1);
    g->addWidget(button(kReset1, "Reset"), 5, 2);
    // Column 3 holds no widget; as the one column with a stretch it takes the spare width and
    // keeps the fields to the left.
    g->setColumnStretch(3, 1);

    g = addGroup(1199, "Calibration Settings File", kIconFile);
    g->addWidget(button(kLoad, "Load"), 0, 0);
    g->addWidget(button(kSave, "Save"), 0, 1);
    g->addWidget(button(kReset2, "Reset"), 0, 2);
    g->setColumnStretch(3, 1);
    finishLayout();
}

bool CTabM2Parameters::OnInitDialog() {
    COptionPage::OnInitDialog();
    m_model.InitDialog();
    refresh();
    return true;
}

void CTabM2Parameters::OnBnClickedReset() {
    m_model.OnBnClickedReset();
    refresh();
}
