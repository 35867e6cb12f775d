/*
 * Shows the camera settings page and keeps its widgets in step with a CamSetupModel, which holds
 * the values and the enabled states. User actions reach the model through onClicked and
 * onEditFinished, other code calls the setters, and a 300 ms timer drives OnTimer; refresh() then
 * copies the model's state back into the widgets, except after the two plain flag setters and the
 * snapshot. Widgets are looked up by id, so a control stays current only if it is registered with
 * addItem and listed in controlIds(). OnInitDialog has to run first: it initialises the model and
 * starts the timer.
 */
#include "camera/CTabCamSetup.h"

#include "resources/GroupIcons.h"
#include "resources/TabCamSetupIds.h"
#include "shell/CXGroupBox.h"
#include "shell/UserMessages.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace lumetra::res::camsetup;
using lumetra::camera::CamSetupModel;

namespace {

// The dialog template's extent: the page scrolls when the view is smaller.
constexpr int kTemplateWidth = 475;
constexpr int kTemplateHeight = 1080;

} // namespace

CTabCamSetup::CTabCamSetup(lumetra::camera::CamSetupHost& host, QWidget* parent)
    : CColoredDialog(kTemplateId, parent), m_model(host) {
    // Makes the page an embedded child of its parent instead of a dialog window of its own.
    setWindowFlags(Qt::Widget);
    buildControls();
    // Only configured here; ticks begin when OnInitDialog starts the timer.
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_model.OnTimer();
        refresh();
    });
}

CTabCamSetup::~CTabCamSetup() {
    m_timer.stop();
    // The child widgets outlive the model (QWidget destroys them after our members): an edit that
    // loses the focus on the way out must not reach the destroyed model.
    for (QObject* child : findChildren<QObject*>()) {
        // The lambdas were connected with this object as their context, so naming it as the
        // receiver removes them as well. findChildren searches recursively and so reaches controls
        // nested inside the group boxes.
        child->disconnect(this);
    }
}

// Creates the groups from top to bottom. The lambdas below register each control under its id and
// connect its signals, so a control made through them needs no further wiring.
void CTabCamSetup::buildControls() {
    auto* column = makeScrollingPage(kTemplateWidth, kTemplateHeight, &m_scroll);

    auto group = [&](int id, const char* caption, int icon) {
        auto* box = addPageGroup(id, caption, icon);
        box->setMinimumWidth(450 - 10);
        column->addWidget(box);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(12, 40, 12, 10);
        grid->setHorizontalSpacing(12);
        grid->setVerticalSpacing(8);
        return grid;
    };
    auto radio = [&](int id, const QString& text) {
        auto* button = addItem(id, new QRadioButton(text));
        // The model decides which button is checked. With auto-exclusion on, Qt would refuse to
        // uncheck the checked button of a group, and refresh() could not show a state with none
        // selected.
        button->setAutoExclusive(false);
        connect(button, &QAbstractButton::clicked, this, [this, id] { onClicked(id); });
        return button;
    };
    auto check = [&](int id, const char* text) {
        auto* box = addItem(id, new QCheckBox(QString::fromUtf8(text)));
        connect(box, &QAbstractButton::clicked, this, [this, id] { onClicked(id); });
        return box;
    };
    auto edit = [&](int id, int width) {
        auto* line = addItem(id, new QLineEdit);
        line->setMaximumWidth(width);
        // Each keystroke goes to the model at once, because refresh() overwrites a field whose
        // text differs from the model's, and the timer calls it while the user types. textEdited
        // is not emitted by setText, so refresh() does not feed back into this.
        connect(line, &QLineEdit::textEdited, this,
                [this, id](const QString& text) { m_model.setEditText(id, text.toStdString()); });
        connect(line, &QLineEdit::returnPressed, this, [this, id] {
            // QLineEdit emits editingFinished right after returnPressed for the same key. The flag
            // drops that second signal, which would otherwise report the edit again with byKey
            // false.
            m_skipNextFinish = true;
            onEditFinished(id, true);
        });
        connect(line, &QLineEdit::editingFinished, this, [this, id] {
            if (m_skipNextFinish) {
                m_skipNextFinish = false;
                return;
            }
            onEditFinished(id, false);
        });
        return line;
    };
    auto label = [&](int id, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text));
        // Captions passed with id -1 stay unregistered, so refresh() does not touch them.
        if (id > 0) {
            addItem(id, l);
        }
        return l;
    };

    QGridLayout* g = group(kGroupExposure, "Exposure Time", kIconExposure);
    g->addWidget(radio(kAuto, "Auto"), 0, 0);
    g->addWidget(radio(kManual, "Manual"), 0, 1);
    g->addWidget(edit(kExposureEdit, 90), 0, 2);
    g->addWidget(label(-1, "ms"), 0, 3);
    g->setColumnStretch(4, 1);

    g = group(kGroupOrientation, "Image Orientation", kIconOrientation);
    g->addWidget(label(-1, "Rotate:"), 0, 0);
    g->addWidget(radio(kRotate0, "0 degrees"), 0, 1);
    g->addWidget(radio(kRotate90, "90 degrees"), 0, 2);
    g->addWidget(radio(kRotate180, "180 degrees"), 1, 1);
    g->addWidget(radio(kRotate270, "270 degrees"), 1, 2);
    g->addWidget(label(-1, "Flip :"), 2, 0);
    g->addWidget(check(kFlipHorizontal, "Horizontally"), 2, 1);
    g->addWidget(check(kFlipVertical, "Vertically"), 2, 2);
    g->setColumnStretch(3, 1);

    g = group(kGroupAveraging, "Image Averaging", kIconAveraging);
    g->addWidget(radio(kAverageNone, "None"), 0, 0);
    g->addWidget(radio(kAverage2, "2"), 0, 1);
    g->addWidget(radio(kAverage5, "5"), 0, 2);
    g->addWidget(radio(kAverage10, "10"), 0, 3);
    g->setColumnStretch(4, 1);

    g = group(kGroupActiveArea, "Active Area", kIconActiveArea);
    const int areaRadios[] = {kArea128, kArea256, kArea512, kArea768, kArea1024, kAreaFull};
    // Fills two rows of three: index 4, kArea1024, lands in row 1, column 1. The captions come
    // from the model, which must therefore supply them before InitDialog has run.
    for (int i = 0; i < 6; ++i) {
        g->addWidget(radio(areaRadios[i], QString::fromStdString(m_model.text(areaRadios[i]))),
                     i / 3, i % 3);
    }
    g->addWidget(radio(kAreaCustom, "Custom"), 2, 0);
    // This row has no parent yet; its widgets become children of the group box when addLayout puts
    // it into the grid.
    auto* size = new QHBoxLayout;
    size->addWidget(label(kWidthLabel, "Width"));
    size->addWidget(edit(kWidthEdit, 70));
    size->addWidget(label(kTimesLabel, "x"));
    size->addWidget(edit(kHeightEdit, 70));
    size->addWidget(label(kHeightLabel, "Height"));
    size->addStretch(1);
    g->addLayout(size, 2, 1, 1, 3);
    auto* offsets = new QHBoxLayout;
    offsets->addWidget(label(kLeftLabel, "Left:"));
    offsets->addWidget(edit(kLeftEdit, 70));
    offsets->addWidget(label(kTopLabel, "Top: "));
    offsets->addWidget(edit(kTopEdit, 70));
    offsets->addWidget(check(kCenter, "Center"));
    offsets->addStretch(1);
    g->addLayout(offsets, 3, 0, 1, 4);
    g->setColumnStretch(3, 1);

    g = group(kGroupAddressing, "Pixel Addressing", kIconAddressing);
    g->addWidget(radio(kAddressingNone, "None"), 0, 0);
    g->addWidget(radio(kAddressingAverage, "Average 2x2"), 0, 1);
    g->addWidget(radio(kAddressingDecimate, "Decimate 2x2"), 0, 2);
    g->setColumnStretch(3, 1);

    g = group(kGroupGain, "Gain", kIconGain);
    g->addWidget(edit(kGainEdit, 90), 0, 0);
    g->setColumnStretch(1, 1);

    g = group(kGroupAdc, "ADC Level", kIconAdc);
    g->addWidget(radio(kAdc12, "12 bit"), 0, 0);
    g->addWidget(radio(kAdc10, "10 bit"), 0, 1);
    g->setColumnStretch(2, 1);

    g = group(kGroupPmf, "Pixel Multiplication Factor", kIconPmf);
    g->addWidget(label(-1, "Enter your Pixel Multiplication Factor (PMF):"), 0, 0, 1, 2);
    g->addWidget(edit(kPmfEdit, 90), 1, 0);
    auto* lens = addItem(kLensCalibration, new QPushButton("Camera Lens Calibration"));
    connect(lens, &QPushButton::clicked, this, [this] { onClicked(kLensCalibration); });
    g->addWidget(lens, 1, 1, Qt::AlignLeft);
    g->addWidget(label(-1, "Default value is 1."), 2, 0, 1, 2);
    g->addWidget(label(-1, "Change the value only if you have a magnifying lens in your setup."), 3,
                 0, 1, 2);
    g->setColumnStretch(2, 1);

    column->addStretch(1);
}

bool CTabCamSetup::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    // Comes before the timer start and the refresh, so that both work on an initialised model.
    m_model.InitDialog();
    m_timer.start();
    refresh();
    return true;
}

// Copies enabled state, check marks and texts from the model to the widgets. The direction is one
// way: signals are blocked while a value is written, so nothing set here returns as a user action.
void CTabCamSetup::refresh() {
    for (int id : CamSetupModel::controlIds()) {
        QWidget* widget = item(id);
        if (!widget) {
            continue;
        }
        const auto& state = m_model.control(id);
        widget->setEnabled(state.enabled);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // A push button is also a QAbstractButton but has no check mark to copy; only its
            // enabled state is taken over.
            if (qobject_cast<QPushButton*>(widget)) {
                continue;
            }
            const QSignalBlocker blocker(button);
            button->setChecked(state.checked);
            // An empty text in the model keeps the caption given in buildControls. Check boxes
            // keep theirs in either case.
            if (qobject_cast<QRadioButton*>(widget) && !state.text.empty()) {
                button->setText(QString::fromStdString(state.text));
            }
        } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
            const QString text = QString::fromStdString(state.text);
            // setText moves the cursor to the end and drops the selection, so an unchanged field
            // is left alone; otherwise each timer tick would disturb typing.
            if (line->text() != text) {
                const QSignalBlocker blocker(line);
                line->setText(text);
            }
        }
    }
}

// Passes a click to the model. A click arriving while another action is still being handled is
// dropped, and the refresh() that ends the outer action restores that button's check mark.
void CTabCamSetup::onClicked(int id) {
    if (m_handling) {
        return;
    }
    m_handling = true;
    m_model.click(id);
    m_handling = false;
    // Needed even when the model changes nothing: without auto-exclusion, clicking a checked radio
    // button unchecks it, and this sets it back to the model's state.
    refresh();
}

// Hands the finished text to the model; byKey is true for Return and false when the edit ended
// otherwise, such as by losing the focus.
void CTabCamSetup::onEditFinished(int id, bool byKey) {
    // A message box raised while handling takes the focus and finishes the edit once more.
    if (m_handling) {
        return;
    }
    auto* line = itemAs<QLineEdit>(id);
    if (!line) {
        return;
    }
    m_handling = true;
    m_model.editFinished(id, line->text().toStdString(), byKey);
    m_handling = false;
    refresh();
}

void CTabCamSetup::keyPressEvent(QKeyEvent* event) {
    pageKeyPressEvent(event);
}

// Answers UM_TOGGLE_AUTO_EXPOSURE with the model's result and any other message with 0; both
// message parameters are ignored.
std::intptr_t CTabCamSetup::handleMessage(unsigned message, std::uintptr_t, std::intptr_t) {
    if (message == UM_TOGGLE_AUTO_EXPOSURE) {
        return OnToggleAutoExposure();
    }
    return 0;
}

// --- setters: the model's rules, then the controls -------------------------------------------

void CTabCamSetup::SetExposureTime(float ms, bool flag) {
    m_model.SetExposureTime(ms, flag);
    refresh();
}

void CTabCamSetup::SetAutoExposure(bool on) {
    m_model.SetAutoExposure(on);
    refresh();
}

int CTabCamSetup::OnToggleAutoExposure() {
    const int result = m_model.OnToggleAutoExposure();
    refresh();
    return result;
}

void CTabCamSetup::SetAdcBits(int bits) {
    m_model.SetAdcBits(bits);
    refresh();
}

void CTabCamSetup::SetRotation(int degrees) {
    m_model.SetRotation(degrees);
    refresh();
}

void CTabCamSetup::SetAveraging(int count) {
    m_model.SetAveraging(count);
    refresh();
}

void CTabCamSetup::SetActiveArea(int preset, int width, int height) {
    m_model.SetActiveArea(preset, width, height);
    refresh();
}

void CTabCamSetup::SetPixelAddressing(int mode) {
    m_model.SetPixelAddressing(mode);
    refresh();
}

void CTabCamSetup::SetPixelMultiplicationFactor(float pmf) {
    m_model.SetPixelMultiplicationFactor(pmf);
    refresh();
}

void CTabCamSetup::ApplyExposureTime(bool apply) {
    m_model.ApplyExposureTime(apply);
    refresh();
}

void CTabCamSetup::ApplyGain() {
    m_model.ApplyGain();
    refresh();
}

void CTabCamSetup::ApplyPixelMultiplicationFactor() {
    m_model.ApplyPixelMultiplicationFactor();
    refresh();
}

void CTabCamSetup::ResetToDefaults() {
    m_model.ResetToDefaults();
    refresh();
}

// Only reads the model, so no refresh follows.
void CTabCamSetup::GetSettingsSnapshot(CImageRecord& record) const {
    m_model.GetSettingsSnapshot(record);
}

void CTabCamSetup::EnableControls() {
    m_model.EnableControls();
    refresh();
}

void CTabCamSetup::EnableActiveAreaControls(bool enable) {
    m_model.EnableActiveAreaControls(enable);
    refresh();
}

void CTabCamSetup::EnableAveragingChoices(bool enable) {
    m_model.EnableAveragingChoices(enable);
    refresh();
}

void CTabCamSetup::LockOrientationControls(bool locked) {
    m_model.LockOrientationControls(locked);
    refresh();
}

// The refresh makes values read from the archive visible in the controls.
void CTabCamSetup::Serialize(lumetra::platform::Archive& archive) {
    m_model.Serialize(archive);
    refresh();
}

void CTabCamSetup::OnCameraConnected() {
    m_model.OnCameraConnected();
    refresh();
}

// The order is top before left, then width before height; all four are plain ints, so the compiler
// will not notice a swap.
void CTabCamSetup::ApplyRegionAsCustomArea(int top, int left, int width, int height) {
    m_model.ApplyRegionAsCustomArea(top, left, width, height);
    refresh();
}

// Writes the model's field directly and does not refresh; a control that depends on it follows at
// the next refresh(), at the latest with the next timer tick while the timer runs.
void CTabCamSetup::setBackgroundSubtraction(bool on) {
    m_model.m_backgroundSubtraction = on ? 1 : 0;
}

void CTabCamSetup::SetVideoTrigger(bool on) {
    m_model.SetVideoTrigger(on);
    refresh();
}

// Stored as 1 or 0 without a refresh, like the background flag above.
void CTabCamSetup::setM2Layout(bool on) {
    m_model.m_m2Layout = on ? 1 : 0;
}
