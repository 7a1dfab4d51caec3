/*
 * Draws the host scene in an OpenGL widget and turns mouse and key input into camera moves or a
 * selection in the host. A change signalled by the scene schedules a repaint; paintGL then brings
 * buffers and camera bounds up to date through syncScene and renders the items. A click takes the
 * same path into an off-screen buffer, reads back one pixel and maps it to a reference for the
 * tree service. Painting and picking share camera, mode and renderer, so that a hit matches the
 * picture.
 */
#include "pxViewportWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QWheelEvent>
#include <cmath>

#include "Kernel/pxKernelServiceFactory.h"
#include "Kernel/pxTreeService.h"

namespace {

// A press that moves less than this is a click.
constexpr int clickSlop = 4;

QSurfaceFormat coreFormat() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    return format;
}

} // namespace

pxViewportWidget::pxViewportWidget(QWidget* parent)
    : QOpenGLWidget(parent), m_scene(std::make_unique<pxViewportScene>()) {
    // Must be set before the widget is first shown, because QOpenGLWidget creates its context from
    // the requested format.
    setFormat(coreFormat());
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 120);
    connect(m_scene.get(), &pxViewportScene::changed, this, QOverload<>::of(&QWidget::update));
}

pxViewportWidget::~pxViewportWidget() {
    // The base class destroys the context after this object is gone: the
    // buffers are freed now, and its last signal must not come back here.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
    releaseGL();
}

void pxViewportWidget::releaseGL() {
    if (!m_renderer.isValid() && !m_pickBuffer)
        return;
    // GL objects are deleted in the current context, so it is made current before both releases.
    makeCurrent();
    m_pickBuffer.reset();
    m_renderer.release();
    doneCurrent();
}

void pxViewportWidget::initializeGL() {
    // The context goes with the window it belongs to (a dock widget that
    // floats gets a new one): the buffers go with it and come back in the new one.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &pxViewportWidget::releaseGL,
            Qt::UniqueConnection);
    m_renderer.release();
    if (!m_renderer.initialize()) {
        m_error = m_renderer.error();
        qWarning("3D view: %s", qPrintable(m_error));
        return;
    }
    m_error.clear();
    // The scene's revision starts at 0 and grows with new lists, so 0 makes the next syncScene
    // hand the bounds to the camera again.
    m_boundsRevision = 0;
}

QSize pxViewportWidget::pixelSize() const {
    // Widget sizes are logical, the framebuffer's are in device pixels: 400 x 300 at a ratio of 2
    // gives 800 x 600.
    return size() * devicePixelRatioF();
}

void pxViewportWidget::syncScene() {
    // Needs a current context: Qt provides it for paintGL, and referenceAt makes it current
    // itself.
    m_renderer.sync(*m_scene);
    if (m_scene->revision() == m_boundsRevision)
        return;
    m_boundsRevision = m_scene->revision();
    const pxViewportBounds bounds = m_scene->bounds();
    m_camera.setSceneBounds(bounds);
    if (!m_framed && !bounds.isEmpty()) {
        m_framed = true;
        frameAll();
    }
}

void pxViewportWidget::paintGL() {
    if (!m_renderer.isValid()) {
        QOpenGLFunctions* gl = context()->functions();
        gl->glClearColor(0.93f, 0.94f, 0.95f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    syncScene();
    m_renderer.render(m_scene->items(), m_camera.view(), m_camera.projection(pixelSize()), pixelSize(),
                      m_mode);
}

quint32 pxViewportWidget::referenceAt(const QPoint& pos) {
    if (!m_renderer.isValid() || !rect().contains(pos))
        return 0;
    makeCurrent();
    // The scene may have been edited since the last paint; the pick has to use the current items.
    syncScene();
    const QSize size = pixelSize();
    if (!m_pickBuffer || m_pickBuffer->size() != size)
        m_pickBuffer = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::Depth);
    m_pickBuffer->bind();
    const std::vector<pxViewportScene::Item>& items = m_scene->items();
    m_renderer.render(items, m_camera.view(), m_camera.projection(size), size, m_mode, true);
    const qreal ratio = devicePixelRatioF();
    unsigned char rgba[4] = {};
    // OpenGL counts rows from the bottom, Qt from the top: at ratio 2 and a buffer height of 600,
    // widget y 10 reads row 600 - 1 - 20 = 579.
    context()->functions()->glReadPixels(int(pos.x() * ratio), size.height() - 1 - int(pos.y() * ratio), 1, 1,
                                         GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    m_pickBuffer->release();
    doneCurrent();
    const int index = pxViewportRenderer::pickIndex(rgba);
    // The index counts in the list that was just rendered; a negative one, or one past the end,
    // gives 0.
    return index >= 0 && std::size_t(index) < items.size() ? items[std::size_t(index)].referenceId : 0;
}

QPoint pxViewportWidget::project(const QVector3D& point) const {
    return m_camera.project(point, size()).toPoint();
}

void pxViewportWidget::pickAt(const QPoint& pos, bool add) {
    auto* tree = pxKernelServiceFactory::the().get<pxTreeService>();
    if (!tree)
        return;
    const quint32 id = referenceAt(pos);
    QList<unsigned int> selection;
    // With add, removeAll takes a selected reference out, and its result of 0 means the reference
    // was absent and is appended. A click on the background then keeps the selection, while
    // without add it passes an empty list.
    if (add) {
        selection = tree->getSelection();
        if (id && !selection.removeAll(id))
            selection << id;
    } else if (id) {
        selection << id;
    }
    tree->select(selection);
}

void pxViewportWidget::setMode(pxViewportRenderer::Mode mode) {
    // Stops here for an unchanged mode, so a control that both sets the mode and follows
    // modeChanged does not loop.
    if (mode == m_mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
    update();
}

void pxViewportWidget::setPerspective(bool perspective) {
    m_camera.setPerspective(perspective);
    update();
}

void pxViewportWidget::frameAll() {
    m_camera.frame(m_scene->bounds(), height() > 0 ? float(width()) / float(height()) : 1.0f);
    update();
}

void pxViewportWidget::frameSelection() {
    m_camera.frame(m_scene->selectionBounds(), height() > 0 ? float(width()) / float(height()) : 1.0f);
    update();
}

void pxViewportWidget::mousePressEvent(QMouseEvent* event) {
    m_pressAt = m_lastAt = event->pos();
    m_dragged = false;
    setFocus(Qt::MouseFocusReason);
}

void pxViewportWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint delta = event->pos() - m_lastAt;
    // Updated below the click threshold too, so the view does not jump by the skipped distance
    // when a drag begins.
    m_lastAt = event->pos();
    if ((event->pos() - m_pressAt).manhattanLength() >= clickSlop)
        m_dragged = true;
    if (!m_dragged)
        return;
    const Qt::MouseButtons buttons = event->buttons();
    // Pans are measured in widget heights: 60 pixels in a widget 600 high pass 0.1. The minimum of
    // 1 avoids a division by zero.
    const float h = float(qMax(height(), 1));
    if (buttons & Qt::MiddleButton || (buttons & Qt::LeftButton && event->modifiers() & Qt::ShiftModifier))
        m_camera.pan(-float(delta.x()) / h, float(delta.y()) / h);
    else if (buttons & Qt::LeftButton)
        m_camera.orbit(-float(delta.x()) * 0.4f, float(delta.y()) * 0.4f);
    else if (buttons & Qt::RightButton)
        m_camera.zoom(std::pow(1.01f, float(delta.y())));
    update();
}

void pxViewportWidget::mouseReleaseEvent(QMouseEvent* event) {
    // A press that became a drag has moved the camera and must not change the selection as well.
    if (event->button() == Qt::LeftButton && !m_dragged)
        pickAt(event->pos(), event->modifiers() & Qt::ControlModifier);
}

void pxViewportWidget::wheelEvent(QWheelEvent* event) {
    // One notch (120) moves a sixth of the way in or out.
    m_camera.zoom(std::pow(0.85f, float(event->angleDelta().y()) / 120.0f));
    update();
}

void pxViewportWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Home:
        frameAll();
        return;
    case Qt::Key_F:
        frameSelection();
        return;
    default:
        // Other keys go to the base class, which lets them travel on to the parent widget.
        QOpenGLWidget::keyPressEvent(event);
    }
}
