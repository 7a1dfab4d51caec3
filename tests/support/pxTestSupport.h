#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "Kernel/pxLog.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGNode.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Captures everything written to pxLog while it lives and brings back the
// standard error sink when it ends.
class LogCapture {
public:
    using Line = std::pair<pxLog::Level, std::string>;

    LogCapture();
    ~LogCapture();

    std::vector<Line> lines() const;
    // The texts only, of every level or of one level.
    std::vector<std::string> texts() const;
    std::vector<std::string> texts(pxLog::Level level) const;
    void clear();

private:
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Starts the host kernel once for a test program (the module is linked in, so
// its registrars are there) and closes the scene and the kernel at the end.
class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
};

// A new node with core and name, added under parent (when there is one) in one edit of the parent.
osg::NodePtr addNode(const osg::NodePtr& parent, const osg::NodeCorePtr& core, const std::string& name);

// The masks of every finished edit of one container while it lives.
class EditRecorder {
public:
    explicit EditRecorder(const osg::FieldContainerPtr& watched);
    ~EditRecorder();
    EditRecorder(const EditRecorder&) = delete;
    EditRecorder& operator=(const EditRecorder&) = delete;

    std::vector<osg::BitVector> masks;

private:
    osg::FieldContainer* m_watched;
    int m_handle = 0;
};

// A group with one small triangle mesh below parent, so that a saved file has content to hold.
osg::NodePtr addContent(const osg::NodePtr& parent, const std::string& name);

// A new node outside the scene with the name and the core (a group unless given).
osg::NodePtr makeNode(const std::string& name, const osg::NodeCorePtr& core = osg::Group::create());
osg::NodePtr makeNode(const osg::NodeCorePtr& core, const std::string& name = std::string());

// The whole number in the environment variable name; fallback when it is not set or empty.
int fromEnvironment(const char* name, int fallback);

// The node's reference core; null for a null node or a node with another core.
osg::ExtReferencePtr coreOf(const osg::NodePtr& node);

// The path of the node's smart file; empty when it has none.
std::string smartPathOf(const osg::NodePtr& node);

// The node as the data object a host module sees.
pxdReferenceNode objectOf(const osg::NodePtr& node);

// The names of the node's children, in order.
std::vector<std::string> childNames(const osg::NodePtr& node);

// The first node of that name in the scene; null when there is none.
osg::NodePtr findNode(const std::string& name);

// The whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);
QByteArray readFile(const std::string& path);

// Writes the bytes over the file, making its folder when it is missing; true when all were written.
bool writeFile(const QString& path, const QByteArray& bytes = "content");

// The pxhost program of this build.
QString hostBinary();

// Runs the event loop until done() or the timeout; true when done() came true.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 20000);

// Runs the event loop for a while, for tests that check that nothing happens.
void spinFor(int milliseconds);
