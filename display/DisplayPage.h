#pragma once

#include <QWidget>

#include <atomic>

class DisplayToolbar;
class GlPlotView;

namespace lumetra::display {
class DisplayHost;
}

// What the 2D and 3D pages share: the page colour, the toolbar in the top right corner over the
// view, and the view's redraw thread running exactly while the page is shown.
class DisplayPage : public QWidget {
    Q_OBJECT
public:
    void setHost(lumetra::display::DisplayHost* host);
    bool isShown() const { return m_shown.load(); }
    virtual void UpdateToolbarImages(int noInvalidate) = 0;

protected:
    DisplayPage(QWidget* parent, const char* name);
    // The page's view, which fills the page (set by the page's constructor).
    void setView(GlPlotView* view) { m_view = view; }
    void placeToolbar();
    // Runs when the page has been shown and its redraw thread started.
    virtual void onShown() {}

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    lumetra::display::DisplayHost* m_host = nullptr;
    DisplayToolbar* m_toolbar = nullptr;
    std::atomic<bool> m_shown{false};

private:
    GlPlotView* m_view = nullptr;
};
