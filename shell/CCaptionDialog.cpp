/*
 * Draws the colour legend as a fixed bar and tells its parent when it goes away. The constructor
 * samples paletteColour across the width of an image and puts percentage marks below it; the
 * destructor posts the closing message.
 */
#include "shell/CCaptionDialog.h"

#include "platform/MessageCall.h"
#include "shell/UserMessages.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

// Seven ramps of 256 steps each change one channel at a time. Index 1000 gives ramp 3 and v = 232,
// hence (232, 255, 0), a yellowish green. Neighbouring ramps meet in the same colour: 255 and 256
// both give pure blue. Indexes outside 0 to 1791 take the nearest end colour.
QColor CCaptionDialog::paletteColour(int index) {
    index = std::clamp(index, 0, 1791);
    const int ramp = index / 256;
    const int v = index % 256;
    switch (ramp) {
    case 0: // black to blue
        return QColor(0, 0, v);
    case 1: // blue to cyan
        return QColor(0, v, 255);
    case 2: // cyan to green
        return QColor(0, 255, 255 - v);
    case 3: // green to yellow
        return QColor(v, 255, 0);
    case 4: // yellow to red
        return QColor(255, 255 - v, 0);
    case 5: // red to magenta
        return QColor(255, 0, v);
    default: // magenta to white
        return QColor(255, v, 255);
    }
}

CCaptionDialog::CCaptionDialog(QWidget* parent) : CColoredDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Color Legend"));
    setModal(false);
    // One column stands for four palette steps: 448 columns, the last sampling index 1788, just
    // short of white.
    QImage scale(1792 / 4, 28, QImage::Format_RGB32);
    for (int x = 0; x < scale.width(); ++x) {
        const QRgb c = paletteColour(x * 4).rgb();
        for (int y = 0; y < scale.height(); ++y) {
            scale.setPixel(x, y, c);
        }
    }
    auto* bar = addItem(kScaleId, new QLabel(this));
    bar->setPixmap(QPixmap::fromImage(scale));
    auto* marks = new QHBoxLayout;
    marks->addWidget(new QLabel(QStringLiteral("0 %"), this));
    marks->addStretch();
    marks->addWidget(new QLabel(QStringLiteral("50 %"), this));
    marks->addStretch();
    marks->addWidget(new QLabel(QStringLiteral("100 %"), this));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bar);
    layout->addLayout(marks);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CCaptionDialog::~CCaptionDialog() {
    QObject* parent = parentWidget();
    // A missing parent, or one that is no MessageReceiver, gives null here and nothing is posted.
    auto* receiver = dynamic_cast<lumetra::platform::MessageReceiver*>(parent);
    if (receiver != nullptr) {
        // Posted: the frame may be the one destroying us; a dead parent drops the event.
        QMetaObject::invokeMethod(
            parent, [receiver] { receiver->handleMessage(UM_COLOR_LEGEND_CLOSED, 0, 0); },
            Qt::QueuedConnection);
    }
}
