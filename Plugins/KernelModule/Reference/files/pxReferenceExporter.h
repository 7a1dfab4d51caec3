#pragma once
#include <QStringList>

#include "ExportSettings.h"
#include "OSGRefPtr.h"
#include "pxReferenceModel.h"

class pxReferenceNode;

// Writes every smart reference of a sub-tree to its file, nested ones first.
// References without a path get one, unique within the run. Built for one
// sub-tree, run once and dropped; main thread only.
class pxReferenceExporter {
public:
    pxReferenceExporter(NodePtr const& root, ExportSettings const& settings);
    virtual ~pxReferenceExporter();

    void run();

private:
    QString createFilePath(pxReferenceNode* reference);
    QString makeUnique(QString const& base) const;

    ExportSettings settings;
    osg::RefPtr<osg::Node> root;
    QStringList usedPaths;
};
