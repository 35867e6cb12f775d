#pragma once

#include <QColor>
#include <QToolBar>

#include <functional>

// A toolbar on one solid dark background, used by the graph and display pages. Its buttons take
// their enabled and check states from the page that holds it, not from the main frame.
class CColoredToolBar : public QToolBar {
    Q_OBJECT
public:
    static inline const QColor kBackground{0, 13, 25};

    explicit CColoredToolBar(QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_background; }

    // The owning page's command-state handler, run for every action on updateCommandStates().
    void setCommandStateHandler(std::function<void(QAction*)> handler);
    void updateCommandStates();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background = kBackground;
    std::function<void(QAction*)> m_stateHandler;
};
