/*
 * Keeps a stack of page widgets in step with a caption label and a row of checkable buttons. Pages
 * are appended by addPage and addressed by their index from then on; nothing here removes or
 * reorders them, so an index stays valid for the life of the pane. Button clicks, the first added
 * page and the hiding of the active page all go through setActivePage, which updates the stack,
 * caption and buttons before it emits the signal.
 */
#include "shell/COutlookBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

COutlookBar::COutlookBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("outlookBar"));
    // A QWidget subclass without its own paint code needs this attribute, or the background of the
    // style sheet below would not be drawn.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "COutlookBar { background: #dfe6ee; }"
        "QLabel#outlookCaption { color: white; font-weight: bold; padding: 4px 8px;"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1d6a9a, stop:1 #004f79); }"
        "QWidget#outlookButtons { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        "  stop:0 #eef2f7, stop:1 #cfd9e4); border-top: 1px solid #a9b8c9; }"
        "QWidget#outlookButtons QToolButton { border: 1px solid transparent; padding: 3px;"
        "  border-radius: 2px; }"
        "QWidget#outlookButtons QToolButton:hover { background: #fff1be; border-color: #e3c14f; }"
        "QWidget#outlookButtons QToolButton:checked { background: #ffd88a;"
        "  border-color: #c2913c; }"));
    m_caption = new QLabel(this);
    m_caption->setObjectName(QStringLiteral("outlookCaption"));
    m_stack = new QStackedWidget(this);
    auto* buttonRow = new QWidget(this);
    buttonRow->setObjectName(QStringLiteral("outlookButtons"));
    buttonRow->setAttribute(Qt::WA_StyledBackground, true);
    m_buttons = new QHBoxLayout(buttonRow);
    m_buttons->setContentsMargins(4, 2, 4, 2);
    m_buttons->setSpacing(2);
    // The stretch stays the last item of the row, which packs the page buttons to the left.
    m_buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_caption);
    layout->addWidget(m_stack, 1);
    layout->addWidget(buttonRow);
}

int COutlookBar::addPage(QWidget* page, const QString& caption, const QIcon& icon) {
    const int index = pageCount();
    // A page built as a dialog carries window flags; plain widget flags let it sit inside the
    // stack instead of opening as a window of its own.
    page->setWindowFlags(Qt::Widget);
    m_stack->addWidget(page);
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize(QSize(24, 24));
    button->setToolTip(caption);
    button->setObjectName(QStringLiteral("outlookPage%1").arg(index));
    connect(button, &QToolButton::clicked, this, [this, index] { setActivePage(index); });
    // Inserts before the trailing stretch: with two buttons and the stretch the count is 3, so the
    // new button goes in at position 2.
    m_buttons->insertWidget(m_buttons->count() - 1, button);
    // The entry must be stored before setActivePage runs, as that checks the index against
    // m_pages.
    m_pages.push_back({page, caption, button, true});
    if (m_active < 0) {
        setActivePage(index);
    } else {
        button->setChecked(false);
    }
    return index;
}

QWidget* COutlookBar::page(int index) const {
    return index >= 0 && index < pageCount() ? m_pages[index].page : nullptr;
}

QString COutlookBar::pageCaption(int index) const {
    return index >= 0 && index < pageCount() ? m_pages[index].caption : QString();
}

void COutlookBar::setPageVisible(int index, bool visible) {
    if (index < 0 || index >= pageCount()) {
        return;
    }
    m_pages[index].visible = visible;
    m_pages[index].button->setVisible(visible);
    // Hiding the active page hands over to the lowest visible index, not to the nearest neighbour.
    if (!visible && m_active == index) {
        for (int i = 0; i < pageCount(); ++i) {
            if (m_pages[i].visible) {
                setActivePage(i);
                return;
            }
        }
    }
}

bool COutlookBar::isPageVisible(int index) const {
    return index >= 0 && index < pageCount() && m_pages[index].visible;
}

bool COutlookBar::setActivePage(int index) {
    if (!isPageVisible(index)) {
        return false;
    }
    const bool changed = index != m_active;
    m_active = index;
    m_stack->setCurrentWidget(m_pages[index].page);
    m_caption->setText(m_pages[index].caption);
    for (int i = 0; i < pageCount(); ++i) {
        // Clicking the button of the active page toggles it off, so the checks are set again even
        // when the page did not change.
        m_pages[i].button->setChecked(i == index);
    }
    // Selecting the active page again succeeds without a signal, so listeners see real changes
    // only.
    if (changed) {
        emit activePageChanged(index);
    }
    return true;
}

bool COutlookBar::isPageShown(int index) const {
    return index == m_active && isVisible();
}

QRect COutlookBar::tabAreaGlobal() const {
    // Covers the stack alone, without the caption above it and the button row below.
    return QRect(m_stack->mapToGlobal(QPoint(0, 0)), m_stack->size());
}
