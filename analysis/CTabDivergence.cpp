/*
 * Builds one group for the focal length and one for the results, and passes calls on to m_model.
 * Calls that can change the whole page end in a full refresh, while UpdateDivergence rewrites the
 * two result labels alone. OnInitDialog prepares the model before the first refresh reads its
 * control states.
 */
#include "analysis/CTabDivergence.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

using namespace lumetra::analysis::divergence;

CTabDivergence::CTabDivergence(lumetra::analysis::OptionPageHost& host, QWidget* parent)
    : COptionPage(kTemplateId, 650, 300, 675, parent), m_model(host) {
    setObjectName(QStringLiteral("page393"));
    // The 675 passed to the base gives both boxes a minimum width of 655, wider than the 650
    // template.
    QGridLayout* g = addGroup(kGroupSetup, "Divergence setup", kIconSetup);
    g->addWidget(text("1. Place a lens without aberration to focus your beam and place the camera "
                      "exactly at the focal length."),
                 0, 0, 1, 3);
    g->addWidget(text("2. Enter the focal length of the lens you are using."), 1, 0, 1, 3);
    g->addWidget(edit(kFocalLengthEdit, 110), 2, 0);
    g->addWidget(text("mm"), 2, 1);
    g->setColumnStretch(2, 1);

    g = addGroup(kGroupResults, "Results", kIconResults);
    g->addWidget(text("X Divergence:"), 0, 0);
    // The capitals stand until the model supplies a text that is not empty.
    g->addWidget(text("X DIVERGENCE", kDivergenceX), 0, 1);
    g->addWidget(text("mrad"), 0, 2);
    g->addWidget(text("Y Divergence:"), 1, 0);
    g->addWidget(text("Y DIVERGENCE", kDivergenceY), 1, 1);
    g->addWidget(text("mrad"), 1, 2);
    g->setColumnStretch(3, 1);
    finishLayout();
}

bool CTabDivergence::OnInitDialog() {
    COptionPage::OnInitDialog();
    m_model.InitDialog();
    refresh();
    return true;
}

void CTabDivergence::UpdateDivergence() {
    m_model.UpdateDivergence();
    refreshTexts({kDivergenceX, kDivergenceY});
}

void CTabDivergence::ApplyFocalLength() {
    m_model.ApplyFocalLength();
    refresh();
}

void CTabDivergence::SetFocalLength(float mm) {
    m_model.SetFocalLength(mm);
    refresh();
}

void CTabDivergence::Serialize(lumetra::platform::Archive& archive) {
    m_model.Serialize(archive);
    refresh();
}
