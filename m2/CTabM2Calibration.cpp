/*
 * Lays out one of two forms, chosen once by kind, above a settings-file group common to both. Both
 * forms use the same control ids for the same quantities, so a single model class can serve
 * either. Clicks and edits pass straight to m_model through the overrides in the class; this code
 * only builds the controls and refreshes them after set-up or a reset from code.
 */
#include "m2/CTabM2Calibration.h"

#include "resources/TabM2CalibrationIds.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace lumetra::res::m2calibration;

namespace {
constexpr int kIconSteps = 373;
constexpr int kIconFile = 396;
} // namespace

// The base class is constructed before m_model, so the template and sizes are chosen from the kind
// argument and not from the model. The same kind goes to the model and picks the form below; the
// three must agree.
CTabM2Calibration::CTabM2Calibration(Kind kind, M2PageHost& host, QWidget* parent)
    : COptionPage(kind == Kind::Calibration ? kCalibrationTemplateId : kParametersTemplateId, 760,
                  kind == Kind::Calibration ? 560 : 420, 750, parent),
      m_model(kind, host) {
    if (kind == Kind::Calibration) {
        setObjectName(QStringLiteral("page390"));
        addCalibrationSteps();
    } else {
        setObjectName(QStringLiteral("page439"));
        addParametersSteps();
    }
    QGridLayout* g = addGroup(1199, "Calibration Settings File", kIconFile);
    g->addWidget(button(kLoad, "Load"), 0, 0);
    g->addWidget(button(kSave, "Save"), 0, 1);
    // Has an id of its own because kReset1 is already taken by the Reset beside Calibrate, on both
    // kinds of page.
    g->addWidget(button(kReset2, "Reset"), 0, 2);
    g->setColumnStretch(3, 1);
    finishLayout();
}

void CTabM2Calibration::addCalibrationSteps() {
    QGridLayout* g = addGroup(kGroupSteps, "Calibration Steps", kIconSteps);
    // Columns: the step's text, its control, a unit or a read-out, the sample count.
    const auto step = [&](int row, const char* label, QWidget* control, const char* unit) {
        // A null control or unit leaves its cell empty: instruction steps pass null for both.
        g->addWidget(text(label), row, 0);
        if (control != nullptr) {
            g->addWidget(control, row, 1);
        }
        if (unit != nullptr) {
            g->addWidget(text(unit), row, 2);
        }
    };
    step(0, "1-Enter the laser wavelength", edit(kWavelength, 90), "nm");
    step(1, "2-Enter the focal length of the lens chosen for your installation",
         edit(kFocalLength, 90), "mm");
    step(2, "3-Place the lens in front of the M\u00b2 accessory, the beam centred on it.", nullptr,
         nullptr);
    step(3, "4-Place the camera behind the accessory so that every spot is in the image.", nullptr,
         nullptr);
    step(4, "5-Enter the distance between the lens and the sensor of the camera:",
         edit(kLensSensorDistance, 90), "mm");
    step(5, "6-Press \"Measure 1\" ten times:", button(kMeasure1, "Measure 1"), nullptr);
    g->addWidget(resultBox(kAverage1, 90), 5, 2);
    g->addWidget(text("\u00b5m"), 5, 3);
    g->addWidget(resultBox(kCount1, 40), 5, 4);
    step(6,
         "7-Move back your camera by a known distance and enter it here:", edit(kMoveDistance, 90),
         "mm");
    step(7, "8-Press \"Measure 2\" ten times:", button(kMeasure2, "Measure 2"), nullptr);
    g->addWidget(resultBox(kAverage2, 90), 7, 2);
    g->addWidget(text("\u00b5m"), 7, 3);
    g->addWidget(resultBox(kCount2, 40), 7, 4);
    step(8, "9-Calibrate the accessory:", button(kCalibrate, "Calibrate"), nullptr);
    g->addWidget(button(kReset1, "Reset"), 8, 2);
    // Column 5 is the first unused one and takes the spare width, so the controls stay together at
    // the left.
    g->setColumnStretch(5, 1);
}

void CTabM2Calibration::addParametersSteps() {
    QGridLayout* g = addGroup(kGroupSteps, "Parameters Steps", kIconSteps);
    g->addWidget(text("1-Enter the laser wavelength"), 0, 0);
    g->addWidget(edit(kWavelength, 90), 0, 1);
    g->addWidget(text("nm"), 0, 2);
    g->addWidget(text("2-Enter the focal length of the lens chosen for your installation"), 1, 0);
    g->addWidget(edit(kFocalLength, 90), 1, 1);
    g->addWidget(text("mm"), 1, 2);
    // Instructions without a control span columns 0 to 2, so their long text doesn't have to fit
    // in the label column alone.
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
    g->setColumnStretch(3, 1);
}

bool CTabM2Calibration::OnInitDialog() {
    COptionPage::OnInitDialog();
    // The model must hold its starting values before refresh() shows them.
    m_model.InitDialog();
    refresh();
    return true;
}

// For a reset asked for by code. The page's own buttons go through onClicked to the model's
// clicked() instead.
void CTabM2Calibration::OnBnClickedReset() {
    m_model.OnBnClickedReset();
    refresh();
}
