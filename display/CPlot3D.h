#pragma once

#include "display/GlPlotView.h"
#include "display/LiveFrameGate.h"
#include "display/View3DGeometry.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class CImageRecord;

namespace lumetra::display {
class DisplayHost;
}

// The 3D surface view: each thinned pixel is a vertex whose height and colour follow its
// normalised value; the mouse turns, moves and scales it. SetImage may be called from the
// processing thread; rendering and the mouse run on the GUI thread.
class CPlot3D : public GlPlotView {
    Q_OBJECT
public:
    static constexpr unsigned kLeftButton = 0x0001;
    static constexpr unsigned kShift = 0x0004;
    static constexpr unsigned kControl = 0x0008;

    explicit CPlot3D(QWidget* parent = nullptr);
    ~CPlot3D() override;

    // Converts a frame into the height field and asks for a redraw unless notShown. From the
    // processing thread it is skipped while the page is hidden and the view is not redrawn.
    void SetImage(int width, int height, int bits, const std::int32_t* pixels, int peak,
                  bool notShown, bool fromProcessingThread);
    // The same from an image record: its pixels, size, bit depth and peak level.
    void SetImage(const CImageRecord& record, bool notShown, bool fromProcessingThread);
    void ClearImage();

    std::intptr_t OnRender() override;
    void ResetView();
    void TopView();
    void StartRedrawThread() override;
    // Keeps only the field: the converter's scratch field and the GL buffers go, and the first
    // draw after showing builds them again.
    void releaseWhileHidden() override;
    // Bytes held by the field, the converter's scratch field and the GL buffers drawn from.
    std::size_t surfaceBytes() const;

    bool OnMouseWheel(unsigned flags, int delta, QPoint point) override;
    void OnMouseMove(unsigned flags, QPoint point);

    void setNormalise(bool on) { m_normalise.store(on); }
    bool normalise() const { return m_normalise.load(); }
    // Set when an image file has been opened: the first move after it is drawn turns nothing.
    void setOpenedFile() { m_openedFile.store(true); }
    bool openedFile() const { return m_openedFile.load(); }
    // Whether the next mouse move is passed over: an opened file's flag, once a render took it.
    bool skipsNextMove() const { return m_skipNextMove; }

    bool hasImage() const;
    lumetra::display::View3DTransform transform() const;
    struct Field {
        int width = 0;
        int height = 0;
        int step = 1;
        std::vector<float> values;
    };
    Field field() const;

    // Writes what the view shows as a BMP file (see SaveGlFrontBufferBmp); 1 on success.
    int SaveFrontBufferBmp(const std::string& path);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void resetViewLocked();

    // GL buffers of the drawn surface (GUI thread): the vertices, built from the field when a
    // fresh one is drawn, and the strips' indices, made when the field's size changes.
    void releaseBuffers();
    // The same, making the view's context current for it (when the view has one).
    void releaseBuffersInContext();
    // No buffers, nothing built: after they were deleted, or died with an old context.
    void forgetBuffers();
    bool uploadSurface(int width, int height);

    bool m_glReady = false;

    // Guards the field, its size and step and the view transform.
    mutable std::mutex m_mutex;
    int m_width = 0;
    int m_height = 0;
    int m_step = 1;
    int m_bits = 12;
    bool m_hasImage = false;
    std::vector<float> m_values;
    lumetra::display::View3DTransform m_view;

    // Serialises converters over the back field.
    std::mutex m_convertMutex;
    std::vector<float> m_backValues;
    std::vector<float> m_palette;

    // A converted field waits to be drawn (guarded by m_mutex): the GUI thread builds its
    // vertices straight into the vertex buffer under a short lock, so a converter never waits
    // for a whole draw, and no vertex array stays in memory beside the buffer.
    bool m_frontFresh = false;
    lumetra::display::LiveFrameGate m_liveGate;

    // GUI-thread state.
    QMetaObject::Connection m_contextGone;
    unsigned m_vertexBuffer = 0;
    unsigned m_indexBuffer = 0;
    std::size_t m_vertexBytes = 0; // what the buffers hold
    std::size_t m_indexBytes = 0;
    int m_drawWidth = 0; // the field size the vertex buffer was built for
    int m_drawHeight = 0;
    int m_indexWidth = 0; // and the index buffer
    int m_indexHeight = 0;

    std::atomic<int> m_windowWidth{400};
    std::atomic<int> m_windowHeight{300};
    std::atomic<bool> m_normalise{false};
    std::atomic<bool> m_openedFile{false};

    bool m_skipNextMove = false;
    QPointF m_last;
};
