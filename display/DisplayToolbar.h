#pragma once

#include <QToolBar>

class QAction;

// The small toolbar at the top right of a display page: flat square buttons on the page colour,
// whose pictures show each switch's state.
class DisplayToolbar : public QToolBar {
    Q_OBJECT
public:
    enum class Glyph { Region, Save, Reset, Ellipse, Crosshair, GreyScale, TopView };

    explicit DisplayToolbar(QWidget* parent);

    QAction* addButton(Glyph glyph, int commandId, const QString& tip);
    // Draws the button's picture for its state at the page's display scale; imageId names the
    // picture set in use (kept on the action for whoever inspects the toolbar).
    void setImage(QAction* action, Glyph glyph, bool available, bool on, int imageId,
                  int drawnSide);
};
