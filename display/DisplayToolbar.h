#pragma once

#include <QToolBar>

class QAction;
class QMoveEvent;
class QResizeEvent;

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

protected:
    // The toolbar has a native window of its own but paints into the window's shared backing
    // store, and the window system reports each geometry its native window went through. Under
    // load a report of an earlier geometry can arrive after a later one was set; the toolbar
    // follows each report, and paints on a resize, but on a move Qt only moves it. The picture in
    // the backing store at the new place was then painted for another place, and the next expose
    // of the native window shows it. So every move and resize paints the toolbar again, and the
    // part of the page it left.
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
