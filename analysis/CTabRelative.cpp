/*
 * Lays out the relative position page as two groups of controls and passes every action on to the
 * model. After each action the widgets are filled again from the model, so the model holds the
 * state and the page only mirrors it. Positions are also recomputed whenever the page is shown.
 */
#include "analysis/CTabRelative.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace lumetra::analysis::relative;

CTabRelative::CTabRelative(lumetra::analysis::OptionPageHost& host, QWidget* parent)
    : COptionPage(kTemplateId, 725, 470, 725, parent), m_model(host) {
    setObjectName(QStringLiteral("page414"));
    QGridLayout* g = addGroup(kGroupSetup, "Setup", kIconSetup);
    g->addWidget(text("1- Choose the new position for the origin:"), 0, 0, 1, 4);
    g->addWidget(radio(kCentroid, "Centroid"), 1, 0);
    g->addWidget(radio(kPeak, "Peak"), 2, 0);
    // Spans rows 1 and 2, so the one button sits centred beside both the centroid and the peak
    // choice.
    g->addWidget(button(kSetNow, "Set now"), 1, 1, 2, 1, Qt::AlignVCenter);
    g->addWidget(radio(kUserDefined, "User-defined"), 3, 0);
    auto* xy = new QHBoxLayout;
    xy->addWidget(text("X:"));
    xy->addWidget(edit(kOriginXEdit, 100));
    xy->addWidget(text("µm"));
    xy->addSpacing(10);
    xy->addWidget(text("Y:"));
    xy->addWidget(edit(kOriginYEdit, 100));
    xy->addWidget(text("µm"));
    xy->addStretch(1);
    g->addLayout(xy, 3, 1, 1, 2);
    g->addWidget(button(kResetOrigin, "Reset origin"), 4, 0, Qt::AlignLeft);
    g->addWidget(picture(kPicture), 1, 3, 4, 1, Qt::AlignRight);
    g->addWidget(text("You can also use the mouse in the beam tracking display to manually select "
                      "the position of the origin."),
                 5, 0, 1, 4);
    // Column 2 takes the spare width, which keeps the picture in column 3 at the right edge.
    g->setColumnStretch(2, 1);

    g = addGroup(kGroupMeasurements, "Measurements", kIconMeasurements);
    g->addWidget(text("(X', Y') = New(X,Y) - Origin(X,Y)"), 0, 0, 1, 6);
    // Each entry fills three columns from its own: label, value, unit. Peak Y' starts at column 3,
    // so its box is in 4 and its unit in 5.
    const struct {
        int id;
        const char* label;
        int row, column;
    } boxes[] = {{kCentroidX, "Centroid X':", 1, 0},
                 {kCentroidY, "Centroid Y':", 2, 0},
                 {kPeakX, "Peak X':", 1, 3},
                 {kPeakY, "Peak Y':", 2, 3}};
    for (const auto& b : boxes) {
        g->addWidget(text(b.label), b.row, b.column);
        g->addWidget(resultBox(b.id, 110), b.row, b.column + 1);
        g->addWidget(text("µm"), b.row, b.column + 2);
    }
    g->addWidget(check(kSaveInFile, "Save this data in the Acquisition file"), 3, 0, 1, 6);
    g->setColumnStretch(6, 1);
    finishLayout();
}

bool CTabRelative::OnInitDialog() {
    COptionPage::OnInitDialog();
    m_model.InitDialog();
    refresh();
    return true;
}

void CTabRelative::showEvent(QShowEvent* event) {
    COptionPage::showEvent(event);
    m_model.UpdateRelativePositions(true);
    refresh();
}

// With show false the model is still updated but the widgets keep their old text. With show true
// only the four result boxes are rewritten, not the whole page as in refresh().
void CTabRelative::UpdateRelativePositions(bool show) {
    m_model.UpdateRelativePositions(show);
    if (show) {
        refreshTexts({kCentroidX, kCentroidY, kPeakX, kPeakY});
    }
}

void CTabRelative::ApplyOriginX() {
    m_model.ApplyOriginX();
    refresh();
}

void CTabRelative::ApplyOriginY() {
    m_model.ApplyOriginY();
    refresh();
}

void CTabRelative::ResetToDefaults() {
    m_model.ResetToDefaults();
    refresh();
}

// The direction of the archive is not checked, so the widgets are refreshed after storing as well
// as after loading.
void CTabRelative::Serialize(lumetra::platform::Archive& archive) {
    m_model.Serialize(archive);
    refresh();
}

void CTabRelative::applyPickedOrigin(float x, float y) {
    m_model.applyPickedOrigin(x, y);
    refresh();
}
