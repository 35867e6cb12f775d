/*
 * Builds a small non-modal notice with a wait text and a camera picture drawn in code. The
 * constructor creates the widgets and layouts, OnInitDialog colours the group box and marks the
 * dialog ready, and the first paint after that puts the picture into its label. Until OnInitDialog
 * has run, painting leaves the label empty.
 */
#include "camera/CSearchDeviceDlg.h"

#include "shell/CXGroupBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

namespace {

// Picture 436: a camera with search waves, drawn here.
QPixmap searchPicture() {
    QPixmap pixmap(64, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor blue(0, 79, 121);
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRoundedRect(QRectF(4, 14, 30, 22), 3, 3);
    p.drawRect(QRectF(34, 20, 6, 10));
    p.setBrush(QColor(0, 174, 239));
    p.drawEllipse(QPointF(19, 25), 6, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0, 174, 239), 2.5));
    for (int r : {8, 15}) {
        // Qt counts arc angles in sixteenths of a degree from three o'clock, so this runs from -45
        // to +45 degrees and bulges to the right. Radius 15 reaches x = 55, inside the 64-pixel
        // width.
        p.drawArc(QRectF(40 - r, 25 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
    }
    return pixmap;
}

} // namespace

CSearchDeviceDlg::CSearchDeviceDlg(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("PC-Lumetra"));
    setModal(false);
    m_group = addItem(kGroupId, new CColoredGroupBox(QStringLiteral("Searching Device"), this));
    m_picture = addItem(kPictureId, new QLabel(m_group));
    m_picture->setFixedSize(64, 48);
    auto* wait = addItem(kWaitTextId, new QLabel(QStringLiteral("Please wait..."), m_group));
    auto* inner = new QHBoxLayout(m_group);
    inner->setContentsMargins(16, 28, 16, 16);
    inner->addWidget(m_picture);
    inner->addWidget(wait, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    setMinimumWidth(280);
}

bool CSearchDeviceDlg::OnInitDialog() {
    CColoredDialog::OnInitDialog();
    const QColor blue(0, 79, 121);
    m_group->SetBorderColor(blue).SetBackgroundColor(QColor(222, 226, 232)).SetTextColor(blue);
    m_ready = true;
    return true;
}

void CSearchDeviceDlg::paintEvent(QPaintEvent* event) {
    CColoredDialog::paintEvent(event);
    if (m_ready && !m_pictureSet) {
        // Set before setPixmap, which asks for another repaint; that paint then skips this block.
        m_pictureSet = true;
        m_picture->setPixmap(searchPicture());
    }
}
