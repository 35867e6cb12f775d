/*
 * Connects the widgets of the acquisition page to an AcquisitionPageModel, which owns the values
 * and the rules. User input is written to the model, the model checks it and reports through
 * onChanged, and syncControls copies texts, radio states and enabled states back to the widgets.
 * The controls are built first, and OnInitDialog then opens the model's field checks and loads the
 * defaults. The m_syncing flag keeps signals raised by that copying from being taken for user
 * input.
 */
#include "files/CTabAcquisition.h"

#include "platform/FileDialog.h"
#include "resources/TabAcquisitionIds.h"
#include "shell/CXGroupBox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ids = lumetra::res::acquisition;
using lumetra::files::LogMode;

namespace {
// Dialog units are scaled by 1.5 across and 1.625 down: 328 becomes 492, and 255 becomes 414.375,
// cut to 414.
constexpr int kTemplateWidth = 492; // 328 x 255 dialog units
constexpr int kTemplateHeight = 414;
} // namespace

CTabAcquisition::CTabAcquisition(QWidget* parent) : CColoredDialog(ids::kDialogId, parent) {
    // Holds back the duration and period checks, and with them their message boxes, until
    // OnInitDialog. The callback is set after buildControls because syncControls walks the maps
    // filled there.
    m_model.m_created = false;
    buildControls();
    m_model.onChanged = [this] { syncControls(); };
}

void CTabAcquisition::buildControls() {
    auto* column = makeScrollingPage(kTemplateWidth, kTemplateHeight, &m_scroll);
    auto* group = addPageGroup(ids::kGroup, "Acquisition", ids::kGroupIcon);
    column->addWidget(group);
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(12, 40, 12, 10);
    int row = 0;
    grid->addWidget(new QLabel("Choose your acquisition mode:"), row++, 0, 1, 9);
    const std::pair<int, const char*> radios[] = {
        {ids::kMeasurementsOnly, "Measurements only (.TXT)"},
        {ids::kImagesLmt, "Full images and measurements (*.LMT && *.TXT)"},
        {ids::kImagesJpg, "Full images and measurements (*.JPG && *.TXT)"},
        {ids::kImagesBmp, "Full images and measurements (*.BMP && *.TXT)"}};
    const LogMode modes[] = {LogMode::MeasurementsOnly, LogMode::Lmt, LogMode::Jpg, LogMode::Bmp};
    for (int i = 0; i < 4; ++i) {
        // "&&" is how the template writes one ampersand.
        auto* radio = addItem(radios[i].first,
                              new QRadioButton(QString(radios[i].second).replace("&&", "&&&&")));
        // With auto-exclusion on, Qt would refuse to uncheck the current radio through
        // setChecked(false), and syncControls could not apply the states one by one. The model
        // supplies the exclusion instead: clicking the selected radio unchecks it for a moment,
        // then selectMode triggers a sync that checks it again.
        radio->setAutoExclusive(false);
        m_radios[radios[i].first] = radio;
        const LogMode mode = modes[i];
        connect(radio, &QRadioButton::clicked, this, [this, mode] { m_model.selectMode(mode); });
        grid->addWidget(radio, row++, 0, 1, 9);
    }
    // The outer lambda may capture by reference because it runs only inside this function. The
    // connected one outlives it and therefore copies the id.
    auto edit = [&](int id) {
        auto* e = addItem(id, new QLineEdit);
        e->setMaximumWidth(60);
        m_edits[id] = e;
        connect(e, &QLineEdit::editingFinished, this, [this, id] { leaveEdit(id); });
        return e;
    };
    auto fourFields = [&](const char* label, std::array<int, 4> fields) {
        grid->addWidget(new QLabel(label), row++, 0, 1, 9);
        const char* units[] = {"Day(s)", "Hour(s)", "Min(s)", "Sec(s)"};
        // Edits take the even columns 0 to 6 and their units the odd columns 1 to 7, which is why
        // full-width labels span nine columns together with the browse button in column 8.
        for (int i = 0; i < 4; ++i) {
            grid->addWidget(edit(fields[i]), row, 2 * i);
            grid->addWidget(new QLabel(units[i]), row, 2 * i + 1);
        }
        ++row;
    };
    fourFields("Enter the total duration:", {ids::kDurationDays, ids::kDurationHours,
                                             ids::kDurationMinutes, ids::kDurationSeconds});
    grid->addWidget(new QLabel("Enter the sampling rate for the measurements:"), row++, 0, 1, 9);
    grid->addWidget(new QLabel("1 /"), row, 0);
    grid->addWidget(edit(ids::kSampling), row, 1);
    grid->addWidget(new QLabel("Image(s)"), row++, 2);
    fourFields("Enter the sampling rate for the full images:",
               {ids::kPeriodDays, ids::kPeriodHours, ids::kPeriodMinutes, ids::kPeriodSeconds});
    grid->addWidget(new QLabel("File Name:"), row++, 0, 1, 9);
    auto* name = addItem(ids::kFileName, new QLineEdit);
    // The name cannot be typed, so it changes only through the browse dialog or the model, and the
    // edit needs no editingFinished handler.
    name->setReadOnly(true);
    m_edits[ids::kFileName] = name;
    grid->addWidget(name, row, 0, 1, 8);
    m_browse = addItem(ids::kBrowse, new QPushButton("..."));
    m_browse->setMaximumWidth(40);
    connect(m_browse, &QPushButton::clicked, this, &CTabAcquisition::OnBrowseFile);
    grid->addWidget(m_browse, row++, 8);
    auto* note = new QLabel("If you choose to save full images (in *.LMT, *.JPG or *.BMP format), "
                            "choose a location on your hard drive. Do not save the data on a USB "
                            "key or any remote location since it could slow down the acquisition.");
    note->setWordWrap(true);
    grid->addWidget(note, row++, 0, 1, 9);
    column->addStretch(1);
}

bool CTabAcquisition::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    // Must be set before values are checked, or validate would skip the duration and period
    // fields. The reset then fills the widgets through onChanged.
    m_model.m_created = true;
    m_model.ResetToDefaults();
    return false;
}

void CTabAcquisition::syncControls() {
    m_syncing = true;
    for (auto& [id, e] : m_edits) {
        const QString text = QString::fromStdString(m_model.text(id));
        // Setting an equal text would still move the cursor and drop the undo history, so
        // unchanged edits are left alone.
        if (e->text() != text) {
            e->setText(text);
        }
        // Disabling the edit that has the focus can make it emit editingFinished; m_syncing lets
        // leaveEdit ignore that.
        e->setEnabled(m_model.enabled(id));
    }
    for (auto& [id, radio] : m_radios) {
        radio->setChecked(m_model.checked(id));
        radio->setEnabled(m_model.enabled(id));
    }
    m_syncing = false;
}

// Stores the text before checking it, since validate reads from the model. The closing sync is
// needed because neither setText nor a check that corrects nothing calls onChanged.
void CTabAcquisition::leaveEdit(int id) {
    if (m_syncing || id == ids::kFileName) {
        return;
    }
    m_model.setText(id, m_edits[id]->text().toStdString());
    m_model.validate(id);
    syncControls();
}

void CTabAcquisition::OnBrowseFile() {
    lumetra::platform::FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "txt";
    request.initialName = "*.txt";
    request.filter = "Txt Files (*.TXT)|*.TXT|All Files (*.*)|*.*||";
    request.promptOverwrite = true;
    // The dialog has already asked about overwriting, so the model records the name as agreed.
    // Cancelling returns no path and leaves the previous name and its agreement untouched.
    if (const auto chosen = lumetra::platform::fileDialog(request)) {
        m_model.setChosenFileName(chosen->string());
    }
}

void CTabAcquisition::keyPressEvent(QKeyEvent* event) {
    pageKeyPressEvent(event);
}
