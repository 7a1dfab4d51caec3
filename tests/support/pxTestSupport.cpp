#include "pxTestSupport.h"

#include "Kernel/pxKernel.h"
#include "Scene/pxScenegraph.h"

LogCapture::LogCapture() {
    pxLog::setSink([this](pxLog::Level level, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(level, text);
    });
}

LogCapture::~LogCapture() {
    pxLog::resetSink();
}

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

EditRecorder::EditRecorder(const osg::FieldContainerPtr& watched) : m_watched(watched.get()) {
    m_handle = osg::addChangeListener([this](osg::FieldContainer* fc, osg::BitVector mask, osg::UInt32) {
        if (fc == m_watched)
            masks.push_back(mask);
    });
}

EditRecorder::~EditRecorder() {
    osg::removeChangeListener(m_handle);
}
