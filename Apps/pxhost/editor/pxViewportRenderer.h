#pragma once
#include <QMatrix4x4>
#include <QOpenGLFunctions_3_3_Core>
#include <QSize>
#include <unordered_map>
#include <vector>

#include "pxViewportScene.h"

// Draws a pxViewportScene with OpenGL 3.3 core: one vertex array per
// geometry core, shared by every place of the core, uploaded when the core
// is new or its arrays changed and released when no place uses it any more.
// Every call needs the context that initialize() ran in to be current.
class pxViewportRenderer : protected QOpenGLFunctions_3_3_Core {
public:
    enum Mode { MaterialMode, FileStateMode };

    struct Mesh {
        GLuint vertexArray = 0;
        GLuint buffers[3] = {};
        GLsizei indexCount = 0;
        bool hasNormals = false;
        quint64 mark = 0;
    };

    pxViewportRenderer() = default;
    ~pxViewportRenderer();
    pxViewportRenderer(const pxViewportRenderer&) = delete;
    pxViewportRenderer& operator=(const pxViewportRenderer&) = delete;

    // False when the context gives no OpenGL 3.3 core or the shaders do not
    // build; the reason is in error() then, and nothing is drawn.
    bool initialize();
    bool isValid() const { return m_program != 0; }
    QString error() const { return m_error; }
    // Frees every GL object; safe to call more than once.
    void release();

    // Brings the buffers in line with the scene's items.
    void sync(pxViewportScene& scene);
    // Draws the items into the bound framebuffer of the given size. With
    // picking, each item is drawn in the flat colour of its index + 1 (see
    // pickIndex) and the background is 0.
    void render(const std::vector<pxViewportScene::Item>& items, const QMatrix4x4& view,
                const QMatrix4x4& projection, QSize size, Mode mode, bool picking = false);
    // The item index that an id colour read back from a picking frame stands
    // for; -1 for the background.
    static int pickIndex(const unsigned char rgba[4]);

    // The buffers of the items of the last sync, in item order (never null
    // after a sync); for code that draws them itself.
    const std::vector<const Mesh*>& drawMeshes() const { return m_drawMeshes; }
    std::size_t meshCount() const { return m_meshes.size(); }
    // The number of core uploads since the start, for tests of what an edit costs.
    quint64 uploads() const { return m_uploads; }
    // The shader program and the location of its model matrix.
    GLuint program() const { return m_program; }
    GLint modelLocation() const { return m_modelLocation; }

private:
    Mesh upload(quint32 geometryId);
    void destroy(Mesh& mesh);

    GLuint m_program = 0;
    GLint m_viewLocation = -1;
    GLint m_viewProjectionLocation = -1;
    GLint m_modelLocation = -1;
    GLint m_colourLocation = -1;
    GLint m_flagsLocation = -1;
    GLint m_pickLocation = -1;
    GLint m_ambientLocation = -1;
    QString m_error;
    std::unordered_map<quint32, Mesh> m_meshes;
    std::vector<const Mesh*> m_drawMeshes;
    Mesh m_empty;
    quint64 m_syncedRevision = 0;
    quint64 m_mark = 0;
    quint64 m_uploads = 0;
};
