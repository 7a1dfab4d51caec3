#pragma once
// Smart references with real content and real files, for the tests of the
// exporter and the importer.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <string>

#include <gtest/gtest.h>

#include "DataObjects/pxdReferenceNode.h"
#include "Ext/ExtReference.h"
#include "Kernel/pxKernelServiceFactory.h"
#include "OpenSG/OSGGeometry.h"
#include "OpenSG/OSGGroup.h"
#include "OpenSG/OSGTraverse.h"
#include "Scene/pxNodeUtils.h"
#include "Scene/pxScenegraph.h"
#include "Scene/pxTypeConverter.h"
#include "Services/pxReferenceService.h"
#include "Undo/pxUndoStack.h"
#include "pxTestSupport.h"

namespace filetest {

using osg::ExtReferencePtr;
using osg::FileReferencePtr;
using osg::NodePtr;

using ::addContent;
using ::coreOf;
using ::objectOf;
using ::smartPathOf;

inline void setPath(const FileReferencePtr& file, const std::string& path) {
    osg::beginEditCP(file, osg::FileReference::PathFieldMask);
    file->setPath(path);
    osg::endEditCP(file, osg::FileReference::PathFieldMask);
}

// How many nodes of that name lie below start (start included).
inline int countNamed(const NodePtr& start, const std::string& name) {
    int count = 0;
    osg::traverse(start, [&](NodePtr& n) {
        count += n->getName() == name ? 1 : 0;
        return osg::Action::Continue;
    });
    return count;
}

inline NodePtr findByName(const NodePtr& start, const std::string& name) {
    NodePtr found;
    osg::traverse(start, [&](NodePtr& n) {
        if (n->getName() == name)
            found = n;
        return found != osg::NullFC ? osg::Action::Quit : osg::Action::Continue;
    });
    return found;
}

// Each test starts with an empty scene and a temporary folder, and leaves an empty scene.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        service = pxKernelServiceFactory::the().get<pxReferenceService>();
        ASSERT_NE(service, nullptr);
        pxScenegraph::clear();
    }
    void TearDown() override {
        pxUndoStack::get(0).clear();
        pxScenegraph::clear();
    }

    std::string path(const std::string& name) const {
        return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    }
    static bool exists(const std::string& p) { return QFileInfo::exists(QString::fromStdString(p)); }

    // A smart reference as the user makes one (no path yet), named, with
    // content, under parent (the scene root when null).
    NodePtr smartReference(const std::string& name, const NodePtr& parent = NodePtr(),
                           const std::string& sourcePath = std::string(), bool withContent = true) {
        NodePtr node =
            pxTypeConverter::convertNode(service->createSmartReference(pxTypeConverter::convertNode(parent)));
        EXPECT_NE(node, osg::NullFC);
        pxNodeUtils::setName(node, name, true, NodePtr());
        if (!sourcePath.empty()) {
            FileReferencePtr source = osg::FileReference::create();
            source->setPath(sourcePath);
            osg::beginEditCP(coreOf(node), osg::ExtReference::SourceFileFieldMask);
            coreOf(node)->setSourceFile(source);
            osg::endEditCP(coreOf(node), osg::ExtReference::SourceFileFieldMask);
        }
        if (withContent)
            addContent(node, name + "-content");
        return node;
    }

    QTemporaryDir dir;
    pxReferenceService* service = nullptr;
};

} // namespace filetest
