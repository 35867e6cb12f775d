/*
 * Lays out one group for the crosshair's origin and one for its angle, and relays calls to
 * m_model. Each relay ends in refresh, since a change in the model reaches the widgets only that
 * way. Clicks and finished edits take the path through COptionPage instead, which refreshes on its
 * own.
 */
#include "analysis/CTabFixedCrosshair.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace lumetra::analysis::fixedcrosshair;

CTabFixedCrosshair::CTabFixedCrosshair(lumetra::analysis::OptionPageHost& host, QWidget* parent)
    : COptionPage(kTemplateId, 725, 430, 725, parent), m_model(host) {
    setObjectName(QStringLiteral("page447"));
    QGridLayout* g = addGroup(kGroupCenter, "Center Setup", kIcon);
    g->addWidget(text("1- Choose the new position for the origin:"), 0, 0, 1, 4);
    // The three choices are not exclusive in Qt; refresh checks those that the model's states
    // mark.
    g->addWidget(radio(kCentroid, "Current Centroid"), 1, 0);
    g->addWidget(radio(kPeak, "Current Peak"), 2, 0);
    // Spans rows 1 and 2, beside the first two choices.
    g->addWidget(button(kSetNow, "Set now"), 1, 1, 2, 1, Qt::AlignVCenter);
    g->addWidget(radio(kUserDefined, "User-defined"), 3, 0);
    // Has no parent until addLayout hands it to the grid, which then owns it.
    auto* xy = new QHBoxLayout;
    xy->addWidget(text("X:"));
    xy->addWidget(edit(kCenterXEdit, 100));
    xy->addWidget(text("µm"));
    xy->addSpacing(10);
    xy->addWidget(text("Y:"));
    xy->addWidget(edit(kCenterYEdit, 100));
    xy->addWidget(text("µm"));
    xy->addStretch(1);
    g->addLayout(xy, 3, 1, 1, 2);
    g->addWidget(button(kResetCenter, "Reset origin"), 4, 0, Qt::AlignLeft);
    // Spans rows 1 to 4 of the last column; the stretching column 2 pushes it to the right.
    g->addWidget(picture(kPicture), 1, 3, 4, 1, Qt::AlignRight);
    g->setColumnStretch(2, 1);

    g = addGroup(kGroupOrientation, "Orientation Setup", kIcon);
    g->addWidget(text("1- Choose the new angle:"), 0, 0, 1, 3);
    g->addWidget(edit(kAngleEdit, 100), 1, 0);
    g->addWidget(text("degrees"), 1, 1);
    g->addWidget(button(kResetAngle, "Reset origin"), 2, 0, Qt::AlignLeft);
    g->setColumnStretch(2, 1);
    finishLayout();
}

bool CTabFixedCrosshair::OnInitDialog() {
    COptionPage::OnInitDialog();
    m_model.InitDialog();
    refresh();
    return true;
}

void CTabFixedCrosshair::ApplyOriginX() {
    m_model.ApplyOriginX();
    refresh();
}

void CTabFixedCrosshair::ApplyOriginY() {
    m_model.ApplyOriginY();
    refresh();
}

void CTabFixedCrosshair::ApplyAngle() {
    m_model.ApplyAngle();
    refresh();
}

void CTabFixedCrosshair::SetOriginFromClick(int x, int y) {
    m_model.SetOriginFromClick(x, y);
    refresh();
}

void CTabFixedCrosshair::ResetToDefaults() {
    m_model.ResetToDefaults();
    refresh();
}

void CTabFixedCrosshair::Serialize(lumetra::platform::Archive& archive) {
    m_model.Serialize(archive);
    refresh();
}
