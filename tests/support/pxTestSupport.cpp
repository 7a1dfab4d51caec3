/*
 * Shared helpers that build scene nodes, record log lines and edits, read and write files, and
 * wait on the Qt event loop. LogCapture and EditRecorder each register a callback that holds their
 * own address and unregister it in the destructor, so both must stay in place while they live. The
 * node helpers rest on addNode, and spinFor is waitFor with a condition that stays false.
 */
#include "pxTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "Kernel/pxKernel.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"

// Keep one capture alive at a time: the destructor goes back to the standard sink, not to that of
// an outer capture. The mutex lets other threads log while the test reads.
LogCapture::LogCapture() {
    pxLog::setSink([this](pxLog::Level level, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(level, text);
    });
}

LogCapture::~LogCapture() {
    pxLog::resetSink();
}

// Returns a copy made under the lock, so the caller can loop over it while new lines arrive.
std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::vector<std::string> LogCapture::texts() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> result;
    for (const Line& line : m_lines)
        result.push_back(line.second);
    return result;
}

std::vector<std::string> LogCapture::texts(pxLog::Level level) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> result;
    for (const Line& line : m_lines) {
        // An exact match and not a threshold: lines of more severe levels are left out.
        if (line.first == level)
            result.push_back(line.second);
    }
    return result;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

void KernelEnvironment::SetUp() {
    pxKernel::start();
}

void KernelEnvironment::TearDown() {
    pxScenegraph::clear();
    pxKernel::shutdown();
}

// Core and name are set before the node is attached, so a listener on the parent's edit finds it
// complete. Passing a core that another node already uses makes a clone.
osg::NodePtr addNode(const osg::NodePtr& parent, const osg::NodeCorePtr& core, const std::string& name) {
    osg::NodePtr node = osg::Node::create();
    node->setCore(core);
    node->setName(name);
    if (parent != osg::NullFC) {
        osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
        parent->addChild(node);
        osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    }
    return node;
}

// The raw pointer serves only for comparing addresses and does not keep the container alive, so
// the test has to hold its own reference.
EditRecorder::EditRecorder(const osg::FieldContainerPtr& watched) : m_watched(watched.get()) {
    m_handle = osg::addChangeListener([this](osg::FieldContainer* fc, osg::BitVector mask, osg::UInt32) {
        if (fc == m_watched)
            masks.push_back(mask);
    });
}

EditRecorder::~EditRecorder() {
    osg::removeChangeListener(m_handle);
}

// Nine coordinates give three points and the three indices one triangle, so a count of indices / 3
// yields 1. The name "a" produces a group "a" with a child "a-mesh".
osg::NodePtr addContent(const osg::NodePtr& parent, const std::string& name) {
    osg::NodePtr group = addNode(parent, osg::Group::create(), name);
    osg::GeometryPtr mesh = osg::Geometry::create();
    mesh->setPositions({0, 0, 0, 1, 0, 0, 0, 1, 0});
    mesh->setIndices({0, 1, 2});
    addNode(group, mesh, name + "-mesh");
    return group;
}

osg::NodePtr makeNode(const std::string& name, const osg::NodeCorePtr& core) {
    osg::NodePtr n = osg::Node::create();
    n->setCore(core);
    n->setName(name);
    return n;
}

osg::NodePtr makeNode(const osg::NodeCorePtr& core, const std::string& name) {
    return makeNode(name, core);
}

int fromEnvironment(const char* name, int fallback) {
    const char* value = std::getenv(name);
    // atoi reads leading digits: "12x" gives 12, and text without a number gives 0, not the
    // fallback.
    return value && *value ? std::atoi(value) : fallback;
}

osg::ExtReferencePtr coreOf(const osg::NodePtr& node) {
    return node != osg::NullFC ? osg::ExtReferencePtr(dynamic_cast<osg::ExtReference*>(node->coreRaw()))
                               : osg::ExtReferencePtr();
}

std::string smartPathOf(const osg::NodePtr& node) {
    const osg::ExtReferencePtr core = coreOf(node);
    return core != osg::NullFC && core->getSmartFile() != osg::NullFC ? core->getSmartFile()->getPath()
                                                                      : std::string();
}

pxdReferenceNode objectOf(const osg::NodePtr& node) {
    return pxdReferenceNode(pxTypeConverter::convertNode(node));
}

std::vector<std::string> childNames(const osg::NodePtr& node) {
    std::vector<std::string> names;
    for (const osg::NodePtr& child : node->children())
        names.push_back(child->getName());
    return names;
}

osg::NodePtr findNode(const std::string& name) {
    osg::NodePtr found;
    osg::traverse(pxScenegraph::getRoot(), [&](osg::NodePtr& node) {
        if (node->getName() != name)
            return osg::Action::Continue;
        found = node;
        return osg::Action::Quit;
    });
    return found;
}

// An empty result can also mean an empty file, so test for existence where the difference matters.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray readFile(const std::string& path) {
    return readFile(QString::fromStdString(path));
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    // The result of mkpath is not needed, because open fails when the folder could not be made.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString hostBinary() {
    return QDir(QStringLiteral(PX_PLUGIN_DIR "/../bin")).absoluteFilePath("pxhost");
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0, and one that comes true during the last sleep still counts. The 5 ms sleep keeps the loop
// from using a full processor core.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void spinFor(int milliseconds) {
    waitFor([] { return false; }, milliseconds);
}
