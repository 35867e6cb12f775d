/*
 * Draws a camera image as palette levels that a shader turns into colours, lays the crosshair,
 * beam outlines and region over it, and turns mouse input into pan, zoom, crosshair moves and
 * region choices. SetImage() converts a frame into m_levels and raises m_generation; paintGL()
 * uploads the levels when that number has changed, then lets the next live frame in. m_mutex
 * guards the image, view transform and overlays they share. The region and tool flags are used
 * without it by the mouse handlers and paintGL(), so they belong to the GUI thread. Results go to
 * m_host, which may be null.
 */
#include "display/CPlot2D.h"

#include "display/DisplayHost.h"
#include "display/DisplayPalette.h"
#include "display/FileDrop.h"
#include "display/PixelConversion.h"
#include "platform/NamedEvent.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include <cmath>
#include <numbers>

using namespace lumetra::display;
using lumetra::platform::NamedEvent;
using namespace std::chrono_literals;

namespace {
constexpr const char* kRedrawEvent = "Need2DRedraw";
constexpr float kOverlay[3] = {222.0f / 255.0f, 226.0f / 255.0f, 232.0f / 255.0f};
constexpr float kDegrees = static_cast<float>(std::numbers::pi / 180.0);
constexpr unsigned kLeftButton = 0x0001;

// The palette texture's width: a power of two above the palette's 1,792 entries.
constexpr int kPaletteTexels = 2048;

// The texel's level, read back from its 16-bit store, picks the palette texel of that number.
constexpr const char* kVertexShader = R"(#version 120
void main() {
    gl_Position = ftransform();
    gl_TexCoord[0] = gl_MultiTexCoord0;
}
)";
// A 16-bit texel reads back as level / 65535, so scaling and rounding restore the whole number.
// Adding 0.5 before the division aims at the middle of the palette texel: level 3 samples 3.5 /
// 2048, clear of both neighbours.
constexpr const char* kFragmentShader = R"(#version 120
uniform sampler2D levels;
uniform sampler1D palette;
uniform float paletteTexels;
void main() {
    float level = floor(texture2D(levels, gl_TexCoord[0].st).r * 65535.0 + 0.5);
    gl_FragColor = vec4(texture1D(palette, (level + 0.5) / paletteTexels).rgb, 1.0);
}
)";

// Relies on the four arrow codes being consecutive, with left the lowest and down the highest.
bool isArrowKey(unsigned flags) {
    return flags >= CPlot2D::kKeyLeft && flags <= CPlot2D::kKeyDown;
}

} // namespace

CPlot2D::CPlot2D(QWidget* parent)
    : GlPlotView(parent, kRedrawEvent, 500ms), m_palette(DisplayPalette::build2D()) {
    // Without tracking, Qt sends moves only while a button is down, and the cursor could not
    // change as it passes over the crosshair.
    setMouseTracking(true);
    m_roi = RoiSelection::whole(2048, 2048);
}

CPlot2D::~CPlot2D() {
    // The redraw thread stops first, before anything it could ask to paint is taken down. The
    // disconnect follows so that a context destroyed later, by a base class, cannot call
    // releaseTexture() on a partly destroyed object.
    StopRedrawThread();
    disconnect(m_contextGone);
    releaseTexture();
}

void CPlot2D::releaseWhileHidden() {
    // The GL copy of the image (8 MB at full resolution) goes; the image stays, and the first
    // draw after showing makes a texture and uploads it again.
    if (!m_glReady || m_texture == 0 || context() == nullptr) {
        return;
    }
    // GL names can be deleted only while their context is current, hence the makeCurrent() and
    // doneCurrent() pair. The shader program is kept, as paintGL() makes new textures but does not
    // build a program.
    makeCurrent();
    deleteTexture();
    letRendererForget();
    doneCurrent();
}

// Frees the textures and the program, both when the view is destroyed and when its context is
// about to go. The checks let it run twice: the second call finds no texture and no program and
// does nothing.
void CPlot2D::releaseTexture() {
    if (m_glReady && (m_texture != 0 || m_program) && context() != nullptr) {
        makeCurrent();
        if (m_texture != 0) {
            deleteTexture();
        }
        m_program.reset();
        doneCurrent();
    }
}

void CPlot2D::makeTexture() {
    glGenTextures(1, &m_texture);
    glGenTextures(1, &m_paletteTexture);
    // New textures are empty, so the records of what was uploaded are cleared with them. -1
    // matches neither grey value (0 or 1), and a store of 0 x 0 makes uploadLevels() allocate
    // instead of updating in place.
    m_paletteGrey = -1;
    m_uploadedGeneration = -1;
    m_storeWidth = m_storeHeight = 0;
}

void CPlot2D::deleteTexture() {
    glDeleteTextures(1, &m_texture);
    glDeleteTextures(1, &m_paletteTexture);
    m_texture = m_paletteTexture = 0;
    m_paletteGrey = -1;
    m_uploadedGeneration = -1;
    m_storeWidth = m_storeHeight = 0;
}

// Converts one frame into m_levels and takes over its overlay, or drops the frame when nobody
// would see it. The checks before the lock cost no conversion. A one-shot request lets a frame
// through both of them, and a no-signal frame passes both as well.
void CPlot2D::SetImage(const lumetra::display::PlotFrame& frame) {
    const int width = frame.width;
    const int height = frame.height;
    const int bits = frame.bits;
    const bool grey = frame.grey;
    const bool noSignal = frame.noSignal;
    if (!m_redraw.running() && !noSignal && !m_oneShot.load()) {
        return; // hidden, and nobody asked for this frame
    }
    if (frame.live && !noSignal && !m_oneShot.load() && !m_liveGate.mayConvert()) {
        return; // the next frame after the draw is converted instead
    }
    // The request is used up by the first frame that gets this far, even one without a size, which
    // clears the image.
    m_oneShot.store(false);
    if (width <= 0 || height <= 0) {
        ClearImage();
        return;
    }
    {
        // One image, converted in place: a second one to convert into while the first is drawn
        // would be 8 MB more at full resolution. A live frame is converted only once
        // the last one has been drawn and uploaded, so the processing thread seldom waits here.
        std::lock_guard lock(m_mutex);
        // Large frames are thinned by a whole step: with a step of 2, 2048 x 1536 becomes 1024 x
        // 768. The divisions round down, so a remainder of columns or rows is left out.
        const int step = PixelConversion::thinningStep(width, height, frame.forceFull);
        const int w = width / step;
        const int h = height / step;
        m_levels.resize(static_cast<std::size_t>(w) * h);
        PixelConversion::toLevels(
            frame.pixels, width, height, step, grey,
            PixelConversion::divisor(bits, m_normalise.load(), m_normaliser.load()),
            m_levels.data());
        m_greyImage = grey;
        // The extents depend on the image size, so frames of an unchanged size leave them alone.
        if (w != m_view.textureWidth || h != m_view.textureHeight) {
            View2DGeometry::setHalfExtents(m_view, w, h);
        }
        m_view.step = step;
        m_bits = bits;
        m_hasImage = true;
        // Tells paintGL() that the texture is out of date. It changes under the same lock as the
        // levels, so a paint sees either the old image with its number or the new one with its
        // own.
        ++m_generation;
        // Positions become image units -1..1; the axes stay fractions so that the ellipse's
        // semi-axes are half the beam diameters.
        const auto& o = frame.overlay;
        // Doubling turns an offset from the centre, as a fraction of the image, into these units:
        // 0.25 becomes 0.5, halfway from the centre to the edge.
        m_overlay.crossU = 2.0f * o.crossX;
        m_overlay.crossV = 2.0f * o.crossY;
        m_overlay.crossAngle = o.crossAngle * kDegrees;
        m_overlay.ellipseU = 2.0f * o.ellipseX;
        m_overlay.ellipseV = 2.0f * o.ellipseY;
        m_overlay.ellipseAngle = o.ellipseAngle * kDegrees;
        m_overlay.axisA = o.axisA;
        m_overlay.axisB = o.axisB;
        // Only a frame with a signal is reported as waiting to be drawn, matching the redraw
        // request below, which a no-signal frame does not make.
        m_liveGate.converted(!noSignal);
        ++m_conversions;
    }
    if (!noSignal) {
        // Signalled after the lock is released, so a paint that follows at once need not wait for
        // this thread.
        NamedEvent::signal(kRedrawEvent);
    }
}

void CPlot2D::ClearImage() {
    {
        std::lock_guard lock(m_mutex);
        m_levels.clear();
        m_hasImage = false;
        // With the size at 0 x 0, the next real frame counts as a change of size and sets the
        // extents afresh.
        m_view.textureWidth = m_view.textureHeight = 0;
        ++m_generation;
    }
    NamedEvent::signal(kRedrawEvent);
}

bool CPlot2D::hasImage() const {
    std::lock_guard lock(m_mutex);
    return m_hasImage;
}

// Returns a copy of the image as 3 bytes per texel, coloured on the CPU from the same palette, so
// no GL context is needed. Its size is the thinned one; without an image it is empty.
CPlot2D::Texture CPlot2D::texture() const {
    std::lock_guard lock(m_mutex);
    if (!m_hasImage) {
        return {};
    }
    Texture texture{m_view.textureWidth, m_view.textureHeight, {}};
    texture.rgb.resize(m_levels.size() * 3);
    PixelConversion::levelsToRgb(m_levels.data(), m_levels.size(), m_greyImage, m_palette.data(),
                                 texture.rgb.data());
    return texture;
}

View2DTransform CPlot2D::transform() const {
    std::lock_guard lock(m_mutex);
    return m_view;
}

std::vector<M2BeamOverlay> CPlot2D::m2Overlays() const {
    std::lock_guard lock(m_mutex);
    return m_m2Beams;
}

// Mode and beams change under one lock, so a paint never pairs the new mode with the old beams. No
// redraw is requested here; the change shows with the next paint.
void CPlot2D::setM2Overlays(bool m2Mode, std::vector<M2BeamOverlay> beams) {
    std::lock_guard lock(m_mutex);
    m_m2Mode = m2Mode;
    m_m2Beams = std::move(beams);
}

void CPlot2D::setEllipseShown(bool shown) {
    m_ellipseShown = shown;
}

// Pan and zoom return to their start, while the image size, thinning step and window shape in the
// same transform stay, as they describe the current frame and widget.
void CPlot2D::resetView() {
    {
        std::lock_guard lock(m_mutex);
        m_view.panX = m_view.panY = 0.0f;
        m_view.zoom = 1.0f;
    }
    NamedEvent::signal(kRedrawEvent);
}

// --- OpenGL -------------------------------------------------------------------------------------

void CPlot2D::initializeGL() {
    m_glReady = initializeOpenGLFunctions();
    if (!m_glReady) {
        return;
    }
    makeTexture();
    m_program = std::make_unique<QOpenGLShaderProgram>();
    if (!m_program->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader) ||
        !m_program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader) ||
        !m_program->link()) {
        qWarning("2D view: the palette shader did not build: %s", qPrintable(m_program->log()));
        // Dropping the program sends every paint down the plain background path, since the levels
        // cannot be coloured without it.
        m_program.reset();
    }
    // A reparented widget gets a new context; the textures die with the old one.
    disconnect(m_contextGone);
    m_contextGone =
        connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &CPlot2D::releaseTexture);
}

void CPlot2D::resizeGL(int w, int h) {
    // A widget without height would divide by zero, so the last ratio stays. A window of 1600 x
    // 800 gives 2.0.
    if (w > 0 && h > 0) {
        std::lock_guard lock(m_mutex);
        m_view.k = static_cast<float>(w) / static_cast<float>(h);
    }
}

void CPlot2D::overlayColour() {
    glColor3f(kOverlay[0], kOverlay[1], kOverlay[2]);
}

void CPlot2D::paintGL() {
    if (!m_glReady) {
        return;
    }
    // Qt shares the context's state with its own painting, so every paint sets all of it.
    const qreal dpr = devicePixelRatioF();
    // Widget sizes are in logical units but the viewport is in device pixels: 800 x 600 at a ratio
    // of 2 needs 1600 x 1200.
    glViewport(0, 0, static_cast<GLsizei>(width() * dpr), static_cast<GLsizei>(height() * dpr));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glShadeModel(GL_SMOOTH);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LINE_STIPPLE);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glLineWidth(1.0f);
    glClearColor(kOverlay[0], kOverlay[1], kOverlay[2], 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    std::lock_guard lock(m_mutex);
    // Once this paint has read the image (the guard ends before the lock does), the next live
    // frame may be converted into it.
    struct Drawn {
        // A destructor does this so that the early return for a missing image reports the paint
        // too; otherwise live frames could go on waiting for a draw.
        LiveFrameGate& gate;
        ~Drawn() { gate.drawn(); }
    } drawn{m_liveGate};
    // The texture was deleted while the view was hidden. The paint has the context current, so it
    // can be made again here.
    if (m_hasImage && m_texture == 0) {
        makeTexture();
    }
    if (!m_hasImage || m_texture == 0 || !m_program) {
        // The matrices are still the identity here, so corners at -1 and 1 cover the whole
        // viewport, whatever the pan and zoom.
        overlayColour();
        glBegin(GL_QUADS);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(1, 1);
        glVertex2f(-1, 1);
        glEnd();
        unsetCursor();
        return;
    }

    // The palette sits on unit 1 and the levels on unit 0, the numbers given to the samplers
    // below. Each texture must be bound before its upload, because the upload calls act on
    // whatever is bound to the active unit.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_1D, m_paletteTexture);
    uploadPalette(m_greyImage);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Levels are numbers, not colours: a texel is never blended with its neighbours.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    if (m_uploadedGeneration != m_generation) {
        uploadLevels();
    }

    const View2DTransform view = m_view;
    // GL applies the last matrix call to the vertices first, so they are panned and then zoomed: a
    // pan of 0.1 at zoom 4 moves the image by 0.4. The matrix stays in force for the overlays,
    // which therefore move with the image.
    glScalef(view.zoom, view.zoom, view.zoom);
    glTranslatef(view.panX, view.panY, 0.0f);
    const float sx = view.sx;
    const float sy = view.sy();
    m_program->bind();
    m_program->setUniformValue("levels", 0);
    m_program->setUniformValue("palette", 1);
    m_program->setUniformValue("paletteTexels", static_cast<GLfloat>(kPaletteTexels));
    glBegin(GL_QUADS);
    // Texture coordinate 0, 0 is the first texel of m_levels, so its first row lies along the
    // lower edge of the quad.
    glTexCoord2f(0, 0);
    glVertex2f(-sx, -sy);
    glTexCoord2f(1, 0);
    glVertex2f(sx, -sy);
    glTexCoord2f(1, 1);
    glVertex2f(sx, sy);
    glTexCoord2f(0, 1);
    glVertex2f(-sx, sy);
    glEnd();
    // The overlays are drawn in plain glColor, so the palette shader and both textures must be off
    // before them.
    m_program->release();
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_1D, 0);
    glActiveTexture(GL_TEXTURE0);

    // M2 mode replaces the single crosshair and ellipse with an ellipse and a rectangle for each
    // beam. Beam centres are doubled into image units like the overlay of a frame, while the
    // diameters stay fractions.
    if (!m_m2Mode) {
        drawCrosshair(view, m_overlay);
        if (m_ellipseShown) {
            drawEllipse(view, m_overlay.ellipseU, m_overlay.ellipseV, m_overlay.ellipseAngle,
                        m_overlay.axisA, m_overlay.axisB);
        }
    } else {
        for (const M2BeamOverlay& beam : m_m2Beams) {
            if (m_ellipseShown) {
                drawEllipse(view, 2.0 * beam.centreX, 2.0 * beam.centreY,
                            beam.orientation * kDegrees, beam.diameterX, beam.diameterY);
            }
            drawBeamRectangle(view, beam);
        }
    }
    // The region shows while it is dragged (band), between release and use (completed) and after
    // it has become the detection area (final).
    if (m_roiBand || m_roiCompleted || m_roiFinal) {
        drawRoi(view);
    }
}

// Fills the palette texture bound to the active unit, and only when the image changes between grey
// and colour. The levels 0, 1, 2 and so on are run through levelsToRgb(), so texel n holds the
// colour texture() would give level n. Texels beyond the last level stay black.
void CPlot2D::uploadPalette(bool grey) {
    if (m_paletteGrey == static_cast<int>(grey)) {
        return;
    }
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(kPaletteTexels) * 3, 0);
    std::vector<std::uint16_t> levels(grey ? 256 : DisplayPalette::kEntries);
    for (std::size_t i = 0; i < levels.size(); ++i) {
        levels[i] = static_cast<std::uint16_t>(i);
    }
    PixelConversion::levelsToRgb(levels.data(), levels.size(), grey, m_palette.data(),
                                 texels.data());
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGB8, kPaletteTexels, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 texels.data());
    m_paletteGrey = static_cast<int>(grey);
}

void CPlot2D::uploadLevels() {
    // Rows of 16-bit texels are packed to 2 bytes. The default alignment of 4 would expect two
    // extra bytes after each row of an odd width and skew the image: 5 texels are 10 bytes, but GL
    // would step by 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Frames of one size go into the texture's store in place: a new store on every upload
    // (8 MB at full resolution, beside the last one while the renderer still reads it) kept the
    // heap growing.
    if (m_storeWidth == m_view.textureWidth && m_storeHeight == m_view.textureHeight) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m_view.textureWidth, m_view.textureHeight,
                        GL_LUMINANCE, GL_UNSIGNED_SHORT, m_levels.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE16, m_view.textureWidth, m_view.textureHeight, 0,
                     GL_LUMINANCE, GL_UNSIGNED_SHORT, m_levels.data());
        m_storeWidth = m_view.textureWidth;
        m_storeHeight = m_view.textureHeight;
    }
    m_uploadedGeneration = m_generation;
    ++m_uploads;
}

void CPlot2D::drawLoop(const ViewPoint* points, std::size_t count) {
    // A line loop joins the last point to the first, so callers do not repeat the first one.
    glBegin(GL_LINE_LOOP);
    for (std::size_t i = 0; i < count; ++i) {
        glVertex2d(points[i].x, points[i].y);
    }
    glEnd();
}

void CPlot2D::drawCrosshair(const View2DTransform& view, const Overlay& o) {
    const auto segments = View2DGeometry::crosshairSegments(view, o.crossU, o.crossV, o.crossAngle);
    glLineWidth(1.5f);
    overlayColour();
    glBegin(GL_LINES);
    for (const ViewSegment& s : segments) {
        glVertex2d(s.from.x, s.from.y);
        glVertex2d(s.to.x, s.to.y);
    }
    glEnd();
    glLineWidth(1.0f);
}

void CPlot2D::drawEllipse(const View2DTransform& view, double u, double v, double theta, double a,
                          double b) {
    const auto loop = View2DGeometry::ellipseVertices(view, u, v, theta, a, b);
    if (loop.empty()) {
        return;
    }
    // A dark rim under the light line keeps the outline visible on any palette colour.
    glColor3f(0, 0, 0);
    glLineWidth(4.0f);
    drawLoop(loop.data(), loop.size());
    overlayColour();
    glLineWidth(1.5f);
    drawLoop(loop.data(), loop.size());
    glLineWidth(1.0f);
}

void CPlot2D::drawBeamRectangle(const View2DTransform& view, const M2BeamOverlay& beam) {
    const auto box = View2DGeometry::beamRectangle(view, 2.0 * beam.left, 2.0 * beam.right,
                                                   2.0 * beam.top, 2.0 * beam.bottom);
    if (!box) {
        return;
    }
    glColor3f(0, 0, 0);
    glLineWidth(4.0f);
    drawLoop(box->data(), box->size());
    overlayColour();
    glLineWidth(1.5f);
    drawLoop(box->data(), box->size());
    glLineWidth(1.0f);
}

void CPlot2D::drawRoi(const View2DTransform& view) {
    // The corners run around the edge; in another order the loop would draw the diagonals.
    const ViewPoint corners[4] = {
        View2DGeometry::pixelToView(view, m_roi.left, m_roi.top),
        View2DGeometry::pixelToView(view, m_roi.right, m_roi.top),
        View2DGeometry::pixelToView(view, m_roi.right, m_roi.bottom),
        View2DGeometry::pixelToView(view, m_roi.left, m_roi.bottom),
    };
    glLineWidth(1.5f);
    // Each bit of the pattern lasts 4 pixels, and 0xAAAA alternates between 0 and 1, so the line
    // is 4 pixels off, 4 on. Stippling is switched off again because the other outlines are solid.
    glLineStipple(4, 0xAAAA);
    glEnable(GL_LINE_STIPPLE);
    overlayColour();
    drawLoop(corners, 4);
    glDisable(GL_LINE_STIPPLE);
    glLineWidth(1.0f);
}

// --- Mouse and keys -----------------------------------------------------------------------------

ImagePixel CPlot2D::pixelAt(QPoint point) const {
    std::lock_guard lock(m_mutex);
    return View2DGeometry::screenToImagePixel(m_view, point.x(), point.y(), width(), height());
}

void CPlot2D::updateCursor(QPoint point) {
    // Only an armed crosshair tool changes the cursor. During a drag the move cursor stays, even
    // if the pointer leaves the crosshair.
    if (!m_crosshairTool || m_dragging || !hasImage()) {
        return;
    }
    bool hit = false;
    {
        std::lock_guard lock(m_mutex);
        hit = View2DGeometry::hitTestCrosshair(m_view, m_overlay.crossU, m_overlay.crossV,
                                               point.x(), point.y(), width(), height());
    }
    setCursor(hit ? Qt::SizeAllCursor : Qt::ArrowCursor);
}

bool CPlot2D::OnMouseWheel(unsigned flags, int delta, QPoint point) {
    if (!hasImage() || !m_redraw.running()) {
        return true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_view.zoom = View2DGeometry::wheelZoom(m_view.zoom, delta);
    }
    m_redraw.setDelay(100ms);
    NamedEvent::signal(kRedrawEvent);
    return true;
}

// Serves pointer moves and arrow keys through one argument: flags is either a set of button bits
// or one arrow code. Arrow keys pan by a fixed step whichever tool is armed; a pointer move pans
// only with the left button down and no tool in use.
void CPlot2D::OnMouseMove(unsigned flags, QPoint point) {
    int dx = 0;
    int dy = 0;
    const bool arrow = isArrowKey(flags);
    if (arrow) {
        const int step = View2DGeometry::kArrowStep;
        dx = flags == kKeyLeft ? -step : flags == kKeyRight ? step : 0;
        dy = flags == kKeyUp ? -step : flags == kKeyDown ? step : 0;
        m_last += QPointF(dx, dy);
    } else {
        dx = static_cast<int>(std::trunc(point.x() - m_last.x()));
        dy = static_cast<int>(std::trunc(point.y() - m_last.y()));
        // Kept up to date even when the move is then ignored, so that panning does not start with
        // a jump from an old position.
        m_last = point;
    }
    if (!hasImage() || !m_redraw.running()) {
        return;
    }
    // An arrow code is a plain number that may have the button's bit set, so it must be ruled out
    // before the bit is tested.
    const bool left = !arrow && (flags & kLeftButton) != 0;
    if (arrow || (left && !m_roiTool && !m_crosshairTool && !m_dragging)) {
        {
            std::lock_guard lock(m_mutex);
            View2DGeometry::pan(m_view, dx, dy);
        }
        m_redraw.setDelay(100ms);
        NamedEvent::signal(kRedrawEvent);
    } else if (left && m_dragging) {
        {
            std::lock_guard lock(m_mutex);
            // The position is worked out from where the drag began, not from the last move, so
            // rounding does not add up over a long drag.
            const ViewPoint c = View2DGeometry::dragCrosshair(
                m_view, m_dragStartU, m_dragStartV, m_dragStart.x(), m_dragStart.y(), point.x(),
                point.y(), width(), height());
            m_overlay.crossU = static_cast<float>(c.x);
            m_overlay.crossV = static_cast<float>(c.y);
        }
        Render();
    } else if (left && m_roiBand) {
        const ImagePixel p = pixelAt(point);
        // Only the second corner follows the pointer. It may lie left of or above the first until
        // the release puts the edges in order.
        m_roi.right = p.column;
        m_roi.bottom = p.row;
        Render();
    }
    if (!arrow) {
        updateCursor(point);
    }
}

// Starts one of three gestures. With the crosshair tool, a press on the crosshair drags it, and a
// press elsewhere places it on release unless the region tool is armed as well. Otherwise the
// region tool starts a band at the pixel pressed.
void CPlot2D::OnLButtonDown(QPoint point) {
    if (!hasImage()) {
        return;
    }
    if (m_crosshairTool) {
        bool hit = false;
        {
            std::lock_guard lock(m_mutex);
            hit = View2DGeometry::hitTestCrosshair(m_view, m_overlay.crossU, m_overlay.crossV,
                                                   point.x(), point.y(), width(), height());
            // Where the crosshair was at the press; the drag adds the pointer's way to it.
            m_dragStartU = m_overlay.crossU;
            m_dragStartV = m_overlay.crossV;
        }
        if (hit) {
            m_dragStart = point;
            m_dragging = true;
            setCursor(Qt::SizeAllCursor);
            return;
        }
        if (!m_roiTool) {
            const ImagePixel p = pixelAt(point);
            m_roi.left = m_roi.right = p.column;
            m_roi.top = m_roi.bottom = p.row;
            m_crossClick = true;
            return;
        }
    }
    if (m_roiTool) {
        const ImagePixel p = pixelAt(point);
        m_roiFinal = false;
        m_roi.left = m_roi.right = p.column;
        m_roi.top = m_roi.bottom = p.row;
        m_roiBand = true;
        NamedEvent::signal(kRedrawEvent);
    }
}

// Ends the gesture OnLButtonDown() began. The crosshair tool serves for one use: a drag reports
// where the crosshair was left, a click reports the pixel of the release, and both disarm it. A
// finished band becomes the M2 detection area or the camera's active area, depending on the mode.
void CPlot2D::OnLButtonUp(QPoint point) {
    if (m_dragging) {
        m_dragging = false;
        m_crosshairTool = false;
        ImagePixel p;
        {
            std::lock_guard lock(m_mutex);
            p = View2DGeometry::overlayToPixel(m_view, m_overlay.crossU, m_overlay.crossV);
        }
        emit crosshairToolEnded();
        if (m_host != nullptr) {
            m_host->setFixedCrosshairOrigin(p.column, p.row);
        }
        setCursor(Qt::ArrowCursor);
        return;
    }
    emit roiToolStateCleared();
    if (m_crossClick) {
        m_crossClick = false;
        const ImagePixel p = pixelAt(point);
        m_roi.right = p.column;
        m_roi.bottom = p.row;
        emit crosshairToolEnded();
        if (m_host != nullptr) {
            m_host->setFixedCrosshairOrigin(p.column, p.row);
        }
        Render();
        m_crosshairTool = false;
        return;
    }
    if (!m_roiBand) {
        return;
    }
    m_roiBand = false;
    const ImagePixel p = pixelAt(point);
    m_roi.right = p.column;
    m_roi.bottom = p.row;
    // A band may be drawn in any direction: dragged from column 300 back to 100, it has left 300
    // and right 100 until the edges are put in order.
    RoiSelection::normalize(m_roi);
    if (RoiSelection::isEmpty(m_roi)) {
        ResetRoi();
        return;
    }
    m_roiCompleted = true;
    Render();
    bool m2Mode = false;
    {
        std::lock_guard lock(m_mutex);
        m2Mode = m_m2Mode;
    }
    if (m2Mode) {
        // The area must be with the host before the beams are recomputed. The final flag keeps the
        // rectangle on screen after the tool's own flags are cleared.
        ApplyRoiSelection();
        m_roiFinal = true;
        m_roiTool = m_roiBand = m_roiCompleted = false;
        if (m_host != nullptr) {
            m_host->recomputeM2Beams();
        }
        Render();
    } else {
        // The region is handed over first, because ResetRoi() overwrites m_roi with the whole
        // image.
        ApplyRoiAsActiveArea();
        ResetRoi();
    }
}

void CPlot2D::ResetRoi() {
    m_roiTool = m_roiBand = m_roiCompleted = false;
    // Without a program the region covers the whole 2048 x 2048 sensor.
    m_roi = m_host != nullptr
                ? RoiSelection::whole(m_host->cameraImageWidth(), m_host->cameraImageHeight())
                : RoiSelection::whole(2048, 2048);
    m_roiFinal = false;
}

// Sets the region from numbers instead of a drag, and stores it as the M2 detection area in either
// mode. Mind the order of the arguments, with bottom before right: 100, 200, 600, 500 means
// columns 100 to 500 and rows 200 to 600.
void CPlot2D::SetRoiRect(int left, int top, int bottom, int right) {
    emit roiToolStateCleared();
    m_roi.left = left;
    m_roi.top = top;
    m_roi.bottom = bottom;
    m_roi.right = right;
    m_roiBand = false;
    RoiSelection::normalize(m_roi);
    if (RoiSelection::isEmpty(m_roi)) {
        ResetRoi();
        return;
    }
    m_roiCompleted = true;
    Render();
    ApplyRoiSelection();
    m_roiFinal = true;
    m_roiTool = m_roiBand = m_roiCompleted = false;
    if (m_host != nullptr) {
        m_host->recomputeM2Beams();
    }
    Render();
}

void CPlot2D::ApplyRoiSelection() {
    int fullHeight = 0;
    {
        std::lock_guard lock(m_mutex);
        // The height comes from the transform and is copied out, so the host is called without the
        // lock and may call back into methods that take it.
        fullHeight = m_view.fullHeight();
    }
    if (m_host != nullptr) {
        m_host->storeM2DetectionArea(RoiSelection::detectionArea(m_roi, fullHeight), m_roi);
    }
}

void CPlot2D::ApplyRoiAsActiveArea() {
    if (m_host != nullptr) {
        m_host->applyActiveArea(m_roi);
    }
}

void CPlot2D::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_leftDown = true;
        OnLButtonDown(event->position().toPoint());
    }
}

void CPlot2D::mouseMoveEvent(QMouseEvent* event) {
    unsigned flags = 0;
    if (event->buttons() & Qt::LeftButton) {
        flags |= kLeftButton;
    }
    OnMouseMove(flags, event->position().toPoint());
}

void CPlot2D::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only after a press this widget received, so a button pressed elsewhere and
    // let go here ends no gesture.
    if (event->button() == Qt::LeftButton && m_leftDown) {
        m_leftDown = false;
        OnLButtonUp(event->position().toPoint());
    }
}

void CPlot2D::wheelEvent(QWheelEvent* event) {
    OnMouseWheel(0, event->angleDelta().y(), event->position().toPoint());
    // An accepted event is not passed on to the parent, which could otherwise scroll as the image
    // zooms.
    event->accept();
}

void CPlot2D::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        // Qt delivers the drop only if the drag was accepted on entry, so content without URLs
        // never reaches dropEvent().
        event->acceptProposedAction();
    }
}

void CPlot2D::dropEvent(QDropEvent* event) {
    std::vector<std::string> paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // A URL that is not a local file gives an empty path, which stays in the list passed on.
        paths.push_back(url.toLocalFile().toStdString());
    }
    if (m_host != nullptr) {
        FileDrop::handle(paths, *m_host);
    }
    event->acceptProposedAction();
}
