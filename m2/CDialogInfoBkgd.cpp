/*
 * Shows a notice with an optional picture beside a wrapped text. The constructor only builds the
 * controls; OnInitDialog picks the picture and text from the public fields, so changes made to
 * them after it has run do not show.
 */
#include "m2/CDialogInfoBkgd.h"

#include "resources/M2Pictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDialogInfoBkgd::CDialogInfoBkgd(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Background M\u00b2"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_picture = addItem(kPictureId, new QLabel(this));
    m_picture->setFixedSize(64, 64);
    m_text = addItem(kMessageId, new QLabel(this));
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(280);
    row->addWidget(m_picture, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
    layout->addLayout(row);
    auto* ok = addItem(IDOK, new QPushButton(QStringLiteral("OK"), this));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CDialogInfoBkgd::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

bool CDialogInfoBkgd::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    using namespace lumetra::res;
    // The done flag is tested first and wins when both flags are set.
    if (m_donePicture != 0) {
        m_picture->setPixmap(m2Picture(kM2DonePicture));
    } else if (m_canceledPicture != 0) {
        m_picture->setPixmap(m2Picture(kM2CanceledPicture));
    } else {
        // Clearing matters when one dialog object is shown again: the label would otherwise keep
        // the earlier picture.
        m_picture->clear();
    }
    m_text->setText(m_message);
    return true;
}
