#pragma once
#include <QOpenGLWidget>
#include <QPoint>
#include <memory>

#include "pxViewportCamera.h"
#include "pxViewportRenderer.h"
#include "pxViewportScene.h"

class QOpenGLFramebufferObject;

// The 3D view of the host scene: material colours, or each reference's
// content tinted by the state of its file. A click selects the nearest
// reference around the geometry under the mouse, in the host's selection;
// the host's selected nodes are highlighted.
//
// Mouse: left button orbits, middle button (or Shift with the left) pans,
// the wheel or the right button zooms; Home frames everything, F the selection.
class pxViewportWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit pxViewportWidget(QWidget* parent = nullptr);
    ~pxViewportWidget() override;

    pxViewportRenderer::Mode mode() const { return m_mode; }
    pxViewportCamera& camera() { return m_camera; }
    pxViewportScene& scene() { return *m_scene; }
    const pxViewportRenderer& renderer() const { return m_renderer; }
    // Why nothing is drawn; empty while the view draws.
    QString error() const { return m_error; }

    // The reference node whose content is at pos (widget pixels); 0 for the
    // background or geometry outside every reference.
    quint32 referenceAt(const QPoint& pos);
    // Where a point of the scene shows in the widget.
    QPoint project(const QVector3D& point) const;

public slots:
    void setMode(pxViewportRenderer::Mode mode);
    void setFileStateMode(bool on) {
        setMode(on ? pxViewportRenderer::FileStateMode : pxViewportRenderer::MaterialMode);
    }
    void setPerspective(bool perspective);
    void setOrthographic(bool orthographic) { setPerspective(!orthographic); }
    void frameAll();
    void frameSelection();
    // Selects the reference at pos in the host, as a click there does; with
    // add, it is added to the selection or taken out of it.
    void pickAt(const QPoint& pos, bool add = false);

signals:
    void modeChanged(pxViewportRenderer::Mode mode);

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void releaseGL();
    QSize pixelSize() const;
    void syncScene();

    std::unique_ptr<pxViewportScene> m_scene;
    pxViewportRenderer m_renderer;
    pxViewportCamera m_camera;
    pxViewportRenderer::Mode m_mode = pxViewportRenderer::MaterialMode;
    std::unique_ptr<QOpenGLFramebufferObject> m_pickBuffer;
    QString m_error;
    quint64 m_boundsRevision = 0;
    // Framed once, when the scene first shows something.
    bool m_framed = false;
    QPoint m_pressAt;
    QPoint m_lastAt;
    bool m_dragged = false;
};
