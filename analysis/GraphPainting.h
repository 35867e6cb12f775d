#pragma once

#include "analysis/GraphGeometry.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <functional>
#include <map>
#include <string>

class CColoredToolBar;
class QAction;
class QPainter;
class QWidget;

namespace lumetra::analysis {

inline const QColor kGraphBackground{0, 13, 25};
inline const QColor kGraphBlue{0, 174, 239};
inline const QColor kGraphYellow{255, 226, 38};
inline const QColor kGraphGreen{57, 181, 74};
inline const QColor kGraphRed{237, 28, 36};

// Draws a graph text at its anchor in the painter's current font.
void drawGraphText(QPainter& painter, const GraphText& text, const QColor& colour);
// The plot rectangle: filled with the graph background, framed white.
void drawGraphBackground(QPainter& painter, const GraphRect& rect);

// Dresses a graph page as a child widget named pageName, dark with white text, and gives it its
// borderless toolbar named toolbarName.
CColoredToolBar* setUpGraphPage(QWidget& page, const QString& pageName, const QString& toolbarName);
// Adds a toolbar button that carries its command as data, and files it under the command.
QAction* addGraphToolbarButton(CColoredToolBar& toolbar, std::map<int, QAction*>& actions,
                               int command, const char* tip);

// The pictures of the graph pages' toolbar buttons (drawn here; the ids name the original set).
enum class GraphGlyph {
    Export,
    Picture,
    Clear,
    Zoom,
    Gaussian,
    LogScale,
    Pointer,
    HalfMaximum,
    OneOverE2,
    SetOrigin
};
// `on` draws the pressed look, `dimmed` the unavailable one.
QIcon graphToolbarIcon(GraphGlyph glyph, bool on, bool dimmed, int side);

// The save-file question of the graph pages' exports: the chosen path, empty when cancelled.
// Tests replace it.
using SaveFileChooser = std::function<QString(const QString& filter, const QString& suffix)>;
QString chooseSaveFile(const QString& filter, const QString& suffix);
void setSaveFileChooser(SaveFileChooser chooser);

// Writes a page's text export to path. When that fails an error box says that `what` (e.g.
// "The tracked centres") could not be written, and false comes back.
bool writeExportText(const QString& path, const std::string& text, const std::string& what);

} // namespace lumetra::analysis
