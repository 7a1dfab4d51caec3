#pragma once
#include <QMatrix4x4>
#include <QPointF>
#include <QSize>
#include <QVector3D>

#include "pxViewportScene.h"

// An orbiting camera: it looks at a target from a distance, turned by yaw
// (around the up axis, y) and pitch. Orthographic views show the same
// height at the target as the perspective view does.
class pxViewportCamera {
public:
    void setPerspective(bool perspective) { m_perspective = perspective; }
    bool isPerspective() const { return m_perspective; }

    // Turns around the target by the angles in degrees.
    void orbit(float yawDegrees, float pitchDegrees);
    // Moves target and eye in the view plane by a part of the view's height.
    void pan(float rightFraction, float upFraction);
    // Moves closer (factor < 1) or farther away (factor > 1).
    void zoom(float factor);
    // Frames the bounds from the current direction in a view of the given
    // width by height; empty bounds keep the camera.
    void frame(const pxViewportBounds& bounds, float aspect = 1.0f);
    // The scene's extent, for the depth range.
    void setSceneBounds(const pxViewportBounds& bounds) { m_scene = bounds; }

    QMatrix4x4 view() const;
    QMatrix4x4 projection(QSize size) const;
    QVector3D eye() const;
    QVector3D target() const { return m_target; }
    float distance() const { return m_distance; }
    // Where a point shows in a view of size, in its pixels from the top left.
    QPointF project(const QVector3D& point, QSize size) const;

private:
    QVector3D direction() const;

    QVector3D m_target;
    float m_distance = 10.0f;
    float m_yaw = 35.0f;
    float m_pitch = 25.0f;
    float m_fieldOfView = 40.0f;
    bool m_perspective = true;
    pxViewportBounds m_scene;
};
