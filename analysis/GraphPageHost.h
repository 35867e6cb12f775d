#pragma once

namespace lumetra::analysis {

// What the crosshair and tracking pages need of the main frame. GUI thread. The defaults describe
// a program with nothing captured or buffered.
class GraphPageHost {
public:
    virtual ~GraphPageHost() = default;

    virtual bool capturing() const { return false; }
    virtual int bufferedImages() const { return 0; }
    virtual bool animating() const { return false; }
    // The relative-position mode (its page) is on.
    virtual bool relativeModeOn() const { return false; }
    virtual bool fourMegapixelSensor() const { return true; }
    // The display scale factor by which the toolbars choose their image sets.
    virtual double displayScale() const { return 1.0; }
    // Measures the shown buffer image again (UM_RELOAD_BUFFER_IMAGE).
    virtual void reloadBufferImage() {}
    // A user origin (um) picked on the tracking page, for the relative-position measurement.
    virtual void applyOrigin(int /*x*/, int /*y*/) {}
    // The results the remote queries read have changed.
    virtual void graphsChanged() {}

    // A still image can be measured again or exported: capture stopped, something buffered, no
    // animation.
    bool showingStoredImage() const { return !capturing() && bufferedImages() > 0 && !animating(); }
};

} // namespace lumetra::analysis
