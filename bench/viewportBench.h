#pragma once
// An OpenGL 3.3 core context with a framebuffer of its own, for the
// benchmarks of the editor's 3D view; they run in an X server (./dev bench
// starts one), on whatever renderer it offers.
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <cstdio>
#include <memory>

#include "pxViewportCamera.h"
#include "pxViewportRenderer.h"
#include "pxViewportScene.h"

namespace viewportbench {

class Target {
public:
    bool create(QSize frameSize) {
        size = frameSize;
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        surface.setFormat(format);
        surface.create();
        context.setFormat(format);
        if (!context.create() || !context.makeCurrent(&surface) || !gl.initializeOpenGLFunctions()) {
            std::fprintf(stderr, "no OpenGL 3.3 core context\n");
            return false;
        }
        framebuffer = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::Depth);
        return framebuffer->bind();
    }
    ~Target() {
        if (context.makeCurrent(&surface))
            framebuffer.reset();
    }

    QSize size;
    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_3_3_Core gl;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer;
};

// One frame of the view: what the editor's view does when it paints.
inline void viewFrame(Target& target, pxViewportScene& scene, pxViewportRenderer& renderer,
                      const pxViewportCamera& camera) {
    renderer.sync(scene);
    renderer.render(scene.items(), camera.view(), camera.projection(target.size), target.size,
                    pxViewportRenderer::FileStateMode);
    target.gl.glFinish();
}

// The same buffers drawn by a bare loop: clear, one matrix and one draw call
// per item, nothing else.
inline void bareFrame(Target& target, const std::vector<pxViewportScene::Item>& items,
                      const pxViewportRenderer& renderer, const pxViewportCamera& camera) {
    QOpenGLFunctions_3_3_Core& gl = target.gl;
    gl.glViewport(0, 0, target.size.width(), target.size.height());
    gl.glClearColor(0.93f, 0.94f, 0.95f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glUseProgram(renderer.program());
    const QMatrix4x4 view = camera.view();
    gl.glUniformMatrix4fv(gl.glGetUniformLocation(renderer.program(), "view"), 1, GL_FALSE, view.constData());
    gl.glUniformMatrix4fv(gl.glGetUniformLocation(renderer.program(), "viewProjection"), 1, GL_FALSE,
                          (camera.projection(target.size) * view).constData());
    const std::vector<const pxViewportRenderer::Mesh*>& meshes = renderer.drawMeshes();
    for (std::size_t i = 0; i < items.size(); ++i) {
        gl.glUniformMatrix4fv(renderer.modelLocation(), 1, GL_FALSE, items[i].world.constData());
        gl.glBindVertexArray(meshes[i]->vertexArray);
        gl.glDrawElements(GL_TRIANGLES, meshes[i]->indexCount, GL_UNSIGNED_INT, nullptr);
    }
    gl.glBindVertexArray(0);
    gl.glFinish();
}

} // namespace viewportbench
