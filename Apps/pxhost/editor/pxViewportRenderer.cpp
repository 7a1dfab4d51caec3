/*
 * Uploads the triangles of geometry cores into GL buffers and draws the scene's items from them,
 * as a shaded picture or as a picking frame of item indices. initialize() comes first, then sync()
 * before render(): sync() lines m_drawMeshes up with the items by index, and render() relies on
 * that order. m_meshes owns the buffers by geometry id, while m_drawMeshes only points into it, so
 * its pointers hold until the next sync() or release().
 */
#include "pxViewportRenderer.h"

#include <QOpenGLContext>

#include "OpenSG/OSGGeometry.h"

namespace {

// Locations 0 and 1 are the attribute numbers that upload() sets up. The view position is passed
// on because the fragment shader derives a face normal from it when the mesh has none.
const char* const vertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
uniform mat4 view;
uniform mat4 viewProjection;
uniform mat4 model;
out vec3 viewPosition;
out vec3 viewNormal;
void main() {
    vec4 world = model * vec4(position, 1.0);
    viewPosition = (view * world).xyz;
    viewNormal = mat3(view) * mat3(model) * normal;
    gl_Position = viewProjection * world;
}
)";

// Flags: 1 the mesh has normals, 2 changed content (stripes), 4 selected.
const char* const fragmentShader = R"(#version 330 core
in vec3 viewPosition;
in vec3 viewNormal;
uniform vec3 colour;
uniform int flags;
uniform int pickId;
uniform float ambient;
out vec4 fragColour;
void main() {
    if (pickId > 0) {
        fragColour = vec4(float(pickId & 255), float((pickId >> 8) & 255), float((pickId >> 16) & 255), 255.0) / 255.0;
        return;
    }
    // Without normals of its own a mesh is shaded by its faces.
    vec3 n = (flags & 1) != 0 ? normalize(viewNormal) : normalize(cross(dFdx(viewPosition), dFdy(viewPosition)));
    // Both sides lit alike: imported meshes do not agree on their winding.
    float light = ambient + (1.0 - ambient) * abs(dot(n, normalize(vec3(0.35, 0.55, 1.0))));
    vec3 c = colour * light;
    if ((flags & 2) != 0 && mod(gl_FragCoord.x + gl_FragCoord.y, 10.0) < 3.0)
        c = mix(c, vec3(1.0), 0.8);
    if ((flags & 4) != 0)
        c = mix(c, vec3(0.25, 0.6, 1.0), 0.5);
    fragColour = vec4(c, 1.0);
}
)";

QVector3D rgb(const QColor& c) {
    return QVector3D(float(c.redF()), float(c.greenF()), float(c.blueF()));
}

} // namespace

pxViewportRenderer::~pxViewportRenderer() {
    // The GL objects go with their context; release() is for a context that lives on.
}

// m_program is set only after everything has built. While it is 0, sync() and release() return at
// once and render() just clears the frame.
bool pxViewportRenderer::initialize() {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) {
        m_error = QStringLiteral("no current OpenGL context");
        return false;
    }
    const QSurfaceFormat format = context->format();
    // The version is compared as two digits: 3.2 gives 32 and is refused, 4.1 gives 41 and passes.
    if (format.majorVersion() * 10 + format.minorVersion() < 33 || !initializeOpenGLFunctions()) {
        m_error = QStringLiteral("OpenGL 3.3 core is not available (the context has %1.%2)")
                      .arg(format.majorVersion())
                      .arg(format.minorVersion());
        return false;
    }
    auto compile = [this](GLenum type, const char* source) -> GLuint {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[1024] = {};
            glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
            m_error = QStringLiteral("the shader does not compile: %1").arg(QString::fromUtf8(log));
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    const GLuint vertex = compile(GL_VERTEX_SHADER, vertexShader);
    // Skipped after a failed vertex shader, so m_error keeps the first message and the one test
    // below covers both.
    const GLuint fragment = vertex ? compile(GL_FRAGMENT_SHADER, fragmentShader) : 0;
    if (!fragment) {
        if (vertex)
            glDeleteShader(vertex);
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // A shader still attached is only marked for deletion here; GL frees it together with the
    // program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = {};
        glGetProgramInfoLog(program, sizeof log - 1, nullptr, log);
        m_error = QStringLiteral("the shaders do not link: %1").arg(QString::fromUtf8(log));
        glDeleteProgram(program);
        return false;
    }
    m_program = program;
    m_viewLocation = glGetUniformLocation(program, "view");
    m_viewProjectionLocation = glGetUniformLocation(program, "viewProjection");
    m_modelLocation = glGetUniformLocation(program, "model");
    m_colourLocation = glGetUniformLocation(program, "colour");
    m_flagsLocation = glGetUniformLocation(program, "flags");
    m_pickLocation = glGetUniformLocation(program, "pickId");
    m_ambientLocation = glGetUniformLocation(program, "ambient");
    m_syncedRevision = 0;
    return true;
}

void pxViewportRenderer::release() {
    if (!m_program)
        return;
    for (auto& entry : m_meshes)
        destroy(entry.second);
    m_meshes.clear();
    // These point into m_meshes, whose entries are gone now.
    m_drawMeshes.clear();
    glDeleteProgram(m_program);
    m_program = 0;
    m_syncedRevision = 0;
}

void pxViewportRenderer::destroy(Mesh& mesh) {
    if (mesh.vertexArray)
        glDeleteVertexArrays(1, &mesh.vertexArray);
    // GL ignores names that are 0, so the empty mesh of a refused geometry passes through here
    // too.
    glDeleteBuffers(3, mesh.buffers);
    mesh = Mesh();
}

// Gives an empty Mesh, with indexCount 0, for an id that is no geometry or for arrays that cannot
// be drawn. sync() keeps that result like any other, so the core is not tried again at each sync,
// and render() skips it.
pxViewportRenderer::Mesh pxViewportRenderer::upload(quint32 geometryId) {
    Mesh mesh;
    const osg::FieldContainerPtr container = osg::FieldContainerFactory::the()->getContainer(geometryId);
    const auto* geometry = dynamic_cast<const osg::Geometry*>(container.get());
    if (!geometry)
        return mesh;
    const std::vector<osg::Real32>& positions = geometry->getPositions();
    const std::vector<osg::Real32>& normals = geometry->getNormals();
    const std::vector<osg::UInt32>& indices = geometry->getIndices();
    const std::size_t vertices = positions.size() / 3;
    // Arrays from a file are not trusted: an index past the vertices would
    // make the GPU read outside the buffer, so such a mesh is not drawn.
    const std::size_t indexCount = indices.size() / 3 * 3;
    // Indices left over from an incomplete triangle are dropped: 8 indices draw as 6. The upper
    // limit is there because glDrawElements takes a signed 32-bit count.
    if (vertices == 0 || indexCount == 0 || indexCount > std::size_t(INT32_MAX))
        return mesh;
    // Checked before any GL object is made, so returning here leaves nothing to free.
    for (std::size_t i = 0; i < indexCount; ++i)
        if (indices[i] >= vertices)
            return mesh;
    ++m_uploads;
    // Normals count only when there is one per vertex. Otherwise attribute 1 stays off and
    // render() leaves out flag 1, which makes the shader use face normals.
    mesh.hasNormals = normals.size() == vertices * 3;
    glGenVertexArrays(1, &mesh.vertexArray);
    glGenBuffers(3, mesh.buffers);
    glBindVertexArray(mesh.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, mesh.buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices * 3 * sizeof(float)), positions.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    if (mesh.hasNormals) {
        glBindBuffer(GL_ARRAY_BUFFER, mesh.buffers[1]);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices * 3 * sizeof(float)), normals.data(),
                     GL_STATIC_DRAW);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    // The vertex array records this binding, so render() needs to bind only the vertex array. That
    // is also why the vertex array is unbound before anything else below.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexCount * sizeof(osg::UInt32)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    mesh.indexCount = GLsizei(indexCount);
    return mesh;
}

void pxViewportRenderer::sync(pxViewportScene& scene) {
    if (!m_program)
        return;
    // Comes first because items() runs a pending walk, which raises the revision compared below.
    const std::vector<pxViewportScene::Item>& items = scene.items();
    // Cores whose arrays changed are uploaded again when next met.
    for (quint32 id : scene.takeEditedGeometries()) {
        auto found = m_meshes.find(id);
        if (found != m_meshes.end()) {
            destroy(found->second);
            m_meshes.erase(found);
        }
    }
    // An erased mesh cannot leave its pointer behind through this return: onEdit() marks the scene
    // stale whenever it notes an edited geometry, so the revision has moved as well.
    if (scene.revision() == m_syncedRevision)
        return;
    m_syncedRevision = scene.revision();
    ++m_mark;
    m_drawMeshes.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto found = m_meshes.find(items[i].geometryId);
        // Items that share a core find the entry made by the first of them, so a core placed a
        // hundred times is uploaded once.
        if (found == m_meshes.end())
            found = m_meshes.emplace(items[i].geometryId, upload(items[i].geometryId)).first;
        found->second.mark = m_mark;
        // Values of an unordered_map keep their address when it grows.
        m_drawMeshes[i] = &found->second;
    }
    // Entries without the current mark were met by no item in this pass. m_drawMeshes holds no
    // pointer to them, and erasing from an unordered_map leaves the other addresses valid.
    for (auto it = m_meshes.begin(); it != m_meshes.end();) {
        if (it->second.mark == m_mark) {
            ++it;
            continue;
        }
        destroy(it->second);
        it = m_meshes.erase(it);
    }
}

void pxViewportRenderer::render(const std::vector<pxViewportScene::Item>& items, const QMatrix4x4& view,
                                const QMatrix4x4& projection, QSize size, Mode mode, bool picking) {
    glViewport(0, 0, size.width(), size.height());
    if (picking)
        glClearColor(0, 0, 0, 0);
    else
        glClearColor(0.93f, 0.94f, 0.95f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Items from another walk than the last sync() may not match the meshes by index; when the
    // counts differ, the frame stays at its background.
    if (!m_program || m_drawMeshes.size() != items.size())
        return;
    // Set on every call, since other drawing in the same context may have changed these states.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glUseProgram(m_program);
    // Not transposed: constData() is column-major already, as GL expects.
    glUniformMatrix4fv(m_viewLocation, 1, GL_FALSE, view.constData());
    glUniformMatrix4fv(m_viewProjectionLocation, 1, GL_FALSE, (projection * view).constData());
    glUniform1f(m_ambientLocation, mode == FileStateMode ? 0.55f : 0.3f);
    // A program keeps its uniforms between frames, so without this a normal frame after a picking
    // one would still draw id colours.
    glUniform1i(m_pickLocation, 0);
    // Indexed by Tint, so the size and the loop have to cover every value of that enum.
    QVector3D tints[5];
    for (int t = 0; t < 5; ++t)
        tints[t] = rgb(pxViewportScene::tintColor(pxViewportScene::Tint(t)));
    GLuint bound = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Mesh& mesh = *m_drawMeshes[i];
        if (mesh.indexCount == 0)
            continue;
        const pxViewportScene::Item& item = items[i];
        glUniformMatrix4fv(m_modelLocation, 1, GL_FALSE, item.world.constData());
        if (picking) {
            // Counted from 1 because 0 is the background. The shader spreads the id over three
            // bytes: item 299 has id 300, drawn as red 44 and green 1.
            glUniform1i(m_pickLocation, GLint(i + 1));
        } else {
            const QVector3D& c = mode == FileStateMode ? tints[item.tint] : item.colour;
            glUniform3f(m_colourLocation, c.x(), c.y(), c.z());
            // The bits the fragment shader tests: a selected mesh with normals gets 1 + 4 = 5.
            // Stripes appear in file-state mode only.
            glUniform1i(m_flagsLocation, (mesh.hasNormals ? 1 : 0) |
                                             (mode == FileStateMode && item.changed ? 2 : 0) |
                                             (item.selected ? 4 : 0));
        }
        if (mesh.vertexArray != bound) {
            glBindVertexArray(mesh.vertexArray);
            bound = mesh.vertexArray;
        }
        glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
    }
    glBindVertexArray(0);
    glUseProgram(0);
}

int pxViewportRenderer::pickIndex(const unsigned char rgba[4]) {
    // Red is the lowest byte: 44 and 1 give 44 + 256 = 300, hence index 299. Alpha is not read,
    // and the cleared background gives 0 - 1 = -1.
    const int id = int(rgba[0]) | int(rgba[1]) << 8 | int(rgba[2]) << 16;
    return id - 1;
}
