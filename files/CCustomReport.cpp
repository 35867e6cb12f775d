/*
 * Shows the report options as check boxes over a CustomReportOptions object, which holds the
 * actual choice. A click on a single option goes straight into that object, while the bulk
 * operations change the object first and then redraw the boxes from it. Printing and closing are
 * passed on through callbacks, and the owner reads the choice through options().
 */
#include "files/CCustomReport.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using lumetra::files::CustomReportOptions;

namespace {

// Matched to CustomReportOptions::kIds by index, so both lists must keep the same order; a swapped
// caption would label a box that switches another option.
const char* const kCaptions[CustomReportOptions::kOptionCount] = {
    "Beam Diameter Definition",
    "Crosshair Center",
    "Crosshair Orientation",
    "Exposure Time",
    "Image Orientation",
    "Image Averaging",
    "Active Area",
    "Pixel Addressing",
    "Camera Gain",
    "ADC Level",
    "Relative Position (X,Y)",
    "Axis (dSigma X, dSigma Y)",
    "Effective Diameter",
    "Ellipticity",
    "Orientation",
    "Centroid (X,Y)",
    "Peak (X,Y)",
    "Peak Saturation",
    "Peak to Average (X,Y)",
    "Divergence (X,Y)",
    "Relative Centroid (X,Y)",
    "Relative Peak (X,Y)",
    "Print Gaussian Fit",
    "Print 3D Display Graph",
    "Print 2D Display Graph",
    "Print Profiles",
};

} // namespace

CCustomReport::CCustomReport() : CColoredDialog(kTemplateId, nullptr) {
    setWindowTitle(QStringLiteral("Custom Print Report"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Parameters"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Measurements"), this), 0, 1);
    for (int i = 0; i < CustomReportOptions::kOptionCount; ++i) {
        const int id = CustomReportOptions::kIds[static_cast<std::size_t>(i)];
        auto* box = addItem(id, new QCheckBox(QString::fromLatin1(kCaptions[i]), this));
        // clicked is emitted for user actions but not for setChecked, so showOptions can update
        // the boxes without writing back into m_options.
        connect(box, &QCheckBox::clicked, this,
                [this, id](bool checked) { m_options.setChecked(id, checked); });
        // The first 22 options fill two columns of 11 from row 1: index 13 lands in row 3, column
        // 1. The last four go in pairs from row 13: index 25 lands in row 14, column 1.
        if (i < 22) {
            grid->addWidget(box, 1 + i % 11, i / 11);
        } else {
            grid->addWidget(box, 13 + (i - 22) / 2, (i - 22) % 2);
        }
    }
    auto* all = addItem(CustomReportOptions::kCheckAll,
                        new QCheckBox(QStringLiteral("Check all options"), this));
    auto* none = addItem(CustomReportOptions::kUncheckAll,
                         new QCheckBox(QStringLiteral("Uncheck all options"), this));
    connect(all, &QCheckBox::clicked, this, &CCustomReport::OnCheckAll);
    connect(none, &QCheckBox::clicked, this, &CCustomReport::OnUncheckAll);
    grid->addWidget(all, 16, 0);
    grid->addWidget(none, 16, 1);
    // Row 12 holds no widget; its minimum height separates the two blocks of options.
    grid->setRowMinimumHeight(12, 12);
    auto* print =
        addItem(CustomReportOptions::kPrint, new QPushButton(QStringLiteral("Print"), this));
    print->setDefault(true);
    connect(print, &QPushButton::clicked, this, &CCustomReport::OnPrint);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(print, 0, Qt::AlignRight);
    // The window's close and Escape end here; the frame hides it for a report without this.
    connect(this, &QDialog::finished, this, [this] {
        if (onClosed) {
            onClosed();
        }
    });
}

// The base class runs first, then every option is cleared, so a choice left from before does not
// survive initialization.
bool CCustomReport::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    ClearAllOptions();
    return true;
}

// Qt has already toggled the box when clicked arrives, so isChecked gives the new state. The
// redraw is needed because the call can change other options as well.
void CCustomReport::OnCheckAll() {
    m_options.OnCheckAll(itemAs<QCheckBox>(CustomReportOptions::kCheckAll)->isChecked());
    showOptions();
}

void CCustomReport::OnUncheckAll() {
    m_options.OnUncheckAll(itemAs<QCheckBox>(CustomReportOptions::kUncheckAll)->isChecked());
    showOptions();
}

void CCustomReport::SetAllOptions(bool state) {
    m_options.SetAllOptions(state);
    showOptions();
}

void CCustomReport::ClearAllOptions() {
    m_options.ClearAllOptions();
    showOptions();
}

void CCustomReport::OnPrint() {
    if (onPrint) {
        onPrint();
    }
}

// The two bulk boxes are not part of the first loop over kIds and are refreshed separately, from
// the same object.
void CCustomReport::showOptions() {
    for (int id : CustomReportOptions::kIds) {
        itemAs<QCheckBox>(id)->setChecked(m_options.checked(id));
    }
    for (int id : {CustomReportOptions::kCheckAll, CustomReportOptions::kUncheckAll}) {
        itemAs<QCheckBox>(id)->setChecked(m_options.checked(id));
    }
}
