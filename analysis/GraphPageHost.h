#pragma once

namespace lumetra::analysis {

// What the crosshair and tracking pages need of the main frame. GUI thread.
class GraphPageHost {
public:
    virtual ~GraphPageHost() = default;

    virtual bool capturing() const = 0;
    virtual int bufferedImages() const = 0;
    virtual bool animating() const = 0;
    // The relative-position mode (its page) is on.
    virtual bool relativeModeOn() const = 0;
    virtual bool fourMegapixelSensor() const = 0;
    // The display scale factor by which the toolbars choose their image sets.
    virtual double displayScale() const = 0;
    // Measures the shown buffer image again (UM_RELOAD_BUFFER_IMAGE).
    virtual void reloadBufferImage() = 0;
    // A user origin (um) picked on the tracking page, for the relative-position measurement.
    virtual void applyOrigin(int x, int y) = 0;
    // The results the remote queries read have changed.
    virtual void graphsChanged() = 0;

    // A still image can be measured again or exported: capture stopped, something buffered, no
    // animation.
    bool showingStoredImage() const { return !capturing() && bufferedImages() > 0 && !animating(); }
};

} // namespace lumetra::analysis
