#pragma once

#include "display/GlPlotView.h"
#include "display/LiveFrameGate.h"
#include "display/OverlayGeometry.h"
#include "display/RoiSelection.h"
#include "display/View2DGeometry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class QOpenGLShaderProgram;

namespace lumetra::display {
class DisplayHost;
}

// One detected M² beam as the 2D view draws it: centre and bounds as fractions of the frame's
// width and height, centred on the frame (x right, y up), diameters as fractions of the frame's
// width and height, orientation in degrees.
struct M2BeamOverlay {
    float centreX = 0;
    float centreY = 0;
    float orientation = 0;
    float diameterX = 0;
    float diameterY = 0;
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
};

// The 2D image view: the current frame as a false-colour or grey texture with pan and zoom, the
// crosshair, beam ellipse, region and M² overlays, and the mouse tools. SetImage may be called
// from the processing thread; everything else runs on the GUI thread, which alone touches GL.
// The image and its texture hold palette levels, two bytes a texel; the draw looks their colours
// up in a palette texture.
class CPlot2D : public GlPlotView {
    Q_OBJECT
public:
    // Key codes the keyboard filter passes in place of mouse flags.
    static constexpr unsigned kKeyLeft = 0x25;
    static constexpr unsigned kKeyUp = 0x26;
    static constexpr unsigned kKeyRight = 0x27;
    static constexpr unsigned kKeyDown = 0x28;

    explicit CPlot2D(QWidget* parent = nullptr);
    ~CPlot2D() override;

    // Converts one frame into the image and asks for a redraw (unless noSignal). Skipped while
    // the view is not redrawn, unless noSignal or a one-shot update asks for the frame. A live
    // frame (one of a running capture) is also skipped while the last converted one still waits
    // to be drawn: the view draws at most ten times a second, so converting every frame would
    // throw most of them away.
    void SetImage(const lumetra::display::PlotFrame& frame);
    // Frames converted so far (tests count them against the draws).
    int conversions() const { return m_conversions.load(); }
    // Drops the image: the view shows the empty area.
    void ClearImage();
    // Drops the GL copy of the image; the next draw uploads it again.
    void releaseWhileHidden() override;

    bool OnMouseWheel(unsigned flags, int delta, QPoint point) override;
    void OnMouseMove(unsigned flags, QPoint point);

    void ResetRoi();
    void SetRoiRect(int left, int top, int bottom, int right);
    void ApplyRoiSelection();
    void ApplyRoiAsActiveArea();
    lumetra::display::Roi roi() const { return m_roi; }

    void resetView();
    void setNormalise(bool on) { m_normalise.store(on); }
    bool normalise() const { return m_normalise.load(); }
    void setNormaliser(int peak) { m_normaliser.store(peak); }
    void setOneShotUpdate() { m_oneShot.store(true); }
    void setEllipseShown(bool shown);
    bool ellipseShown() const { return m_ellipseShown; }
    void setRoiTool(bool on) { m_roiTool = on; }
    bool roiTool() const { return m_roiTool; }
    void setCrosshairTool(bool on) { m_crosshairTool = on; }
    bool crosshairTool() const { return m_crosshairTool; }
    void setM2Overlays(bool m2Mode, std::vector<M2BeamOverlay> beams);
    std::vector<M2BeamOverlay> m2Overlays() const;
    bool hasImage() const;

    // What the picture writers save: the image's colours as shown (thinned), RGB rows top row
    // last.
    struct Texture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> rgb;
    };
    Texture texture() const;
    lumetra::display::View2DTransform transform() const;
    // How often the texture has been sent to GL: once per changed image, never per pan or zoom.
    int textureUploads() const { return m_uploads; }

signals:
    // A button release cleared the page's region-tool state.
    void roiToolStateCleared();
    // A crosshair drag or pick ended the crosshair tool.
    void crosshairToolEnded();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Overlay {
        float crossU = 0, crossV = 0, crossAngle = 0;
        float ellipseU = 0, ellipseV = 0, ellipseAngle = 0;
        float axisA = -1.0f, axisB = 0;
    };

    void OnLButtonDown(QPoint point);
    void OnLButtonUp(QPoint point);
    void drawCrosshair(const lumetra::display::View2DTransform& view, const Overlay& o);
    void drawEllipse(const lumetra::display::View2DTransform& view, double u, double v,
                     double theta, double a, double b);
    void drawBeamRectangle(const lumetra::display::View2DTransform& view,
                           const M2BeamOverlay& beam);
    void drawRoi(const lumetra::display::View2DTransform& view);
    void drawLoop(const lumetra::display::ViewPoint* points, std::size_t count);
    void overlayColour();
    lumetra::display::ImagePixel pixelAt(QPoint point) const;
    void releaseTexture();
    // With the context current: the textures with no store yet, and the textures deleted.
    void makeTexture();
    void deleteTexture();
    // With the context current and the textures bound: the palette texture of the image's
    // palette, and the image's levels.
    void uploadPalette(bool grey);
    void uploadLevels();
    void updateCursor(QPoint point);

    bool m_glReady = false;

    // Guards the image, its size and step, the view transform, the overlays and the M² copy;
    // held while a frame is converted into the image and while a paint reads it.
    mutable std::mutex m_mutex;
    std::vector<std::uint16_t> m_levels;
    bool m_greyImage = false;
    int m_bits = 12;
    bool m_hasImage = false;
    int m_generation = 0;
    lumetra::display::View2DTransform m_view;
    Overlay m_overlay;
    bool m_m2Mode = false;
    std::vector<M2BeamOverlay> m_m2Beams;

    std::vector<std::uint8_t> m_palette;

    std::atomic<bool> m_normalise{false};
    std::atomic<int> m_normaliser{1};
    std::atomic<bool> m_oneShot{false};
    lumetra::display::LiveFrameGate m_liveGate;
    std::atomic<int> m_conversions{0};

    // GUI-thread state.
    unsigned m_texture = 0;
    unsigned m_paletteTexture = 0;
    int m_paletteGrey = -1; // the palette the palette texture holds: 1 grey, 0 colour, -1 none
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    QMetaObject::Connection m_contextGone;
    int m_uploadedGeneration = -1;
    int m_storeWidth = 0; // the size of the texture's store
    int m_storeHeight = 0;
    int m_uploads = 0;
    bool m_ellipseShown = true;
    lumetra::display::Roi m_roi;
    bool m_roiTool = false;
    bool m_crosshairTool = false;
    bool m_roiBand = false;
    bool m_roiCompleted = false;
    bool m_roiFinal = false;
    bool m_crossClick = false;
    bool m_dragging = false;
    QPointF m_dragStart;
    float m_dragStartU = 0, m_dragStartV = 0;
    QPointF m_last;
    bool m_leftDown = false;
};
