#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

// The pane of display pages on the left of the frame: a caption with the active page's name, the
// active page, and a row of page buttons at the bottom. Pages can be hidden (their button goes
// too) without being destroyed.
class COutlookBar : public QWidget {
    Q_OBJECT
public:
    explicit COutlookBar(QWidget* parent = nullptr);

    int addPage(QWidget* page, const QString& caption, const QIcon& icon);
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    QWidget* page(int index) const;
    QString pageCaption(int index) const;

    void setPageVisible(int index, bool visible);
    bool isPageVisible(int index) const;
    // Activates a shown page; false (nothing changes) for a hidden or unknown one.
    bool setActivePage(int index);
    int activePage() const { return m_active; }
    // Whether `index` is the active page of a visible pane.
    bool isPageShown(int index) const;
    // The area of the pages in global coordinates (the wheel over it goes to the displays).
    QRect tabAreaGlobal() const;

signals:
    void activePageChanged(int index);

private:
    struct Entry {
        QWidget* page;
        QString caption;
        QToolButton* button;
        bool visible;
    };
    std::vector<Entry> m_pages;
    int m_active = -1;
    QLabel* m_caption;
    QStackedWidget* m_stack;
    QHBoxLayout* m_buttons;
};
