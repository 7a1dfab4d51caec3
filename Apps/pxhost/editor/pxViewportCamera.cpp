/*
 * Turns a yaw, a pitch and a distance around a target into view and projection matrices. eye()
 * comes from direction() and view() from eye(), and nothing derived is stored, so a change made by
 * orbit(), pan(), zoom() or frame() shows in the next call. projection() also reads the scene
 * bounds last set.
 */
#include "pxViewportCamera.h"

#include <QtMath>
#include <algorithm>

QVector3D pxViewportCamera::direction() const {
    // From the target towards the eye.
    const float yaw = qDegreesToRadians(m_yaw);
    const float pitch = qDegreesToRadians(m_pitch);
    // A unit vector: yaw 0 and pitch 0 give (0, 0, 1), yaw 90 gives (1, 0, 0).
    return QVector3D(std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw));
}

QVector3D pxViewportCamera::eye() const {
    return m_target + direction() * m_distance;
}

void pxViewportCamera::orbit(float yawDegrees, float pitchDegrees) {
    m_yaw = std::fmod(m_yaw + yawDegrees, 360.0f);
    // Short of the poles, where the up axis would flip.
    m_pitch = std::clamp(m_pitch + pitchDegrees, -89.0f, 89.0f);
}

void pxViewportCamera::pan(float rightFraction, float upFraction) {
    const QMatrix4x4 v = view();
    const QVector3D right(v(0, 0), v(0, 1), v(0, 2));
    const QVector3D up(v(1, 0), v(1, 1), v(1, 2));
    // The height seen at the target, about 7.28 at distance 10 and 40 degrees; rightFraction
    // counts in it too, not in the width.
    const float height = 2.0f * m_distance * std::tan(qDegreesToRadians(m_fieldOfView) / 2);
    m_target += (right * rightFraction + up * upFraction) * height;
}

void pxViewportCamera::zoom(float factor) {
    if (factor > 0)
        m_distance = std::clamp(m_distance * factor, 1e-4f, 1e7f);
}

void pxViewportCamera::frame(const pxViewportBounds& bounds, float aspect) {
    if (bounds.isEmpty())
        return;
    m_target = bounds.center();
    const float radius = std::max(bounds.radius(), 1e-3f);
    // The sphere around the bounds fits the narrower side of the view.
    float halfAngle = qDegreesToRadians(m_fieldOfView) / 2;
    // At aspect 0.5 the half angle of 20 degrees becomes about 10.3.
    if (aspect > 0 && aspect < 1)
        halfAngle = std::atan(std::tan(halfAngle) * aspect);
    // Sine, not tangent: the view's sides touch the sphere in front of its centre. Radius 1 at 20
    // degrees gives about 3.07.
    m_distance = radius / std::sin(halfAngle) * 1.05f;
}

QMatrix4x4 pxViewportCamera::view() const {
    QMatrix4x4 v;
    v.lookAt(eye(), m_target, QVector3D(0, 1, 0));
    return v;
}

QMatrix4x4 pxViewportCamera::projection(QSize size) const {
    const float aspect = size.height() > 0 ? float(size.width()) / float(size.height()) : 1.0f;
    // The depth range holds the whole scene wherever the eye is.
    const float reach =
        m_scene.isEmpty() ? m_distance : (m_scene.center() - eye()).length() + m_scene.radius();
    const float farPlane = std::max(reach * 1.05f, m_distance * 2.0f);
    QMatrix4x4 p;
    if (m_perspective) {
        p.perspective(m_fieldOfView, aspect, std::max(farPlane * 1e-4f, m_distance * 0.01f), farPlane);
    } else {
        const float half = m_distance * std::tan(qDegreesToRadians(m_fieldOfView) / 2);
        // The negative near plane keeps what lies behind the eye visible.
        p.ortho(-half * aspect, half * aspect, -half, half, -farPlane, farPlane);
    }
    return p;
}

QPointF pxViewportCamera::project(const QVector3D& point, QSize size) const {
    const QVector3D ndc = (projection(size) * view()).map(point);
    return QPointF((ndc.x() + 1) * 0.5 * size.width(), (1 - ndc.y()) * 0.5 * size.height());
}
