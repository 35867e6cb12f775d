#pragma once

#include "analysis/GraphGeometry.h"
#include "analysis/GraphPageHost.h"
#include "analysis/GraphPainting.h"
#include "platform/ScreenPacedCall.h"
#include "shell/CColoredDialog.h"

#include <QPoint>

#include <map>
#include <span>

class CColoredToolBar;
class QAction;
class QPainter;

// What the crosshair and tracking pages share: a dark page with its graphs below a band that
// holds the toolbar at its right edge; the toolbar's buttons filed under their commands; the
// paint (graphs, then the rubber band of a zoom drag) into an off-screen picture; the layout on
// each resize; whether the page is shown.
class CGraphPage : public CColoredDialog {
    Q_OBJECT
public:
    // The band above the graphs that the toolbar takes.
    static constexpr int kToolbarBand = 50;

    struct ToolbarButton {
        int command;
        lumetra::analysis::GraphGlyph glyph;
        const char* tip;
    };

    bool isShown() const { return m_shown; }
    // The toolbar's button of a command (for the frame's and the tests' eyes).
    QAction* toolbarAction(int command) const;

protected:
    CGraphPage(int templateId, const QString& pageName, const QString& toolbarName,
               lumetra::analysis::GraphPageHost& host, QWidget* parent);

    // The buttons in their order; each is filed under its command.
    void addToolbarButtons(std::span<const ToolbarButton> buttons);
    // The buttons' pictures for their state (`on` pressed, `dimmed` unavailable; one entry per
    // button), the toolbar at the right edge, and the band redrawn unless `skipInvalidate`.
    // `imageSide` is the unscaled side of a button picture.
    void showToolbarState(std::span<const ToolbarButton> buttons, const bool* on,
                          const bool* dimmed, std::span<const int> imageIds, int imageSide,
                          bool skipInvalidate);
    // Redraws the graphs below the toolbar band.
    void invalidateGraphs();
    // The same for new data of a running capture: at most once per screen refresh, showing the
    // newest data (the graphs' figures themselves follow every frame).
    void invalidateGraphsForNewData() { m_newDataRedraw.request(); }

    // The page's own parts: the graphs' rectangles for the page's size, the graphs drawn, the
    // toolbar brought to the page's state (without a redraw of the band when skipInvalidate),
    // and what follows a show or a hide.
    virtual void layoutGraphs() = 0;
    virtual void drawGraphs(QPainter& painter) = 0;
    virtual void refreshToolbarState(bool skipInvalidate) = 0;
    virtual void shownChanged() = 0;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    lumetra::analysis::GraphPageHost& m_host;
    CColoredToolBar* m_toolbar = nullptr;
    std::map<int, QAction*> m_actions;
    // A zoom drag: its rubber band is drawn over the graphs.
    bool m_dragging = false;
    QPoint m_dragStart;
    QPoint m_dragEnd;
    bool m_ignoreNextButtonUp = false;
    bool m_shown = false;

private:
    struct ButtonLook {
        bool on = false;
        bool dimmed = false;
        int side = 0;
        int imageId = 0;
        bool operator==(const ButtonLook&) const = default;
    };

    void placeToolbar();

    bool m_painting = false;
    std::map<const QAction*, ButtonLook> m_buttonLooks;
    lumetra::platform::ScreenPacedCall m_newDataRedraw{[this] { invalidateGraphs(); }};
};
