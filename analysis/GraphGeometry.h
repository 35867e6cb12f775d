#pragma once

#include <string>

namespace lumetra::analysis {

// Screen geometry shared by the two graph models, in the owning page's client coordinates.
struct GraphPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GraphPoint&) const = default;
};

struct GraphRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(GraphPoint p) const {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    // The point moved into the rectangle (edges included).
    GraphPoint clamp(GraphPoint p) const;
};

// The data range a plot shows: x left to right, y bottom to top.
struct GraphRange {
    float xMin = 0.0f;
    float xMax = 0.0f;
    float yMin = 0.0f;
    float yMax = 0.0f;
};

// Narrows `range`, shown in the plot rectangle `rect`, to what a zoom drag between the corners a
// and b (either order) covers. False, range untouched, when the drag or the plot is empty.
bool zoomRangeToDrag(const GraphRect& rect, GraphPoint a, GraphPoint b, GraphRange& range);

// A text anchored at a point: the graphs' labels are right-aligned, centred or left-aligned on it.
struct GraphText {
    enum class Align { Left, Right, Centre, RightMiddle };
    std::string text;
    GraphPoint at;
    Align align = Align::Left;
};

// printf-style formatting in the C locale into a std::string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace lumetra::analysis
