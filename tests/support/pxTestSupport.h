#pragma once

#include <gtest/gtest.h>

#include "Kernel/pxLog.h"
#include "OpenSG/OSGNode.h"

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
