#pragma once
// A project of 1,000 smart references of 100 nodes each, nested two deep (100
// references in the project, 9 more in each of their files), written through
// the module: the scene of the project benchmarks.
#include <QDir>
#include <QString>
#include <string>
#include <vector>

#include "IO/pxFileIO.h"
#include "Scene/pxScenegraph.h"
#include "Undo/pxUndoStack.h"
#include "files/pxReferenceNode.h"
#include "referenceBenchScene.h"

namespace projectbench {

constexpr int outerReferences = 100;
constexpr int innerPerOuter = 9;
constexpr int nodesPerReference = 100;

struct Files {
    QString project;
    std::vector<std::string> all;
};

inline Files& files() {
    static Files f;
    return f;
}

// A smart reference to path with nodesPerReference nodes of content.
inline osg::NodePtr referenceWithContent(const osg::NodePtr& parent, const std::string& path) {
    osg::ExtReferencePtr core = osg::ExtReference::create();
    osg::FileReferencePtr smart = osg::FileReference::create();
    smart->setPath(path);
    core->setSmartFile(smart);
    osg::NodePtr node = referencebench::makeNode(osg::NullFC, core);
    osg::NodePtr content = referencebench::makeNode(node, osg::Group::create());
    for (int i = 1; i < nodesPerReference; ++i)
        referencebench::makeNode(content, osg::Group::create());
    osg::beginEditCP(parent, osg::Node::ChildrenFieldMask);
    parent->addChild(node);
    osg::endEditCP(parent, osg::Node::ChildrenFieldMask);
    return node;
}

// Writes every file through the module, each reference unloaded in the file that holds it.
inline bool writeFiles(const QString& folder) {
    const osg::NodePtr root = pxScenegraph::getRoot();
    for (int o = 0; o < outerReferences; ++o) {
        const std::string outerPath = QDir(folder).filePath(QString("outer%1.xpb").arg(o)).toStdString();
        osg::NodePtr outer = referenceWithContent(root, outerPath);
        for (int i = 0; i < innerPerOuter; ++i) {
            const std::string innerPath =
                QDir(folder).filePath(QString("inner%1_%2.xpb").arg(o).arg(i)).toStdString();
            osg::NodePtr inner = referenceWithContent(outer, innerPath);
            if (!pxReferenceNode(inner).saveSmartReference() || !pxReferenceNode(inner).unload())
                return false;
            files().all.push_back(innerPath);
        }
        if (!pxReferenceNode(outer).saveSmartReference() || !pxReferenceNode(outer).unload())
            return false;
        files().all.push_back(outerPath);
    }
    files().project = QDir(folder).filePath("project.xpb");
    files().all.push_back(files().project.toStdString());
    const bool saved = pxFileIO::saveProject(files().project);
    pxUndoStack::get(0).clear();
    pxScenegraph::clear();
    return saved;
}

} // namespace projectbench
