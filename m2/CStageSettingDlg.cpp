/*
 * Provides the stage settings dialog and three small dialogs of the automatic M2 run. The settings
 * dialog keeps its values in m_model: OnInitDialog fills the fields from it, and eventFilter hands
 * an edit's text to it when the edit loses focus, after which the field that depends on it is
 * refreshed. Its buttons end the dialog with a result code and leave the rest to the owner of the
 * model. The other three are a done notice, a choice of what follows the setup, and a plain
 * request without buttons.
 */
#include "m2/CStageSettingDlg.h"

#include "shell/CWarningDialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <charconv>
#include <string>

namespace {

// The C run-time's reading of an edit: the leading number, 0 when there is none.
double leadingNumber(const QString& text) {
    // std::from_chars ignores the locale and stops at the first character that does not fit: "12.5
    // mm" reads 12.5, "2,5" reads 2.
    const std::string s = text.trimmed().toStdString();
    double value = 0;
    const char* first = s.data();
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (!s.empty() && *first == '+') {
        ++first;
    }
    std::from_chars(first, s.data() + s.size(), value);
    return value;
}

int leadingInteger(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    int value = 0;
    // The value stays 0 when there is no digit at the start or the number does not fit an int.
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

QString fixed(double value, int digits) {
    return QString::number(value, 'f', digits);
}

} // namespace

CStageSettingDlg::CStageSettingDlg(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Stage Settings"));
    auto* automatic = addItem(1466, new QGroupBox(QStringLiteral("Automatic Settings"), this));
    // Created without a parent: adding it to the group's layout makes the group box its owner.
    m_fromLastScan = addItem(kFromLastScanId,
                             new QCheckBox(QStringLiteral("Calculate settings from last scan")));
    (new QVBoxLayout(automatic))->addWidget(m_fromLastScan);

    auto* spacingGroup = addItem(1417, new QGroupBox(QStringLiteral("Spacing"), this));
    m_distanceMode =
        addItem(kSpecifiedDistanceId, new QRadioButton(QStringLiteral("Specified Distance")));
    m_spacing = addItem(kSpacingId, new QLineEdit);
    m_stepsMode = addItem(kSpecifiedStepsId, new QRadioButton(QStringLiteral("Specified Steps")));
    m_steps = addItem(kStepsId, new QLineEdit);
    m_steps->setValidator(new QIntValidator(0, 1000000, m_steps));
    auto* spacingForm = new QFormLayout(spacingGroup);
    auto* spacingRow = new QHBoxLayout;
    spacingRow->addWidget(m_spacing);
    spacingRow->addWidget(addItem(1419, new QLabel(QStringLiteral("mm"))));
    // Both radio buttons end up as children of the same group box, which is what makes Qt treat
    // them as exclusive.
    spacingForm->addRow(m_distanceMode, spacingRow);
    spacingForm->addRow(m_stepsMode, m_steps);

    auto* distanceGroup =
        addItem(1418, new QGroupBox(QStringLiteral("Distance (Lens to Sensor)"), this));
    m_start = addItem(kStartId, new QLineEdit);
    m_stop = addItem(kStopId, new QLineEdit);
    auto* distanceForm = new QFormLayout(distanceGroup);
    distanceForm->addRow(QStringLiteral("Start Position"), m_start);
    distanceForm->addRow(QStringLiteral("Stop Position"), m_stop);

    m_startButton = addItem(kStartButtonId, new QPushButton(QStringLiteral("START"), this));
    m_ok = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
    m_cancel = addItem(IDCANCEL, new QPushButton(QStringLiteral("Cancel"), this));
    m_ok->setDefault(true);
    // With auto-default off, these two do not take over the default role when focused, so Enter
    // keeps going to OK.
    m_startButton->setAutoDefault(false);
    m_cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_startButton);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(automatic);
    layout->addWidget(spacingGroup);
    layout->addWidget(distanceGroup);
    layout->addLayout(buttons);

    for (QLineEdit* edit : {m_spacing, m_steps, m_start, m_stop}) {
        // The filter lets the dialog see the focus loss of the edits without subclassing
        // QLineEdit.
        edit->installEventFilter(this);
    }
    connect(m_ok, &QPushButton::clicked, this, &CStageSettingDlg::OnBnClickedOk);
    connect(m_startButton, &QPushButton::clicked, this, &CStageSettingDlg::OnBnClickedStart);
    connect(m_cancel, &QPushButton::clicked, this, &CStageSettingDlg::OnBnClickedCancel);
    connect(m_distanceMode, &QRadioButton::clicked, this,
            &CStageSettingDlg::OnBnClickedSpecifiedDistance);
    connect(m_stepsMode, &QRadioButton::clicked, this,
            &CStageSettingDlg::OnBnClickedSpecifiedSteps);
    connect(m_fromLastScan, &QCheckBox::clicked, this, &CStageSettingDlg::OnBnClickedFromLastScan);
}

bool CStageSettingDlg::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    // Runs before the fields are filled, so they show whatever state the model has after it.
    m_model.opened();
    showModeState();
    m_steps->setText(QString::number(m_model.steps));
    m_start->setText(fixed(m_model.start, 2));
    m_stop->setText(fixed(m_model.stop, 2));
    m_spacing->setText(fixed(m_model.spacing, 1));
    m_fromLastScan->setChecked(m_model.fromLastScan);
    // Start and stop cannot be typed while they are to come from the last scan.
    m_start->setEnabled(!m_model.fromLastScan);
    m_stop->setEnabled(!m_model.fromLastScan);
    return true;
}

// In this file typed text reaches the model only through the handlers called here. The event is
// then passed on to the base class, so the edit still gets its own focus handling.
bool CStageSettingDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_spacing) {
            OnKillFocusSpacing();
        } else if (watched == m_steps) {
            OnKillFocusSteps();
        } else if (watched == m_start) {
            OnKillFocusStart();
        } else if (watched == m_stop) {
            OnKillFocusStop();
        }
    }
    return CColoredDialog::eventFilter(watched, event);
}

void CStageSettingDlg::warn(const char* text) {
    // An empty text means there is nothing to report, so callers can pass on the model's answer
    // without testing it.
    if (text == nullptr || *text == '\0') {
        return;
    }
    CWarningDialog warning(this);
    warning.m_mode = CWarningDialog::kModeOk;
    warning.m_message = QString::fromUtf8(text);
    warning.DoModal();
}

void CStageSettingDlg::showModeState() {
    // Mode 1 means a given number of steps; any other value counts as a given distance. setChecked
    // does not emit clicked, so the radio handlers are not run again from here.
    const bool steps = m_model.spacingMode == 1;
    m_stepsMode->setChecked(steps);
    m_distanceMode->setChecked(!steps);
    m_steps->setEnabled(steps);
    m_spacing->setEnabled(!steps);
}

void CStageSettingDlg::OnBnClickedSpecifiedDistance() {
    m_model.spacingMode = 0;
    showModeState();
}

void CStageSettingDlg::OnBnClickedSpecifiedSteps() {
    m_model.spacingMode = 1;
    showModeState();
}

void CStageSettingDlg::OnKillFocusSpacing() {
    // The model answers with a warning, or with an empty string when it has none. It must not
    // answer with null, since the first character is read before warn could check the pointer.
    const char* warning = m_model.leaveSpacing(leadingNumber(m_spacing->text()));
    if (*warning != '\0') {
        m_spacing->setText(QStringLiteral("0.10"));
    }
    // The fields are brought up to date before the warning opens, because DoModal blocks until it
    // is closed.
    m_steps->setText(QString::number(m_model.steps));
    warn(warning);
}

void CStageSettingDlg::OnKillFocusSteps() {
    // Works as OnKillFocusSpacing does with the roles swapped: the steps are read and the spacing
    // is shown again from the model.
    const char* warning = m_model.leaveSteps(leadingInteger(m_steps->text()));
    if (*warning != '\0') {
        m_steps->setText(QStringLiteral("2"));
    }
    m_spacing->setText(fixed(m_model.spacing, 2));
    warn(warning);
}

void CStageSettingDlg::OnKillFocusStart() {
    m_model.leaveStart(leadingNumber(m_start->text()));
    // The text is rewritten only when the model holds exactly this value; otherwise the typed text
    // stands as it is, even if the model stored something else.
    if (m_model.start == 180.23) {
        m_start->setText(QStringLiteral("180.23"));
    }
    // Refreshes the field that is locked in the current mode: the spacing when steps are given,
    // the steps when a distance is given.
    if (m_model.spacingMode == 1) {
        m_spacing->setText(fixed(m_model.spacing, 2));
    } else {
        m_steps->setText(QString::number(m_model.steps));
    }
}

void CStageSettingDlg::OnKillFocusStop() {
    m_model.leaveStop(leadingNumber(m_stop->text()));
    if (m_model.stop == 586.63) {
        m_stop->setText(QStringLiteral("586.63"));
    }
    if (m_model.spacingMode == 1) {
        m_spacing->setText(fixed(m_model.spacing, 2));
    } else {
        m_steps->setText(QString::number(m_model.steps));
    }
}

void CStageSettingDlg::OnBnClickedFromLastScan() {
    // Flips the flag instead of reading the check box. The two stay in step because OnInitDialog
    // sets the box from the model and clicked comes once per user click; a setChecked from code
    // would not get here.
    m_model.fromLastScan = !m_model.fromLastScan;
    m_start->setEnabled(!m_model.fromLastScan);
    m_stop->setEnabled(!m_model.fromLastScan);
}

void CStageSettingDlg::OnBnClickedOk() {
    // A problem keeps the dialog open. The check sees values already handed to the model, so text
    // in the edit that still has the focus is not part of it yet.
    if (const char* problem = m_model.confirmProblem(); *problem != '\0') {
        warn(problem);
        return;
    }
    // Enter walks through the fields; OK itself confirms.
    QWidget* focus = focusWidget();
    // Enter triggers the default button without moving the focus, so the focused widget tells
    // where the user is. From the spacing, three presses lead through start and stop to OK, and a
    // fourth closes the dialog. Each setFocus makes the edit being left hand over its text. With
    // the focus on another control nothing happens.
    if (focus == m_ok) {
        EndDialog(IDOK);
    } else if (focus == m_spacing || focus == m_steps) {
        m_start->setFocus();
    } else if (focus == m_start) {
        m_stop->setFocus();
    } else if (focus == m_stop) {
        m_ok->setFocus();
    }
}

void CStageSettingDlg::OnBnClickedStart() {
    // START ends with the same IDOK as the OK button, so this flag carries the difference.
    m_model.startAfterClose = true;
    EndDialog(IDOK);
}

void CStageSettingDlg::OnBnClickedCancel() {
    m_model.startAfterClose = false;
    EndDialog(IDCANCEL);
}

CM2DoneDlg::CM2DoneDlg(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("M2 Routine Done"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The Automatic Stage M\u00b2 routine is done!")));
    auto* ok = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CM2DoneDlg::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

// Asks what should follow the M2 setup and keeps the answer in m_choice, updated at each click on
// a radio button.
CDialogAutoScan::CDialogAutoScan(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("M\u00b2 Setup"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The M\u00b2 Setup process will begin.\nPlease "
                                                "choose what you want to do once this process "
                                                "ends.")));
    struct Choice {
        int id;
        const char* text;
        int value;
    };
    // The values combine two parts: 0x0100 is in both choices that start the scan, 0x0001 only in
    // the one that also saves the previous data. Setup alone is 0.
    for (const Choice c :
         {Choice{kSaveAndScanId, "(Save the previous data and start the M\u00b2 Scan)", 0x0101},
          Choice{kScanId, "(Don't save the previous data and start the M\u00b2 Scan)", 0x0100},
          Choice{kSetupOnlyId, "(Run the M\u00b2 Setup only)", 0}}) {
        auto* radio = addItem(c.id, new QRadioButton(QString::fromUtf8(c.text), this));
        // The mark follows the m_choice in force during construction; assigning m_choice later
        // does not move it.
        radio->setChecked(c.value == m_choice);
        // The value is captured by copy because c is gone once its pass of the loop ends.
        connect(radio, &QRadioButton::clicked, this, [this, v = c.value] { m_choice = v; });
        layout->addWidget(radio);
    }
    auto* row = new QHBoxLayout;
    auto* ok = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
    auto* cancel = addItem(IDCANCEL, new QPushButton(QStringLiteral("Cancel"), this));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDialogAutoScan::accept);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Cancel leaves the same 0 as the setup-only choice, so a caller has to tell them apart by
        // the dialog's result.
        m_choice = 0;
        reject();
    });
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
}

// The dialog has no button of its own, so closing it is left to the window frame or to the code
// that shows it.
UnblockLaserDialog::UnblockLaserDialog(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Background Subtraction"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Please unblock your laser")));
}
